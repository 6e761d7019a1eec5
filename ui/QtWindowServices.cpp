#include "QtWindowServices.h"

#include "MessageBoxPictures.h"
#include "MessageBoxStyle.h"
#include "TopLevel.h"
#include "Twips.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <memory>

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

// The program's settings, kept for the user between runs. Named here, not by main(), so that
// they are the same whoever creates the application.
std::unique_ptr<QSettings> programSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Quillmere"), QStringLiteral("quillmere"));
}

// The folder of the file last chosen in either file dialog: input and output usually lie
// side by side.
const QString kLastFolderKey = QStringLiteral("FileDialogs/LastFolder");

// A carriage return starts a new line, whatever line end the text came with.
QString boxText(const QString& text) {
    QString lines = text;
    return lines.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// How wide a reason may be before it wraps, as Qt lets a box's headline be; and the rows a
// line of a reason may take where that is not enough.
constexpr int kReasonWidth = 500;
constexpr int kMostRows = 3;

class ProgramMessageBox : public QMessageBox {
public:
    ProgramMessageBox(QWidget* owner, int flags) : QMessageBox(owner), m_flags(flags) {
        // Qt keeps knowing which icon the box shows, for whatever asks it; only the label gets
        // the drawn picture.
        setIcon(iconOf(flags));
        showPicture();
    }

protected:
    void showEvent(QShowEvent* event) override {
        // Drawn again for the screen the box opens on, and each time it moves to another.
        followScreen(*this, &ProgramMessageBox::showPicture);
        // Before Qt sizes the box, which it does as it shows.
        shortenLongNames();
        widenForReason();
        QMessageBox::showEvent(event);
    }

    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        // Qt fixes a box's size again whenever it lays it out: where the desktop may maximize
        // it, it must be free to grow, before its next frame.
        allowGrowth(*this);
        return handled;
    }

    void changeEvent(QEvent* event) override {
        // A new style makes Qt set its own icon again.
        QMessageBox::changeEvent(event);
        if (event->type() == QEvent::StyleChange)
            showPicture();
    }

    void keyPressEvent(QKeyEvent* event) override {
        // What a user pastes into a report: the title, the text and the reason, as plain text.
        if (event->matches(QKeySequence::Copy)) {
            QStringList parts{windowTitle(), text()};
            if (!m_details.isEmpty())
                parts << m_details;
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

    // Qt sizes a box by its headline and lets the reason below wrap at its longest word: a
    // reason naming a long path then runs down the box in a narrow column, a few letters a
    // line. The reason gets the width Qt gives a headline before wrapping it instead, and more
    // where its lines would take more than three rows each there, as far as the screen allows.
    // The widest the reason may be: as Qt limits a box, the whole of a small screen, else the
    // screen less a margin on either side, less what the icon and the box's margins take.
    int widestReason() const {
        const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!where)
            return QWIDGETSIZE_MAX;
        const int screenWidth = where->availableGeometry().width();
        const int boxLimit = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
        int beside = 0;
        if (const QLayout* grid = layout()) {
            const QMargins margins = grid->contentsMargins();
            beside = margins.left() + margins.right() + qMax(0, grid->spacing());
        }
        if (const auto* icon = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
            beside += icon->sizeHint().width();
        return qMax(1, boxLimit - beside);
    }

    // A name wider than the box, which no line break can split, would be clipped at the box's
    // edge: it is shortened in its middle instead, where a path's least telling part is. Ctrl+C
    // still copies it whole.
    void shortenLongNames() {
        auto* reason = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!reason || m_details.isEmpty())
            return;
        // No wider than the reason is given before it wraps (widenForReason()), so that no line
        // of it ever breaks inside a name.
        const int widest = qMin(kReasonWidth, widestReason());
        const QFontMetrics metrics = reason->fontMetrics();
        QStringList lines = m_details.split(QLatin1Char('\n'));
        for (QString& line : lines) {
            QStringList words = line.split(QLatin1Char(' '));
            for (QString& word : words)
                if (metrics.horizontalAdvance(word) > widest)
                    word = metrics.elidedText(word, Qt::ElideMiddle, widest);
            line = words.join(QLatin1Char(' '));
        }
        reason->setText(lines.join(QLatin1Char('\n')));
    }

    void widenForReason() {
        auto* reason = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!reason || reason->text().isEmpty())
            return;
        const int widest = widestReason();

        // The label's own measure, so the rows counted are the rows it will draw: the rows its
        // height adds to that of one row for each line.
        const int rowHeight = qMax(1, reason->fontMetrics().lineSpacing());
        const int lines = int(reason->text().count(QLatin1Char('\n'))) + 1;
        const int unwrapped = reason->heightForWidth(QWIDGETSIZE_MAX);
        const auto rows = [&](int width) {
            return lines + qRound(double(reason->heightForWidth(width) - unwrapped) / rowHeight);
        };
        const int fewest = rows(widest);
        const bool wraps = rows(qMin(kReasonWidth, widest)) > fewest;
        const int allowed = wraps ? qMax(fewest, lines * kMostRows) : fewest;
        // The narrowest width at which the reason takes no more rows than allowed.
        int narrow = 1;
        int wide = widest;
        while (narrow < wide) {
            const int middle = narrow + (wide - narrow) / 2;
            if (rows(middle) <= allowed)
                wide = middle;
            else
                narrow = middle + 1;
        }
        const int needed = wraps ? qMax(narrow, kReasonWidth) : narrow;
        // Never so narrow that a name is broken across lines: shortenLongNames() made each fit.
        int widestWord = 0;
        const QFontMetrics metrics = reason->fontMetrics();
        for (const QString& line : reason->text().split(QLatin1Char('\n')))
            for (const QString& word : line.split(QLatin1Char(' ')))
                widestWord = qMax(widestWord, metrics.horizontalAdvance(word));
        reason->setMinimumWidth(qMin(qMax(needed, widestWord), widest));
    }

public:
    // The reason below the prompt, as it was given: what Ctrl+C copies.
    void setDetails(const QString& details) {
        m_details = details;
        setInformativeText(details);
    }

private:
    void showPicture() {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        const QPixmap picture = messageBoxPicture(m_flags, devicePixelRatio());
        if (label && !picture.isNull())
            label->setPixmap(picture);
    }

    int m_flags;
    QString m_details;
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
    auto* programBox = new ProgramMessageBox(owner, flags);
    DialogHandle<QMessageBox> box(programBox);
    // A top-level box takes the application's font, not its owner's.
    box->setFont(windowFont());
    box->setWindowTitle(title);
    // Input texts are 8-bit and may hold "<" or "&": never let them be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(boxText(prompt));
    if (!details.isEmpty()) {
        programBox->setDetails(boxText(details));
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

QtWindowServices::QtWindowServices() = default;

QtWindowServices::~QtWindowServices() {
    if (m_waitCursor && QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

int QtWindowServices::messageBox(QWidget* owner, const QString& prompt, int style,
                                 const QString& title, const QString& details) {
    // The box is read together with what the window says at that moment.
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
    const QPointer<QWidget> ownerAlive(owner);
    auto dialog = makeFileDialog(owner, kind, title, fileName);
    // A name chosen before opens the dialog in its own folder; the first dialog of a run opens
    // where the last run left off, not wherever the program was started from. Only a folder
    // gone since sends it back to the working directory, rather than to wherever Qt's dialog
    // was last in this run.
    if (fileName.isEmpty()) {
        const QString folder = programSettings()->value(kLastFolderKey).toString();
        dialog->setDirectory(!folder.isEmpty() && QFileInfo(folder).isDir() ? folder
                                                                            : QDir::currentPath());
    }
    const int result = dialog->exec();
    giveBackFocus(ownerAlive.data());
    if (result != QDialog::Accepted || !dialog)
        return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    programSettings()->setValue(kLastFolderKey, QFileInfo(chosen.first()).absolutePath());
    return chosen.first();
}

void QtWindowServices::repaintNow(QWidget& widget) {
    // repaint(), not update(): the design's "Starting..." shows before the conversion begins,
    // whatever the event loop does next.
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
