// The windowing services that the windows call: message boxes, the Open and Save As dialogs,
// the immediate repaint of a label and the mouse pointer of a window. The windows reach them
// only through this interface, so tests can script the modal parts and record every call.
#pragma once

#include <QString>
#include <optional>
#include <utility>

class QWidget;

namespace quillmere::ui {

enum class FileDialogKind { Open, SaveAs };

class WindowServices {
public:
    virtual ~WindowServices() = default;

    // Modal over `owner`; returns the button pressed (quillmere::answer). `style` is a sum of
    // the message-box flags of quillmere::style; a carriage return in `prompt` starts a new line.
    // `details`, unless empty, shows below the prompt as the box's informative text: which file
    // a failure concerns and why, as the system put it.
    virtual int messageBox(QWidget* owner, const QString& prompt, int style, const QString& title,
                           const QString& details) = 0;

    // Shows the Open or Save As dialog modal over `owner`, offering `fileName` as the initial
    // name. Without a name it opens in the folder of the file last chosen in either dialog,
    // also in an earlier run. Returns the full path chosen, or nothing when the user cancels.
    virtual std::optional<QString> chooseFile(QWidget* owner, FileDialogKind kind,
                                              const QString& title, const QString& fileName) = 0;

    // Paints `widget` now, before whatever the window does next.
    virtual void repaintNow(QWidget& widget) = 0;

    // The mouse pointer over `window` (quillmere::pointer): the wait cursor or the default.
    virtual void setMousePointer(QWidget& window, int pointer) = 0;
};

// A file dialog object of a window (`SelezOriginale`, `SelezOutput`): it lives as long as its
// window and remembers the name it last returned, which a cancel leaves unchanged.
class FileChooser {
public:
    FileChooser(FileDialogKind kind, QString title) : m_kind(kind), m_title(std::move(title)) {}

    // Shows the dialog with the remembered name and waits until it closes.
    void show(WindowServices& services, QWidget* owner) {
        if (auto chosen = services.chooseFile(owner, m_kind, m_title, m_fileName))
            m_fileName = *chosen;
    }

    // The name last returned; empty until a first choice.
    const QString& fileName() const { return m_fileName; }

private:
    FileDialogKind m_kind;
    QString m_title;
    QString m_fileName;
};

} // namespace quillmere::ui
