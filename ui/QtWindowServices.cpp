#include "QtWindowServices.h"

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
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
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

// The pictures are drawn from shapes rather than from a font's glyphs, so they look alike
// whatever faces the desktop has. Each casts a soft shadow to the lower right, as the classic
// boxes' icons did.
constexpr int kPictureSize = 32;
const QColor kShadow(0, 0, 0, 60);

// A disc of `light` shading to `dark` towards its lower right, ringed in `rim`.
void drawDisc(QPainter& painter, const QColor& light, const QColor& dark, const QColor& rim) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kShadow);
    painter.drawEllipse(QRectF(3, 3, 28, 28));
    QRadialGradient face(QPointF(11, 10), 20);
    face.setColorAt(0, light);
    face.setColorAt(1, dark);
    painter.setBrush(face);
    painter.setPen(QPen(rim, 1));
    painter.drawEllipse(QRectF(1.5, 1.5, 27, 27));
}

void drawStop(QPainter& painter) {
    drawDisc(painter, QColor(0xff, 0x60, 0x50), QColor(0xc0, 0x10, 0x10), QColor(0x70, 0, 0));
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10, 10), QPointF(20, 20));
    painter.drawLine(QPointF(20, 10), QPointF(10, 20));
}

void drawExclamation(QPainter& painter) {
    QPainterPath triangle;
    triangle.moveTo(16, 2.5);
    triangle.lineTo(29.5, 27.5);
    triangle.lineTo(2.5, 27.5);
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kShadow);
    painter.drawPath(triangle.translated(1.5, 1.5));
    QLinearGradient face(QPointF(16, 2.5), QPointF(16, 27.5));
    face.setColorAt(0, QColor(0xff, 0xe8, 0x60));
    face.setColorAt(1, QColor(0xf2, 0xb8, 0x00));
    painter.setBrush(face);
    painter.setPen(QPen(QColor(0x30, 0x28, 0), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(14.4, 9.5, 3.2, 11), 1.6, 1.6);
    painter.drawEllipse(QPointF(16, 23.8), 1.8, 1.8);
}

const QColor kBlueLight(0x5a, 0x9c, 0xf0);
const QColor kBlueDark(0x16, 0x4c, 0xb0);
const QColor kBlueRim(0x0c, 0x2a, 0x66);

void drawInformation(QPainter& painter) {
    drawDisc(painter, kBlueLight, kBlueDark, kBlueRim);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(15, 8.5), 2.2, 2.2);
    painter.drawRoundedRect(QRectF(13.2, 12.5, 3.6, 11), 1.2, 1.2);
}

void drawQuestion(QPainter& painter) {
    drawDisc(painter, kBlueLight, kBlueDark, kBlueRim);
    // A hook over the top and down the right, back to the middle, then a short stem.
    QPainterPath hook;
    hook.arcMoveTo(QRectF(10.5, 6, 9, 9), 160);
    hook.arcTo(QRectF(10.5, 6, 9, 9), 160, -250);
    hook.lineTo(15, 17.5);
    painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hook);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(15, 22), 2, 2);
}

// How wide a reason may be before it wraps, as Qt lets a box's headline be; and the rows a
// line of a reason may take where that is not enough.
constexpr int kReasonWidth = 500;
constexpr int kMostRows = 3;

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
        widenForReason();
        QMessageBox::showEvent(event);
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

    // Qt sizes a box by its headline and lets the reason below wrap at its longest word: a
    // reason naming a long path then runs down the box in a narrow column, a few letters a
    // line. The reason gets the width Qt gives a headline before wrapping it instead, and more
    // where its lines would take more than three rows each there, as far as the screen allows.
    void widenForReason() {
        auto* reason = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!reason || reason->text().isEmpty())
            return;
        const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!where)
            return;
        // As Qt limits a box: the whole of a small screen, else the screen less a margin on
        // either side. The icon and the box's margins take their share of it.
        const int screenWidth = where->availableGeometry().width();
        const int boxLimit = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
        int beside = 0;
        if (const QLayout* grid = layout()) {
            const QMargins margins = grid->contentsMargins();
            beside = margins.left() + margins.right() + qMax(0, grid->spacing());
        }
        if (const auto* icon = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
            beside += icon->sizeHint().width();
        const int widest = qMax(1, boxLimit - beside);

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
        reason->setMinimumWidth(qMin(needed, widest));
    }

    void showPicture() {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        const QPixmap picture = messageBoxPicture(m_flags, devicePixelRatio());
        if (label && !picture.isNull())
            label->setPixmap(picture);
    }

    int m_flags;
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
    DialogHandle<QMessageBox> box(new ProgramMessageBox(owner, flags));
    // A top-level box takes the application's font, not its owner's.
    box->setFont(windowFont());
    box->setWindowTitle(title);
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

QPixmap messageBoxPicture(int flags, qreal pixelRatio) {
    void (*draw)(QPainter&) = nullptr;
    switch (flags & style::kIconMask) {
    case style::kStopIcon:
        draw = drawStop;
        break;
    case style::kQuestionIcon:
        draw = drawQuestion;
        break;
    case style::kExclamationIcon:
        draw = drawExclamation;
        break;
    case style::kInformationIcon:
        draw = drawInformation;
        break;
    default:
        return {};
    }
    const int pixels = qRound(kPictureSize * pixelRatio);
    QPixmap picture(pixels, pixels);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return picture;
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
