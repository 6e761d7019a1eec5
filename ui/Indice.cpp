#include "Indice.h"

#include "FormInfo.h"
#include "MessageBoxStyle.h"
#include "QtWindowServices.h"
#include "TopLevel.h"
#include "Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtMath>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <quillmere/Messages.h>
#include <quillmere/Program.h>
#include <thread>

namespace quillmere::ui {

namespace {

const QString kStarting = QStringLiteral("Starting...");
const QString kResting = QStringLiteral("Enter file names and click [Transform]");
// The program's own texts, which are ASCII.
QString programText(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

const QString kResultTitle = programText(messages::kResultTitle);
const QString kSucceeded = programText(messages::kSucceeded);
const QString kAborted = programText(messages::kAborted);
// A conversion that takes longer than this shows how far it has come.
constexpr qint64 kShowShareAfterMs = 1000;
// Captions change at most this often: more would cost paints that no one can read.
constexpr qint64 kCaptionIntervalMs = 50;

// `Shape1`: a rectangle outline, one device pixel wide, unfilled. Pure decoration: it takes no
// input, so clicks reach the labels it frames.
class RectangleOutline : public QWidget {
public:
    RectangleOutline(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        // At 125 % or 150 % the widget's edges fall between device pixels: a pen drawn along
        // them is split over two pixels on one side and one on the other, or is clipped away.
        // The edges are drawn in device pixels instead, on the outermost rows and columns
        // wholly inside the widget, so each is one pixel wide at every scale.
        const QTransform toDevice = painter.deviceTransform();
        const QRectF area = toDevice.mapRect(QRectF(rect()));
        // Less than a thousandth of a pixel off is rounding in the scale, not a partial pixel.
        constexpr qreal slack = 1e-3;
        const int left = qCeil(area.left() - slack);
        const int top = qCeil(area.top() - slack);
        const int right = qFloor(area.right() + slack) - 1;
        const int bottom = qFloor(area.bottom() + slack) - 1;
        if (right < left || bottom < top)
            return;
        painter.setWorldTransform(toDevice.inverted(), true);
        painter.fillRect(QRect(left, top, right - left + 1, 1), m_colour);
        painter.fillRect(QRect(left, bottom, right - left + 1, 1), m_colour);
        painter.fillRect(QRect(left, top, 1, bottom - top + 1), m_colour);
        painter.fillRect(QRect(right, top, 1, bottom - top + 1), m_colour);
    }

private:
    QColor m_colour;
};

// `Stato`: tells assistive technology of a new caption when the caption is painted, not each
// time it is set. A conversion may set thousands of captions a second, while the window
// paints at most one per screen refresh; a screen reader gets what the user sees.
class StatusLabel : public QLabel {
public:
    StatusLabel(const QString& caption, QWidget* parent) : QLabel(parent) {
        // A screen reader reads a status bar's changes as news of the work going on, and finds
        // it on request; a label is only read in passing. Set before the first caption, whose
        // announcement would make Qt settle on a label for good.
        setAccessibleRole(*this, QAccessible::StatusBar);
        // With a name of its own, Qt's label sends no event of its own for each caption set.
        setAccessibleName(caption);
        setText(caption);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (accessibleName() == text())
            return;
        // Which sends the name-change event.
        setAccessibleName(text());
    }
};

// `Formato`: a frame whose border runs along the edges of its rectangle, with its caption on
// the top edge, as the design draws it. Qt's styles differ here: some put the caption above a
// filled panel, lower down.
class FrameBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        // The top edge runs through the middle of the caption, whose top is the frame's top.
        const int edge = metrics.height() / 2;
        const QRect border(0, edge, width() - 2, height() - edge - 2);
        // Etched: a shadow line, and a light one beside it.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(border.translated(1, 1));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(border);

        const int indent = px(96);
        const int pad = 2;
        const QRect caption(indent, 0, metrics.horizontalAdvance(title()) + 2 * pad,
                            metrics.height());
        painter.fillRect(caption, palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title());
    }
};

// The local file a drop carries, or nothing when it carries anything else: a name box takes a
// file dragged from a file manager, never a remote address or loose text.
std::optional<QString> droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return std::nullopt;
    return QDir::toNativeSeparators(urls.front().toLocalFile());
}

// Only the name travels: the file itself is neither moved nor linked. The name of the file
// taken, or none when the drop is refused.
std::optional<QString> acceptAsCopy(QDropEvent* event) {
    std::optional<QString> file = droppedFile(event->mimeData());
    if (!file || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return std::nullopt;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return file;
}

// `InputFile` and `OutputFile`: a file dropped on the box replaces its text with the file's
// local path, and so runs the enabling rule like any other change.
class FileNameBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { acceptAsCopy(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { acceptAsCopy(event); }
    void dropEvent(QDropEvent* event) override {
        if (const std::optional<QString> file = acceptAsCopy(event))
            setText(*file);
    }
};

template <typename Control> Control* place(Control* control, const char* name, QRect geometry) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    return control;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, QRect geometry,
              Qt::Alignment alignment) {
    auto* control = place(new QLabel(caption, parent), name, geometry);
    control->setTextFormat(Qt::PlainText);
    control->setAlignment(alignment);
    return control;
}

void setTextColour(QWidget* control, const QColor& colour) {
    // Only the text colour is the control's own; the face comes from the window's palette,
    // which keepLightFace() may change.
    QPalette palette;
    palette.setResolveMask(0);
    palette.setColor(QPalette::WindowText, colour);
    control->setPalette(palette);
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* control = place(new QPushButton(caption, parent), name, geometry);
    // Outside a dialog a Qt push button ignores Enter; here Enter on a focused button clicks
    // it, as Space does. No button is the window's default, so Enter does nothing elsewhere.
    control->setAutoDefault(true);
    return control;
}

QLineEdit* textBox(QWidget* parent, const char* name, QRect geometry) {
    auto* control = place(new FileNameBox(parent), name, geometry);
    control->setMaxLength(std::numeric_limits<int>::max());
    return control;
}

// Texts from the input are 8-bit: a directory name reads as UTF-8 where its bytes are UTF-8, as
// on today's archives, and as Latin-1 otherwise, so every byte still shows as some letter.
QString inputText(std::string_view bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError())
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return text;
}

// A name as the conversion takes it: as the file system spells it on Linux, and UTF-8 on Windows,
// where the conversion opens files by their UTF-16 names; the local 8-bit code page there cannot
// spell every name.
std::string conversionFileName(const QString& text) {
#ifdef Q_OS_WIN
    return text.toUtf8().toStdString();
#else
    return QFile::encodeName(text).toStdString();
#endif
}

// A file name as the conversion was given it, back in the text the user typed.
QString fileNameText(std::string_view name) {
#ifdef Q_OS_WIN
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
#else
    return QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
#endif
}

} // namespace

Indice::Indice(WindowServices* services)
    : m_ownServices(services ? nullptr : std::make_unique<QtWindowServices>()),
      m_services(services ? *services : *m_ownServices),
      m_inputDialog(FileDialogKind::Open, QStringLiteral("Select an existing index file")),
      m_outputDialog(FileDialogKind::SaveAs, QStringLiteral("Enter a new file name")) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The design's caption, which names the version the windows were designed as, not the
    // release: --version tells that.
    setWindowTitle(QStringLiteral("Quillmere v 1.5"));
    setIconAfterFirstFrame(*this);
    setWindowFlags(kFixedWindowFlags);
    setFixedSize(px(5388), px(4140));

    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    // Created in the focus order of the design, which Qt follows from creation: when the window
    // opens the focus goes to the first control that can take it, `Uscita`, since `Esecuzione`
    // starts disabled. Labels, the frame and the outline never take the focus.
    m_transform =
        button(this, "Esecuzione", QStringLiteral("&Transform"), twipsRect(120, 3600, 1332, 372));
    m_transform->setEnabled(false);
    m_transform->setToolTip(QStringLiteral("Inizia la trasformazione"));
    m_transform->setAccessibleDescription(QStringLiteral("Starts the transformation"));
    m_exit = button(this, "Uscita", QStringLiteral("&Exit"), twipsRect(3840, 3600, 1332, 372));
    m_inputLabel =
        label(this, "Label1", QStringLiteral("Input File:"), twipsRect(0, 240, 1572, 300), right);
    m_outputLabel = label(this, "Label2", QStringLiteral("Output File:"),
                          twipsRect(120, 840, 1452, 300), right);
    m_inputName = textBox(this, "InputFile", twipsRect(1680, 240, 3132, 300));
    m_outputName = textBox(this, "OutputFile", twipsRect(1680, 840, 3132, 300));
    // A screen reader names each box by its label.
    m_inputLabel->setBuddy(m_inputName);
    m_outputLabel->setBuddy(m_outputName);
    m_status = place(new StatusLabel(kResting, this), "Stato", twipsRect(120, 3000, 5052, 372));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_status->setLineWidth(1);
    setTextColour(m_status, Qt::black);
    m_chooseInput =
        button(this, "ApriCDinput", QStringLiteral(">>"), twipsRect(4920, 240, 300, 300));
    m_chooseOutput =
        button(this, "ApriCDoutput", QStringLiteral(">>"), twipsRect(4920, 840, 300, 300));
    m_chooseInput->setAccessibleName(QStringLiteral("Choose the input file"));
    m_chooseOutput->setAccessibleName(QStringLiteral("Choose the output file"));
    m_programName = label(this, "Label3", QStringLiteral("Quillmere"),
                          twipsRect(2880, 1560, 2172, 612), Qt::AlignCenter);
    setTextColour(m_programName, QColor(0, 0, 255));
    m_info =
        button(this, "Info", QStringLiteral("&Informations"), twipsRect(2040, 3600, 1212, 372));
    // The window's only option buttons, so they form one exclusive group. Like the option
    // buttons of a group elsewhere, only the selected one is a Tab stop; arrows move between.
    // The frame holds the two option buttons, so a screen reader reads its caption with them.
    // Created just before them, which keeps them in the same place of the focus order.
    const QRect frame = twipsRect(120, 1360, 2292, 1296);
    m_format = place(new FrameBox(QStringLiteral("Output Format:"), this), "Formato", frame);
    // Where the design puts them in the window, in the frame's own coordinates.
    const auto inFrame = [&frame](QRect geometry) { return geometry.translated(-frame.topLeft()); };
    m_fixedWidth = place(new QRadioButton(QStringLiteral("&Fixed Width"), m_format), "LarghFissa",
                         inFrame(twipsRect(240, 1680, 1572, 372)));
    m_fixedWidth->setChecked(true);
    m_commaDelimited = place(new QRadioButton(QStringLiteral("Comma &Delimited"), m_format),
                             "CommaDel", inFrame(twipsRect(240, 2040, 1932, 372)));
    m_credit = label(this, "Label4", QStringLiteral("by the Quillmere authors"),
                     twipsRect(2880, 2280, 2172, 252), Qt::AlignCenter);
    setTextColour(m_credit, QColor(0, 0, 192));
    m_outline = place(new RectangleOutline(QColor(0, 128, 128), this), "Shape1",
                      twipsRect(2760, 1440, 2412, 1212));
    // The frame and the outline are drawn behind the controls they surround.
    m_format->lower();
    m_outline->lower();

    connect(m_chooseInput, &QPushButton::clicked, this, &Indice::ApriCDinput_Click);
    connect(m_chooseOutput, &QPushButton::clicked, this, &Indice::ApriCDoutput_Click);
    connect(m_inputName, &QLineEdit::textChanged, this, &Indice::InputFile_Change);
    connect(m_outputName, &QLineEdit::textChanged, this, &Indice::OutputFile_Change);
    connect(m_transform, &QPushButton::clicked, this, &Indice::Esecuzione_Click);
    connect(m_info, &QPushButton::clicked, this, &Indice::Info_Click);
    connect(m_exit, &QPushButton::clicked, this, &Indice::Uscita_Click);

    applyFonts();
    keepLightFace(*this);
    setAccessibleRole(*this, QAccessible::Window);
    hideFromAssistiveTechnology(*m_outline);
    centreOnScreen(*this);
}

Indice::~Indice() = default;

void Indice::setFileNames(const QString& input, const QString& output) {
    m_inputName->setText(input);
    m_outputName->setText(output);
}

void Indice::applyFonts() {
    const qreal ratio = devicePixelRatioF();
    const QFont bold = designFont(kWindowPoints, true, ratio);
    setFont(designFont(kWindowPoints, false, ratio));
    m_inputLabel->setFont(bold);
    m_outputLabel->setFont(bold);
    m_format->setFont(bold);
    // Inside the frame, but in the window's face, not the frame caption's bold.
    m_fixedWidth->setFont(designFont(kWindowPoints, false, ratio));
    m_commaDelimited->setFont(designFont(kWindowPoints, false, ratio));
    m_programName->setFont(designFont(12, true, ratio));
}

void Indice::showEvent(QShowEvent* event) {
    followScreen(*this, &Indice::applyFonts);
    QWidget::showEvent(event);
}

// Where the conversion last said it was, handed from its thread to the window's.
struct Indice::LatestProgress {
    std::mutex mutex;
    Progress::Part part = Progress::Part::Directory;
    std::string directory;
    unsigned long long bytesRead = 0;
    unsigned long long bytesTotal = 0;
    // Whether the conversion has told where it is at all.
    bool any = false;
    // A showProgress() is on its way to the window's thread.
    std::atomic<bool> queued{false};
};

// The conversion's events, on its own thread, handed to the window's thread. What must happen
// before the conversion goes on (a question, a failure box before the new file is deleted) waits
// there; the rest is queued, in order.
class Indice::WindowEvents : public ConversionEvents {
public:
    explicit WindowEvents(Indice& window) : m_window(window) {}

    void started() override {
        QMetaObject::invokeMethod(
            &m_window, [window = &m_window] { window->conversionStarted(); }, Qt::QueuedConnection);
    }
    void progress(const Progress& progress) override {
        LatestProgress& latest = *m_window.m_progress;
        {
            const std::lock_guard lock(latest.mutex);
            latest.part = progress.part;
            latest.directory.assign(progress.directory);
            latest.bytesRead = progress.bytesRead;
            latest.bytesTotal = progress.bytesTotal;
            latest.any = true;
        }
        // The window is woken no more often than it changes its caption; what comes between is
        // in the slot, and the last of it shows when the conversion ends.
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastWake < kWakeInterval)
            return;
        m_lastWake = now;
        if (!latest.queued.exchange(true))
            QMetaObject::invokeMethod(
                &m_window, [window = &m_window] { window->showProgress(); }, Qt::QueuedConnection);
    }
    bool keepPartial(std::string_view file, unsigned long long, const Reason& reason,
                     bool) override {
        const QString name = fileNameText(file);
        const QString why = inputText(messages::reason(reason, file));
        bool keep = false;
        QMetaObject::invokeMethod(
            &m_window, [&] { keep = m_window.askKeepPartial(name, why); },
            Qt::BlockingQueuedConnection);
        return keep;
    }
    void failed(Failure failure, std::string_view file, const Reason& reason) override {
        const QString name = fileNameText(file);
        const QString why = inputText(messages::reason(reason, file));
        QMetaObject::invokeMethod(
            &m_window, [&] { m_window.showFailure(failure, name, why); },
            Qt::BlockingQueuedConnection);
    }
    void notRemoved(std::string_view file, const Reason& reason) override {
        const QString name = fileNameText(file);
        const QString why = inputText(messages::reason(reason, file));
        QMetaObject::invokeMethod(
            &m_window, [&] { m_window.noteNotRemoved(name, why); }, Qt::BlockingQueuedConnection);
    }

private:
    static constexpr std::chrono::milliseconds kWakeInterval{kCaptionIntervalMs};
    Indice& m_window;
    std::chrono::steady_clock::time_point m_lastWake{};
};

bool Indice::Trasforma(const std::string& indice_orig, const std::string& nuovo_indice) {
    m_details.clear();
    m_keptPartial = false;
    m_cancel.store(false);
    if (!m_progress)
        m_progress = std::make_unique<LatestProgress>();
    ConversionOptions options;
    options.style =
        m_fixedWidth->isChecked() ? OutputStyle::FixedWidth : OutputStyle::CommaDelimited;
    options.cancel = &m_cancel;

    {
        const std::lock_guard lock(m_progress->mutex);
        m_progress->any = false;
    }
    m_captionShown.invalidate();
    m_captionDue = false;

    // Until it ends, the window paints, moves and answers, but takes only Escape and Exit.
    m_converting = true;
    m_runTime.start();
    qApp->installEventFilter(this);
    WindowEvents events(*this);
    bool converted = false;
    QEventLoop loop;
    std::thread worker([&] {
        converted = convertIndex(events, indice_orig, nuovo_indice, options);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // The last place the conversion told of stays on the status line, as the design has it.
    showProgress(true);
    qApp->removeEventFilter(this);
    m_converting = false;
    restorePointer();

    // A signal that came while the new file took its name was held: the run is over, and the
    // program now ends as asked, normally.
    if (releaseEndingSignals() != 0)
        QCoreApplication::exit(0);
    return converted;
}

void Indice::conversionStarted() {
    m_services.setMousePointer(*this, pointer::kWait);
    m_waitPointer = true;
}

void Indice::restorePointer() {
    if (!m_waitPointer)
        return;
    m_waitPointer = false;
    m_services.setMousePointer(*this, pointer::kDefault);
}

void Indice::showProgress(bool now) {
    LatestProgress& latest = *m_progress;
    latest.queued.store(false);
    if (!m_converting)
        return;
    if (!now && m_captionShown.isValid() && m_captionShown.elapsed() < kCaptionIntervalMs) {
        // Shown once the interval is over, with whatever is latest then.
        if (!m_captionDue) {
            m_captionDue = true;
            QTimer::singleShot(kCaptionIntervalMs - m_captionShown.elapsed(), this, [this] {
                m_captionDue = false;
                showProgress();
            });
        }
        return;
    }
    Progress progress;
    std::string directory;
    {
        const std::lock_guard lock(latest.mutex);
        if (!latest.any)
            return;
        directory = latest.directory;
        progress = {latest.part, directory, latest.bytesRead, latest.bytesTotal};
    }
    // Captions carry directory names from the input.
    QString caption = inputText(messages::caption(progress));
    if (m_runTime.elapsed() > kShowShareAfterMs && progress.bytesTotal > 0)
        caption += QStringLiteral(" %1%").arg(progress.bytesRead * 100 / progress.bytesTotal);
    if (caption == m_status->text())
        return;
    m_status->setText(caption);
    m_services.repaintNow(*m_status);
    m_captionShown.start();
}

bool Indice::askKeepPartial(const QString& file, const QString& reason) {
    showProgress(true);
    restorePointer();
    if (!reason.isEmpty())
        m_details << file + QStringLiteral(": ") + reason;
    const bool keep = showBox(programText(messages::kDamagedQuestion), style::kYesNoCritical,
                              programText(messages::kErrorTitle)) != answer::kYes;
    m_keptPartial = keep;
    return keep;
}

void Indice::showFailure(Failure failure, const QString& file, const QString& reason) {
    m_keptPartial = false; // keeping failed, if it was asked for
    showProgress(true);
    restorePointer();
    // The name as the user gave it; the reason as the converter prints it.
    if (!reason.isEmpty())
        m_details << file + QStringLiteral(": ") + reason;
    showBox(programText(messages::headline(failure)), style::kCritical,
            programText(messages::kErrorTitle));
}

void Indice::noteNotRemoved(const QString& file, const QString& reason) {
    // Whoever answered Yes, or read that nothing was kept, must learn that the file stayed.
    m_details << QStringLiteral("%1: could not be deleted: %2").arg(file, reason);
}

bool Indice::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!m_converting || !widget || (widget != this && !isAncestorOf(widget)))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            m_cancel.store(true);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Exit closes the window, which stops the conversion first.
        return widget != m_exit;
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

void Indice::closeEvent(QCloseEvent* event) {
    if (m_converting) {
        // Stopped like Escape stops it; the window closes once the new file is gone.
        m_cancel.store(true);
        m_closeWhenDone = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Indice::ApriCDinput_Click() {
    m_inputDialog.show(m_services, this);
    // Also after a cancel: the box then gets the name the dialog returned last, even if empty.
    m_inputName->setText(m_inputDialog.fileName());
}

void Indice::ApriCDoutput_Click() {
    m_outputDialog.show(m_services, this);
    m_outputName->setText(m_outputDialog.fileName());
}

void Indice::InputFile_Change() {
    applyEnablingRule();
}

void Indice::OutputFile_Change() {
    applyEnablingRule();
}

void Indice::applyEnablingRule() {
    // Exactly empty: a name of spaces goes to the conversion, which reports it.
    m_transform->setEnabled(!m_inputName->text().isEmpty() && !m_outputName->text().isEmpty());
}

void Indice::Esecuzione_Click() {
    if (m_converting)
        return;
    m_status->setText(kStarting);
    m_services.repaintNow(*m_status);

    // The names as the file system spells them, so names beyond ASCII open as typed.
    const std::string indice_orig = conversionFileName(m_inputName->text());
    const std::string nuovo_indice = conversionFileName(m_outputName->text());
    const bool converted = Trasforma(indice_orig, nuovo_indice);
    if (m_closeWhenDone) {
        // Closed while converting: the user asked for the window to go, not for a result.
        m_closeWhenDone = false;
        m_status->setText(kResting);
        close();
        return;
    }
    // A file the conversion could not delete after its last box is told in this one, and so are
    // the records of a damaged input that the user kept.
    if (m_keptPartial)
        m_details << fileNameText(messages::keptPartial(nuovo_indice));
    m_keptPartial = false;
    if (converted)
        showBox(kSucceeded, style::kOkOnly, kResultTitle);
    else
        showBox(kAborted, style::kExclamation, kResultTitle);

    // No repaint asked for: the label shows it as soon as the click has returned.
    m_status->setText(kResting);
}

void Indice::Info_Click() {
    showFormInfo();
}

void Indice::Uscita_Click() {
    // Unloads this window only; an open information window keeps the program running.
    close();
}

int Indice::showBox(const QString& prompt, int style, const QString& title) {
    const QString details = m_details.join(QLatin1Char('\n'));
    m_details.clear();
    return m_services.messageBox(this, prompt, style, title, details);
}

} // namespace quillmere::ui
