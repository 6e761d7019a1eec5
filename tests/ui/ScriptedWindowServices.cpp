/*
 * Stands in for the desktop in window tests: message boxes and file dialogs are answered from
 * queues, while repaints and pointer changes are passed on to a real implementation. Each request
 * first becomes one text line through note(), so the log keeps the order in which the windows made
 * them.
 */
#include "ScriptedWindowServices.h"

#include "MessageBoxStyle.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QWidget>

namespace quillmere::ui::test {

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// Qt returns a null override cursor when none is set, which is reported as "arrow"; shapes other
// than the wait cursor appear by number.
QString currentCursor() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (!cursor)
        return QStringLiteral("arrow");
    return cursor->shape() == Qt::WaitCursor ? QStringLiteral("wait")
                                             : QStringLiteral("shape%1").arg(cursor->shape());
}

int ScriptedWindowServices::messageBox(QWidget* owner, const QString& prompt, int style,
                                       const QString& title, const QString& boxDetails) {
    const QLabel* status = owner ? owner->findChild<QLabel*>(QStringLiteral("Stato")) : nullptr;
    // The four texts go into one arg() call, so a "%1" inside a prompt or title is not taken for a
    // placeholder.
    note(QStringLiteral("box %1 %2 %3 Stato=%4 cursor=%5")
             .arg(style)
             .arg(quoted(title), quoted(prompt),
                  status ? quoted(status->text()) : QStringLiteral("none"), currentCursor()));
    details << boxDetails;
    // Runs before the answer is picked, so the hook can still affect what the box returns.
    if (whileBoxShows)
        whileBoxShows();
    if (!m_answers.isEmpty())
        return m_answers.dequeue();
    return (style & quillmere::style::kButtonsMask) == quillmere::style::kYesNo ? answer::kYes
                                                                                : answer::kOk;
}

std::optional<QString> ScriptedWindowServices::chooseFile(QWidget* /*owner*/, FileDialogKind kind,
                                                          const QString& title,
                                                          const QString& fileName) {
    note(QStringLiteral("dialog %1 %2 name=%3")
             .arg(kind == FileDialogKind::Open ? QStringLiteral("open") : QStringLiteral("save"),
                  quoted(title), quoted(fileName)));
    // An empty queue gives nullopt, so no file is chosen.
    return m_files.isEmpty() ? std::nullopt : m_files.dequeue();
}

void ScriptedWindowServices::repaintNow(QWidget& widget) {
    const auto* label = qobject_cast<const QLabel*>(&widget);
    note(QStringLiteral("paint %1 %2 cursor=%3")
             .arg(widget.objectName(), label ? quoted(label->text()) : QString(), currentCursor()));
    m_real.repaintNow(widget);
}

void ScriptedWindowServices::setMousePointer(QWidget& window, int pointer) {
    note(QStringLiteral("pointer %1").arg(pointer));
    m_real.setMousePointer(window, pointer);
}

// The line is stored before the hook runs, so the hook finds it already in the log.
void ScriptedWindowServices::note(const QString& line) {
    log << line;
    if (whenLogged)
        whenLogged(line);
}

} // namespace quillmere::ui::test
