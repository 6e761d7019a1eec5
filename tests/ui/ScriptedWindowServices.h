// Window services for tests: message boxes and file dialogs answer from a script instead of
// waiting for a user, and every call is logged with what the user would see at that moment.
// Repaints and the mouse pointer still go to the real Qt services, so a test can check them.
#pragma once

#include "QtWindowServices.h"

#include <QQueue>
#include <QStringList>
#include <functional>

namespace quillmere::ui::test {

class ScriptedWindowServices : public WindowServices {
public:
    // The answer of the next message box. Unscripted boxes get their default button (OK, or Yes
    // for a Yes/No question), as if the user pressed Enter.
    void answerNextBox(int answer) { m_answers.enqueue(answer); }
    // What the next file dialog returns: a chosen path, or a cancel. Unscripted dialogs cancel.
    void chooseNext(const QString& path) { m_files.enqueue(path); }
    void cancelNext() { m_files.enqueue(std::nullopt); }

    // One line per call, such as
    //   box 48 "Quillmere" "Transformation aborted." Stato="Starting..." cursor=arrow
    //   paint Stato "Converting directory: win95/sounds..." cursor=wait
    //   pointer 11
    //   dialog open "Select an existing index file" name=""
    // Stato is the caption of the owner's status label when the box opens; cursor is the
    // application's cursor at that moment (arrow: no override cursor).
    QStringList log;

    // Runs as each box shows, before it is answered: what a user might do meanwhile.
    std::function<void()> whileBoxShows;
    // Runs with each line as it is logged: what a user might do at that moment.
    std::function<void(const QString& line)> whenLogged;
    // The informative text of every box, in the order of the boxes: empty when it has none.
    QStringList details;

    int messageBox(QWidget* owner, const QString& prompt, int style, const QString& title,
                   const QString& details) override;
    std::optional<QString> chooseFile(QWidget* owner, FileDialogKind kind, const QString& title,
                                      const QString& fileName) override;
    void repaintNow(QWidget& widget) override;
    void setMousePointer(QWidget& window, int pointer) override;

private:
    void note(const QString& line);

    QtWindowServices m_real;
    QQueue<int> m_answers;
    QQueue<std::optional<QString>> m_files;
};

// The application's cursor as the log writes it: "arrow" with no override cursor.
QString currentCursor();

} // namespace quillmere::ui::test
