#include "QtWindowServices.h"

#include "ConversionWindow.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace quillmere::ui {

namespace {

// Gives the keyboard back to the window a modal box was shown over. Window managers do this
// themselves; where none runs, the owner would go on taking typed text but not its access keys.
void giveBackFocus(QWidget* owner) {
    if (owner && owner->isVisible())
        owner->activateWindow();
}

// The low flags of a style choose the buttons, the next ones the icon; the program uses only
// the combinations below.
constexpr int kButtonsMask = 0x0F;
constexpr int kIconMask = 0xF0;
constexpr int kYesNo = 4;

QMessageBox::Icon iconOf(int style) {
    switch (style & kIconMask) {
    case 16:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case 48:
        return QMessageBox::Warning;
    case 64:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int answerOf(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Yes:
        return answer::kYes;
    case QMessageBox::No:
        return answer::kNo;
    default:
        return answer::kOk;
    }
}

} // namespace

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& prompt, int style,
                                            const QString& title) {
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(title);
    box->setIcon(iconOf(style));
    // Input texts are 8-bit and may hold "<" or "&": never let them be read as markup.
    box->setTextFormat(Qt::PlainText);
    QString text = prompt;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box->setText(text);
    if ((style & kButtonsMask) == kYesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    return box;
}

std::unique_ptr<QFileDialog> makeFileDialog(QWidget* owner, FileDialogKind kind,
                                            const QString& title, const QString& fileName) {
    auto dialog = std::make_unique<QFileDialog>(owner, title);
    if (kind == FileDialogKind::Open) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    }
    // Only the owner is blocked: an open information window stays usable.
    dialog->setWindowModality(Qt::WindowModal);
    if (!fileName.isEmpty())
        dialog->selectFile(fileName);
    return dialog;
}

QtWindowServices::~QtWindowServices() {
    if (m_waitCursor && QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

int QtWindowServices::messageBox(QWidget* owner, const QString& prompt, int style,
                                 const QString& title) {
    auto box = makeMessageBox(owner, prompt, style, title);
    // The wait cursor belongs to a conversion at work; a question needs the arrow to be
    // answered, and the conversion takes the wait cursor back when the box is closed.
    const bool pausedWait = m_waitCursor;
    if (pausedWait)
        QGuiApplication::restoreOverrideCursor();
    box->exec();
    giveBackFocus(owner);
    if (pausedWait)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return answerOf(box->standardButton(box->clickedButton()));
}

std::optional<QString> QtWindowServices::chooseFile(QWidget* owner, FileDialogKind kind,
                                                    const QString& title, const QString& fileName) {
    auto dialog = makeFileDialog(owner, kind, title, fileName);
    const int result = dialog->exec();
    giveBackFocus(owner);
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

void QtWindowServices::repaintNow(QWidget& widget) {
    // repaint(), not update(): an update waits for the event loop, which a conversion holds.
    widget.repaint();
}

void QtWindowServices::setMousePointer(QWidget& /*window*/, int pointer) {
    // An application override cursor shows at once over every control, the text boxes
    // included; a cursor set on the window would stay an I-beam over them.
    const bool wait = pointer == pointer::kWait;
    if (wait == m_waitCursor)
        return;
    m_waitCursor = wait;
    if (wait)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace quillmere::ui
