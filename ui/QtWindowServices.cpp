#include "QtWindowServices.h"

#include "ConversionWindow.h"
#include "Twips.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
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

QMessageBox::Icon iconOf(int flags) {
    switch (flags & style::kIconMask) {
    case style::kStopIcon:
        return QMessageBox::Critical;
    case style::kQuestionIcon:
        return QMessageBox::Question;
    case style::kExclamationIcon:
        return QMessageBox::Warning;
    case style::kInformationIcon:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A carriage return starts a new line, whatever line end the text came with.
QString boxText(const QString& text) {
    QString lines = text;
    return lines.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

class ProgramMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // What a user pastes into a report: the title, the text and the reason, as plain text.
        if (event->matches(QKeySequence::Copy)) {
            QStringList parts{windowTitle(), text()};
            if (!informativeText().isEmpty())
                parts << informativeText();
            QGuiApplication::clipboard()->setText(parts.join(QLatin1String("\n\n")) +
                                                  QLatin1Char('\n'));
            event->accept();
            return;
        }
        // Qt takes a lone No as the escape button when none is set. For the damaged-file
        // question No keeps a partial file, which must be a choice, not a reflex: Esc does
        // nothing and the box waits for Yes or No.
        if (isQuestion() && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        // The title bar's close button would answer No in the same way.
        if (isQuestion()) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    bool isQuestion() const { return button(QMessageBox::No) != nullptr; }
};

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

DialogHandle<QMessageBox> makeMessageBox(QWidget* owner, const QString& prompt, int flags,
                                         const QString& title, const QString& details) {
    DialogHandle<QMessageBox> box(new ProgramMessageBox(owner));
    // A top-level box takes the application's font, not its owner's.
    box->setFont(windowFont());
    box->setWindowTitle(title);
    box->setIcon(iconOf(flags));
    // Input texts are 8-bit and may hold "<" or "&": never let them be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(boxText(prompt));
    if (!details.isEmpty()) {
        box->setInformativeText(boxText(details));
        // File names may hold "<" too; Qt's informative label guesses the format on its own.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    if ((flags & style::kButtonsMask) == style::kYesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    return box;
}

DialogHandle<QFileDialog> makeFileDialog(QWidget* owner, FileDialogKind kind, const QString& title,
                                         const QString& fileName) {
    DialogHandle dialog(new QFileDialog(owner, title));
    dialog->setFont(windowFont());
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

RepaintThrottle::RepaintThrottle(Clock clock) : m_clock(std::move(clock)) {
    if (!m_clock) {
        m_elapsed.start();
        m_clock = [this] { return m_elapsed.elapsed(); };
    }
}

void RepaintThrottle::request(QWidget& widget) {
    const qint64 now = m_clock();
    if (m_lastPaint && now - *m_lastPaint < kIntervalMs) {
        // One widget at a time is all the windows ask for; a different one is painted now.
        if (m_owed && m_owed != &widget)
            paintOwed();
        m_owed = &widget;
        return;
    }
    paint(widget);
}

void RepaintThrottle::paintOwed() {
    if (QWidget* owed = m_owed.data())
        paint(*owed);
}

void RepaintThrottle::paintOwedWhenDue() {
    if (m_owed && m_clock() - *m_lastPaint >= kIntervalMs) // something is owed only after a paint
        paintOwed();
}

void RepaintThrottle::paint(QWidget& widget) {
    m_owed = nullptr;
    // repaint(), not update(): an update waits for the event loop, which a conversion holds.
    widget.repaint();
    m_lastPaint = m_clock();
}

QtWindowServices::QtWindowServices(RepaintThrottle::Clock clock) : m_throttle(std::move(clock)) {}

QtWindowServices::~QtWindowServices() {
    if (m_waitCursor && QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

int QtWindowServices::messageBox(QWidget* owner, const QString& prompt, int style,
                                 const QString& title, const QString& details) {
    // The box is read together with what the window says at that moment.
    paintOwed();
    const QPointer<QWidget> ownerAlive(owner);
    auto box = makeMessageBox(owner, prompt, style, title, details);
    // The wait cursor belongs to a conversion at work; a question needs the arrow to be
    // answered, and the conversion takes the wait cursor back when the box is closed.
    const bool pausedWait = m_waitCursor;
    if (pausedWait)
        QGuiApplication::restoreOverrideCursor();
    box->exec();
    giveBackFocus(ownerAlive.data());
    if (pausedWait)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Gone when its owner was closed meanwhile; nothing was answered then.
    return box ? answerOf(box->standardButton(box->clickedButton())) : answer::kOk;
}

std::optional<QString> QtWindowServices::chooseFile(QWidget* owner, FileDialogKind kind,
                                                    const QString& title, const QString& fileName) {
    paintOwed();
    const QPointer<QWidget> ownerAlive(owner);
    auto dialog = makeFileDialog(owner, kind, title, fileName);
    const int result = dialog->exec();
    giveBackFocus(ownerAlive.data());
    if (result != QDialog::Accepted || !dialog)
        return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

void QtWindowServices::repaintNow(QWidget& widget) {
    m_throttle.request(widget);
}

void QtWindowServices::repaintWhenDue() {
    m_throttle.paintOwedWhenDue();
}

void QtWindowServices::paintOwed() {
    m_throttle.paintOwed();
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
