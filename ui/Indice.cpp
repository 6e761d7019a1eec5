#include "Indice.h"

#include "Controls.h"
#include "FormInfo.h"
#include "MessageBoxStyle.h"
#include "QtWindowServices.h"
#include "TopLevel.h"
#include "Twips.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStringDecoder>
#include <limits>
#include <quillmere/Messages.h>
#include <quillmere/Program.h>

namespace quillmere::ui {

namespace {

// The program's own texts, which are ASCII.
QString programText(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// A conversion that takes longer than this shows how far it has come.
constexpr qint64 kShowShareAfterMs = 1000;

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
    keepTextColour(*control, colour);
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* control = place(new QPushButton(caption, parent), name, geometry);
    // Outside a dialog a Qt push button ignores Enter; here Enter on a focused button clicks
    // it, as Space does. No button is the window's default, so Enter does nothing elsewhere.
    control->setAutoDefault(true);
    return control;
}

FileNameBox* textBox(QWidget* parent, const char* name, QRect geometry) {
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

// The folder readme.txt is installed in, where it is there: beside the program on Windows, the
// documentation folder elsewhere.
QString readmeFolder() {
#ifdef Q_OS_WIN
    const QString folder = QCoreApplication::applicationDirPath();
#else
    const QString folder = QStringLiteral(QUILLMERE_DOC_FOLDER);
#endif
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("readme.txt"))))
        return {};
    return QDir::toNativeSeparators(folder);
}

} // namespace

Indice::Indice(WindowServices* services)
    : m_ownServices(services ? nullptr : std::make_unique<QtWindowServices>()),
      m_services(services ? *services : *m_ownServices),
      m_inputDialog(FileDialogKind::Open, QStringLiteral("Select an existing index file")),
      m_outputDialog(FileDialogKind::SaveAs, QStringLiteral("Enter a new file name")),
      m_bridge(*this) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Before any control exists: Qt keeps the first accessible interface made for a control.
    holdControlsOf(*this);
    // The design's caption, which names the version the windows were designed as, not the
    // release: --version tells that.
    setWindowTitle(QStringLiteral("Quillmere v 1.5"));
    setIconAfterFirstFrame(*this);
    setWindowFlags(kFixedWindowFlags);
    setDesignSize(*this, QSize(px(5388), px(4140)));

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
    m_status = place(new StatusLabel(programText(messages::kResting), this), "Stato",
                     twipsRect(120, 3000, 5052, 372));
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
    // Given both, Transform is ready and first in the focus order, so it has the focus.
    if (!input.isEmpty() && output.isEmpty())
        m_outputName->setFocus();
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

void Indice::resizeEvent(QResizeEvent* event) {
    keepDesignCentred(*this);
    QWidget::resizeEvent(event);
}

bool Indice::Trasforma(const std::string& indice_orig, const std::string& nuovo_indice) {
    m_details.clear();
    m_keptPartial = false;
    m_output = nuovo_indice;
    ConversionOptions options;
    options.style =
        m_fixedWidth->isChecked() ? OutputStyle::FixedWidth : OutputStyle::CommaDelimited;

    // Until it ends, the window paints, moves and answers, but takes only Escape and Exit.
    m_runTime.start();
    holdControls(true);
    qApp->installEventFilter(this);
    const bool converted = m_bridge.run(indice_orig, nuovo_indice, options);
    qApp->removeEventFilter(this);
    holdControls(false);
    restorePointer();

    // A signal that came while the new file took its name was held: the run is over, and the
    // program now ends as asked, normally.
    if (releaseEndingSignals() != 0)
        QCoreApplication::exit(0);
    return converted;
}

void Indice::holdControls(bool held) {
    m_inputName->hold(held);
    m_outputName->hold(held);
    setBusy(*this, held);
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

void Indice::conversionProgress(const Progress& progress) {
    // Captions carry directory names from the input.
    const QString caption = inputText(messages::caption(
        progress, m_runTime.elapsed() > kShowShareAfterMs && progress.bytesTotal > 0));
    if (caption == m_status->text())
        return;
    m_status->setCaption(caption);
    m_services.repaintNow(*m_status);
}

void Indice::conversionSaving() {
    m_status->setPhase(programText(messages::kSaving));
    m_services.repaintNow(*m_status);
}

bool Indice::askKeepPartial(std::string_view file, const Reason& reason, bool deletable) {
    restorePointer();
    const std::string why = messages::reason(reason, file);
    if (!why.empty())
        m_details << fileNameText(messages::aboutFile(file, why));
    // What the answers do to the output, which the question itself does not say.
    const std::string output = m_output;
    if (deletable) {
        const bool exists = QFileInfo::exists(fileNameText(output));
        m_details << fileNameText(messages::noKeeps(output, exists));
    } else {
        m_details << fileNameText(messages::eitherAnswer(output));
    }
    const bool keep = showBox(programText(messages::kDamagedQuestion), style::kYesNoCritical,
                              programText(messages::kErrorTitle)) != answer::kYes;
    m_keptPartial = keep && deletable;
    return keep;
}

void Indice::showFailure(Failure failure, std::string_view file, const Reason& reason) {
    m_keptPartial = false; // keeping failed, if it was asked for
    restorePointer();
    // The name as the user gave it; the reason and the remedy as the converter prints them.
    const std::string why = messages::reason(reason, file);
    if (!why.empty())
        m_details << fileNameText(messages::aboutFile(file, why));
    const std::string remedy = messages::remedy(messages::Program::Window, failure, reason, file);
    if (!remedy.empty())
        m_details << fileNameText(remedy);
    if (failure == Failure::NotDosText) {
        if (const QString folder = readmeFolder(); !folder.isEmpty())
            m_details << fileNameText(messages::readmeIn(conversionFileName(folder)));
    }
    showBox(programText(messages::headline(failure)), style::kCritical,
            programText(messages::kErrorTitle));
}

void Indice::noteNotRemoved(std::string_view file, const Reason& reason) {
    // Whoever answered Yes, or read that nothing was kept, must learn that the file stayed.
    m_details << fileNameText(messages::notDeleted(file, reason));
}

bool Indice::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!converting() || !widget || (widget != this && !isAncestorOf(widget)))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            m_bridge.cancel();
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
    if (converting()) {
        // Stopped like Escape stops it; the window closes once the new file is gone.
        m_bridge.cancel();
        m_closeWhenDone = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Indice::ApriCDinput_Click() {
    // A screen reader can press a button that the mouse and keyboard cannot reach while a
    // conversion runs.
    if (converting())
        return;
    m_inputDialog.show(m_services, this);
    // Also after a cancel: the box then gets the name the dialog returned last, even if empty.
    m_inputName->setText(m_inputDialog.fileName());
}

void Indice::ApriCDoutput_Click() {
    if (converting())
        return;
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
    if (converting())
        return;
    m_status->setPhase(programText(messages::kStarting));
    m_services.repaintNow(*m_status);

    // The names as the file system spells them, so names beyond ASCII open as typed.
    const std::string indice_orig = conversionFileName(m_inputName->text());
    const std::string nuovo_indice = conversionFileName(m_outputName->text());
    const bool converted = Trasforma(indice_orig, nuovo_indice);
    if (m_closeWhenDone) {
        // Closed while converting: the user asked for the window to go, not for a result.
        m_closeWhenDone = false;
        m_status->setPhase(programText(messages::kResting));
        close();
        return;
    }
    // A file the conversion could not delete after its last box is told in this one, and so are
    // the records of a damaged input that the user kept.
    if (m_keptPartial)
        m_details << fileNameText(messages::keptPartial(nuovo_indice));
    m_keptPartial = false;
    if (converted)
        showBox(programText(messages::kSucceeded), style::kOkOnly,
                programText(messages::kResultTitle));
    else
        showBox(programText(messages::kAborted), style::kExclamation,
                programText(messages::kResultTitle));

    // No repaint asked for: the label shows it as soon as the click has returned.
    m_status->setPhase(programText(messages::kResting));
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
