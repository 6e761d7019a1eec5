// The main window driven as a user drives it: typing, clicking, keys, answering the boxes. The
// window services are the scripted stand-in, which logs what the user would see.
#include "Indice.h"

#include "Controls.h"
#include "MessageBoxStyle.h"
#include "ScriptedWindowServices.h"
#include "SyncHold.h"
#include "Twips.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using quillmere::ui::Indice;
using quillmere::ui::StatusLabel;
using quillmere::ui::test::ScriptedWindowServices;

namespace {

const QString kResting = QStringLiteral("Enter file names and click [Transform]");

// A main window on the screen with scripted services. The window deletes itself when it is
// unloaded; whatever is left is deleted here.
struct ShownIndice {
    ScriptedWindowServices services;
    QPointer<Indice> window = new Indice(&services);

    // `beforeShow` runs on the window before it is shown, as the program's start does.
    explicit ShownIndice(const std::function<void(Indice&)>& beforeShow = {}) {
        if (beforeShow)
            beforeShow(*window);
        window->show();
        // Plain Xvfb has no window manager to activate a new window.
        window->activateWindow();
    }
    ~ShownIndice() { delete window; }

    template <typename Control> Control* control(const char* name) const {
        auto* found = window->findChild<Control*>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QLineEdit* inputFile() const { return control<QLineEdit>("InputFile"); }
    QLineEdit* outputFile() const { return control<QLineEdit>("OutputFile"); }
    QPushButton* esecuzione() const { return control<QPushButton>("Esecuzione"); }
    QLabel* stato() const { return control<QLabel>("Stato"); }
};

// An entry line in the index's columns: the file name in 1-12, a field in 20-27 and a field in
// 31-36, then the rest of the line.
QByteArray entryLine(const char* name, const char* field20, const char* field31, const char* rest) {
    return QByteArray(name).leftJustified(19) + QByteArray(field20).rightJustified(8) + "   " +
           QByteArray(field31).leftJustified(6) + rest;
}

const QByteArray kBeep = entryLine("BEEP.ZIP", "123456", "960101", " A short beep");
const QByteArray kChimes = entryLine("CHIMES.ZIP", "98765", " 9603", "");

// A one-directory index as the archive publishes it: DOS line ends, a header of star lines
// naming the directory, then entry lines each followed by a description line.
QByteArray directoryIndex(const QByteArray& directory) {
    return "*****\r\n"
           "** Directory: ftp/pub/pc/" +
           directory + "\r\n*****\r\n\r\n" + kBeep +
           "\r\n     Plays a short beep when mail arrives  \r\n" + kChimes +
           "\r\nChimes for Windows 95\r\n";
}

// Root may write anywhere. While this lives the test's thread, even as root, is held to the
// permissions of files like any other user: it sets aside the capabilities that override them.
class HeldToPermissions {
public:
    HeldToPermissions() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct held[2] = {m_saved[0], m_saved[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            held[cap / 32].effective &= ~(1u << (cap % 32));
        m_held = ::syscall(SYS_capset, &m_header, held) == 0;
    }
    ~HeldToPermissions() {
        if (m_held)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    HeldToPermissions(const HeldToPermissions&) = delete;
    HeldToPermissions& operator=(const HeldToPermissions&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_held = false;
};

// Types `text` into `box` key by key; QTest::keyClicks takes ASCII only.
void typeText(QWidget* box, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The rows from the highest dark pixel of `widget` as drawn to the lowest, in device pixels.
int inkHeight(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 96) {
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
    return bottom < top ? 0 : bottom - top + 1;
}

// Drags `data` over `box` and drops it there, as a file manager does; true when the box took
// the drag.
bool dropOn(QWidget* box, QMimeData* data) {
    const QPoint centre = box->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

QString accessibleText(QWidget* widget, QAccessible::Text kind) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(kind) : QStringLiteral("<none>");
}

QString paint(const QString& caption, const char* cursor) {
    return QStringLiteral("paint Stato \"%1\" cursor=%2").arg(caption, QLatin1String(cursor));
}

QString box(int style, const char* title, const QString& prompt, const QString& status) {
    return QStringLiteral("box %1 \"%2\" \"%3\" Stato=\"%4\" cursor=arrow")
        .arg(style)
        .arg(QLatin1String(title), prompt, status);
}

} // namespace

class IndiceTest : public QObject {
    Q_OBJECT

private slots:
    void initialState();
    void keyOnFocusedExitUnloads_data();
    void keyOnFocusedExitUnloads();
    void accessKeys_data();
    void accessKeys();
    void exitLeavesInformationWindowOpen();
    void enablingRule_data();
    void enablingRule();
    void choosers_data();
    void choosers();
    void transformCommand_data();
    void transformCommand();
    void convertsThroughTheWindow_data();
    void convertsThroughTheWindow();
    void statusNames_data();
    void statusNames();
    void existingOutputWholeOrUnchanged_data();
    void existingOutputWholeOrUnchanged();
    void failureReasons_data();
    void failureReasons();
    void damagedQuestionSaysWhatTheAnswersDo_data();
    void damagedQuestionSaysWhatTheAnswersDo();
    void staysLiveAndCancelsIntoASlowReader();
    void escapeKeepsTheOldOutput_data();
    void escapeKeepsTheOldOutput();
    void escapeDuringTheSyncKeepsTheOldOutput();
    void assistiveTechnologyChangesNothingDuringARun();
    void statusLineAnnouncedAtAHumanPace();
    void stopsWhileTheReaderStalls_data();
    void stopsWhileTheReaderStalls();
    void layout_data();
    void layout();
    void tabOrder();
    void statusTextScales();
    void frameAlongItsRectangle_data();
    void frameAlongItsRectangle();
    void opensOnTheScreen();
    void namesFromTheCommandLine_data();
    void namesFromTheCommandLine();
    void dropOnNameBox_data();
    void dropOnNameBox();
    void accessibleNames_data();
    void accessibleNames();
};

void IndiceTest::initialState() {
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));

    QCOMPARE(shown.window->windowTitle(), QStringLiteral("Quillmere v 1.5"));
    QCOMPARE(QApplication::focusWidget(), shown.control<QPushButton>("Uscita"));
    QVERIFY(!shown.esecuzione()->isEnabled());
    QCOMPARE(shown.esecuzione()->toolTip(), QStringLiteral("Inizia la trasformazione"));
    QVERIFY(shown.control<QRadioButton>("LarghFissa")->isChecked());
    QVERIFY(!shown.control<QRadioButton>("CommaDel")->isChecked());
    QCOMPARE(shown.inputFile()->text(), QString());
    QCOMPARE(shown.outputFile()->text(), QString());
    QCOMPARE(shown.stato()->text(), kResting);

    // Fixed single border with a close button only.
    QCOMPARE(shown.window->minimumSize(), shown.window->maximumSize());
    const Qt::WindowFlags flags = shown.window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Set once the first frame is painted.
    QTRY_VERIFY(shown.window->windowIcon().availableSizes().contains(QSize(32, 32)));
    QVERIFY(shown.services.log.isEmpty());
}

void IndiceTest::keyOnFocusedExitUnloads_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad_enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

void IndiceTest::keyOnFocusedExitUnloads() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    QWidget* focused = QApplication::focusWidget();
    QCOMPARE(focused, shown.control<QPushButton>("Uscita"));

    QTest::keyClick(focused, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(shown.window.isNull());
}

void IndiceTest::accessKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("effect");
    QTest::newRow("alt_d_selects_comma_delimited") << int(Qt::Key_D) << "CommaDel";
    QTest::newRow("alt_f_selects_fixed_width") << int(Qt::Key_F) << "LarghFissa";
    QTest::newRow("alt_e_exits") << int(Qt::Key_E) << "unloaded";
    QTest::newRow("alt_t_transforms") << int(Qt::Key_T) << "transformed";
}

void IndiceTest::accessKeys() {
    QFETCH(int, key);
    QFETCH(QString, effect);
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    // Start from the style that the key does not select, and with both names filled.
    auto* larghFissa = shown.control<QRadioButton>("LarghFissa");
    auto* commaDel = shown.control<QRadioButton>("CommaDel");
    (effect == QLatin1String("LarghFissa") ? commaDel : larghFissa)->setChecked(true);
    shown.inputFile()->setText(QStringLiteral("/nonexistent/INDEX"));
    shown.outputFile()->setText(QStringLiteral("/nonexistent/new.txt"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);

    if (effect == QLatin1String("unloaded")) {
        QTRY_VERIFY(shown.window.isNull());
    } else if (effect == QLatin1String("transformed")) {
        QTRY_COMPARE(shown.services.log.size(), 3);
        QVERIFY(shown.services.log.last().contains(QLatin1String("Transformation aborted.")));
    } else {
        QTRY_VERIFY(shown.control<QRadioButton>(effect.toLatin1().constData())->isChecked());
        QCOMPARE(larghFissa->isChecked(), !commaDel->isChecked());
    }
}

void IndiceTest::exitLeavesInformationWindowOpen() {
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    const QWidgetList before = QApplication::topLevelWidgets();
    QTest::mouseClick(shown.control<QPushButton>("Info"), Qt::LeftButton);
    QPointer<QWidget> info;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!before.contains(window) && window->isVisible())
            info = window;
    QVERIFY(info);

    QTest::mouseClick(shown.control<QPushButton>("Uscita"), Qt::LeftButton);
    QTRY_VERIFY(shown.window.isNull());
    QVERIFY(info && info->isVisible());
    info->close();
}

void IndiceTest::enablingRule_data() {
    QTest::addColumn<QString>("typedInput");
    QTest::addColumn<QString>("typedOutput");
    QTest::addColumn<int>("erasedFromInput");
    QTest::addColumn<int>("erasedFromOutput");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("input_only") << "INDEX"
                                << "" << 0 << 0 << false;
    QTest::newRow("output_only") << ""
                                 << "new.txt" << 0 << 0 << false;
    QTest::newRow("both") << "INDEX"
                          << "new.txt" << 0 << 0 << true;
    QTest::newRow("spaces_count_as_names") << "  "
                                           << " " << 0 << 0 << true;
    QTest::newRow("last_input_character_deleted") << "I"
                                                  << "new.txt" << 1 << 0 << false;
    QTest::newRow("last_output_character_deleted") << "INDEX"
                                                   << "n" << 0 << 1 << false;
    QTest::newRow("one_of_several_deleted") << "INDEX"
                                            << "new.txt" << 1 << 1 << true;
}

void IndiceTest::enablingRule() {
    QFETCH(QString, typedInput);
    QFETCH(QString, typedOutput);
    QFETCH(int, erasedFromInput);
    QFETCH(int, erasedFromOutput);
    QFETCH(bool, enabled);
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));

    QTest::keyClicks(shown.inputFile(), typedInput);
    QTest::keyClicks(shown.outputFile(), typedOutput);
    for (int i = 0; i < erasedFromInput; ++i)
        QTest::keyClick(shown.inputFile(), Qt::Key_Backspace);
    for (int i = 0; i < erasedFromOutput; ++i)
        QTest::keyClick(shown.outputFile(), Qt::Key_Backspace);

    QCOMPARE(shown.esecuzione()->isEnabled(), enabled);
}

// Steps of a chooser row: "type:TEXT" replaces the box's text by typing, "choose:PATH" clicks
// the ">>" button and picks PATH in the dialog, "cancel" clicks it and cancels the dialog.
void IndiceTest::choosers_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<QStringList>("dialogs");

    const QString open =
        QStringLiteral("dialog open \"Select an existing index file\" name=\"%1\"");
    const QString save = QStringLiteral("dialog save \"Enter a new file name\" name=\"%1\"");
    QTest::newRow("open_choice_fills_box") << "ApriCDinput"
                                           << "InputFile" << QStringList{"choose:/data/INDEX"}
                                           << "/data/INDEX" << QStringList{open.arg("")};
    QTest::newRow("first_open_cancelled_empties_typed_name")
        << "ApriCDinput"
        << "InputFile" << QStringList{"type:typed.txt", "cancel"} << ""
        << QStringList{open.arg("")};
    QTest::newRow("open_offers_last_choice_not_typed_name")
        << "ApriCDinput"
        << "InputFile" << QStringList{"choose:/data/INDEX", "type:typed.txt", "choose:/data/other"}
        << "/data/other" << QStringList{open.arg(""), open.arg("/data/INDEX")};
    QTest::newRow("save_cancel_puts_last_choice_back")
        << "ApriCDoutput"
        << "OutputFile" << QStringList{"choose:/out/new.txt", "type:typed.txt", "cancel"}
        << "/out/new.txt" << QStringList{save.arg(""), save.arg("/out/new.txt")};
    QTest::newRow("first_save_cancelled_empties_box")
        << "ApriCDoutput"
        << "OutputFile" << QStringList{"type:typed.txt", "cancel"} << ""
        << QStringList{save.arg("")};
}

void IndiceTest::choosers() {
    QFETCH(QString, button);
    QFETCH(QString, box);
    QFETCH(QStringList, steps);
    QFETCH(QString, finalText);
    QFETCH(QStringList, dialogs);
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    auto* chooser = shown.control<QPushButton>(button.toLatin1().constData());
    auto* target = shown.control<QLineEdit>(box.toLatin1().constData());
    // The other name is filled, so the Transform button follows this box alone.
    QLineEdit* other = target == shown.inputFile() ? shown.outputFile() : shown.inputFile();
    other->setText(QStringLiteral("other.txt"));

    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("type:"))) {
            target->selectAll();
            QTest::keyClicks(target, step.mid(5));
            continue;
        }
        if (step == QLatin1String("cancel"))
            shown.services.cancelNext();
        else
            shown.services.chooseNext(step.mid(7));
        QTest::mouseClick(chooser, Qt::LeftButton);
    }

    QCOMPARE(target->text(), finalText);
    QCOMPARE(shown.esecuzione()->isEnabled(), !finalText.isEmpty());
    QCOMPARE(other->text(), QStringLiteral("other.txt"));
    QCOMPARE(shown.services.log, dialogs);
}

void IndiceTest::transformCommand_data() {
    QTest::addColumn<QByteArray>("input"); // null: no input file
    QTest::addColumn<QStringList>("expected");

    // The directory name is 8-bit text from the input; the caption shows it as Latin-1.
    const QString converting =
        QStringLiteral("Converting directory: win95/s") + QChar(0xF6) + QStringLiteral("nds...");
    const QString starting = QStringLiteral("Starting...");
    const QString saving = QStringLiteral("Saving the new index file...");
    QTest::newRow("directory_index_succeeds")
        << directoryIndex("win95/s\xF6nds")
        << QStringList{paint(starting, "arrow"),
                       QStringLiteral("pointer 11"),
                       paint(converting, "wait"),
                       paint(saving, "wait"),
                       paint(converting, "wait"),
                       QStringLiteral("pointer 0"),
                       box(0, "Quillmere", QStringLiteral("Transformation successfully completed."),
                           converting)};
    QTest::newRow("missing_input_aborts")
        << QByteArray()
        << QStringList{
               paint(starting, "arrow"),
               box(16, "Quillmere Error!", QStringLiteral("Input file not found!"), starting),
               box(48, "Quillmere", QStringLiteral("Transformation aborted."), starting)};
    QTest::newRow("not_an_index_aborts")
        << QByteArray("Dear user,\r\nthis is a letter, not an index of the archive.\r\n"
                      "It has DOS line ends and is long enough to be probed.\r\n")
        << QStringList{paint(starting, "arrow"), QStringLiteral("pointer 11"),
                       QStringLiteral("pointer 0"),
                       box(16, "Quillmere Error!",
                           QStringLiteral("Input file is not a Winsite index!"), starting),
                       box(48, "Quillmere", QStringLiteral("Transformation aborted."), starting)};
}

void IndiceTest::transformCommand() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inputName = dir.filePath(QStringLiteral("INDEX"));
    const QString outputName = dir.filePath(QStringLiteral("new.txt"));
    if (!input.isNull())
        writeFile(inputName, input);
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    shown.inputFile()->setText(inputName);
    shown.outputFile()->setText(outputName);

    // A second run with the same names goes exactly as the first.
    for (int run = 1; run <= 2; ++run) {
        shown.services.log.clear();
        QTest::mouseClick(shown.esecuzione(), Qt::LeftButton);

        QCOMPARE(shown.services.log, expected);
        QCOMPARE(shown.stato()->text(), kResting);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(shown.inputFile()->text(), inputName);
        QCOMPARE(shown.outputFile()->text(), outputName);
        QVERIFY(shown.esecuzione()->isEnabled());
    }
}

void IndiceTest::convertsThroughTheWindow_data() {
    QTest::addColumn<bool>("commaDelimited");
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray pad(28 - 12, ' ');
    QTest::newRow("fixed_width") << false << QStringLiteral("new.txt")
                                 << "win95/sounds" + pad + kBeep +
                                        "     Plays a short beep when mail arrives  \r\n" +
                                        "win95/sounds" + pad + kChimes +
                                        "Chimes for Windows 95\r\n";
    // Typed through the keyboard, a name beyond ASCII reaches the file system as typed.
    QTest::newRow("comma_delimited")
        << true << QStringLiteral("nuovo indice ") + QChar(0xE8) + QStringLiteral(".txt")
        << QByteArray("\"win95/sounds\",\"BEEP.ZIP\",\"  123456\",\"960101\",\"Plays a short beep "
                      "when mail arrives\"\r\n"
                      "\"win95/sounds\",\"CHIMES.ZIP\",\"   98765\",\"9603\",\"Chimes for Windows "
                      "95\"\r\n");
}

void IndiceTest::convertsThroughTheWindow() {
    QFETCH(bool, commaDelimited);
    QFETCH(QString, outputName);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("index"));
    const QString output = dir.filePath(outputName);
    writeFile(input, directoryIndex("win95/sounds"));
    // An older, longer file of that name is replaced, not appended to or overlaid.
    writeFile(output, QByteArray(4096, 'x'));
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));

    typeText(shown.inputFile(), input);
    typeText(shown.outputFile(), output);
    if (commaDelimited)
        QTest::mouseClick(shown.control<QRadioButton>("CommaDel"), Qt::LeftButton);
    QTest::mouseClick(shown.esecuzione(), Qt::LeftButton);

    QVERIFY(!shown.services.log.isEmpty());
    QVERIFY2(
        shown.services.log.last().contains(QLatin1String("Transformation successfully completed.")),
        qPrintable(shown.services.log.join(QLatin1Char('\n'))));
    QCOMPARE(readAll(output), expected);
}

void IndiceTest::existingOutputWholeOrUnchanged_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("answer"); // to the damaged-file question; 0: none asked
    QTest::addColumn<QByteArray>("expected");

    const QByteArray old("last week's good conversion\r\n");
    const QByteArray pad(28 - 12, ' ');
    const QByteArray converted = "win95/sounds" + pad + kBeep +
                                 "     Plays a short beep when mail arrives  \r\n" +
                                 "win95/sounds" + pad + kChimes + "Chimes for Windows 95\r\n";
    const QByteArray damaged = directoryIndex("win95/sounds") +
                               "*****\r\n** no directory\r\n*****\r\n" + kBeep + "\r\nlost\r\n";
    QTest::newRow("success_replaces") << directoryIndex("win95/sounds") << 0 << converted;
    QTest::newRow("not_an_index_keeps_the_old_file")
        << QByteArray("Dear user,\r\nthis is a letter, not an index of the archive.\r\n") << 0
        << old;
    QTest::newRow("damaged_yes_keeps_the_old_file") << damaged << 6 << old;
    // No keeps what was converted: it takes the name, whole up to the damaged block.
    QTest::newRow("damaged_no_keeps_the_partial_file") << damaged << 7 << converted;
}

// Whatever ends the run, the output's name shows the old file or the whole new one, never a
// mixture; a replaced file keeps its permissions, and no temporary file is left behind.
void IndiceTest::existingOutputWholeOrUnchanged() {
    QFETCH(QByteArray, input);
    QFETCH(int, answer);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inputName = dir.filePath(QStringLiteral("index"));
    const QString outputName = dir.filePath(QStringLiteral("new.txt"));
    writeFile(inputName, input);
    writeFile(outputName, "last week's good conversion\r\n");
    // rw----r--, an unusual mode that only a deliberate copy keeps. The test's user owns the
    // file, so the user bits are the owner's.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                           QFile::WriteUser | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(outputName, permissions));
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    shown.inputFile()->setText(inputName);
    shown.outputFile()->setText(outputName);
    if (answer != 0)
        shown.services.answerNextBox(answer);

    QTest::mouseClick(shown.esecuzione(), Qt::LeftButton);

    QCOMPARE(readAll(outputName), expected);
    QCOMPARE(QFile::permissions(outputName), permissions);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("index"), QStringLiteral("new.txt")}));
    const QString question = QStringLiteral("box 20 ");
    QCOMPARE(shown.services.log.filter(question).size(), answer != 0 ? 1 : 0);
}

void IndiceTest::failureReasons_data() {
    QTest::addColumn<QString>("output"); // in the test's folder; "=": the input's own name
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QStringList>("expected"); // the boxes' informative texts, %1 the folder

    const QString notCorrect = QStringLiteral("Output file name is not correct!");
    QTest::newRow("read_only_folder")
        << QStringLiteral("locked/new.txt") << false
        << QStringList{QStringLiteral("%1/locked/new.txt: you may not create files in the folder "
                                      "%1/locked; choose a folder of your own"),
                       QString()};
    QTest::newRow("missing_folder")
        << QStringLiteral("nowhere/new.txt") << false
        << QStringList{QStringLiteral("%1/nowhere/new.txt: No such file or directory\n"
                                      "the folder %1/nowhere does not exist"),
                       QString()};
    QTest::newRow("input_as_output")
        << QStringLiteral("=") << false
        << QStringList{QStringLiteral(
                           "%1/index: this is the input file itself; choose another name for the "
                           "new index"),
                       QString()};
    // Yes asks for the partial file to go; the folder is locked while the question shows. The
    // new file never had a name there, so nothing stays and nothing needs saying.
    QTest::newRow("damaged_folder_locked") << QStringLiteral("locked/new.txt") << true
                                           << QStringList{QStringLiteral("%1/index: "), QString()};
}

// Each failure box gives, below its text, the file and the reason the system gave.
void IndiceTest::failureReasons() {
    QFETCH(QString, output);
    QFETCH(bool, damaged);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inputName = dir.filePath(QStringLiteral("index"));
    const QByteArray index = directoryIndex("win95/sounds");
    writeFile(inputName,
              damaged ? index + "*****\r\n** no directory\r\n*****\r\n" + kBeep + "\r\nlost\r\n"
                      : index);
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    const QFile::Permissions open = QFile::permissions(locked);
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
    if (!damaged)
        QVERIFY(QFile::setPermissions(locked, readOnly));
    const HeldToPermissions held;
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    shown.inputFile()->setText(inputName);
    shown.outputFile()->setText(output == QLatin1String("=") ? inputName : dir.filePath(output));
    shown.services.whileBoxShows = [&] { QFile::setPermissions(locked, readOnly); };

    QTest::mouseClick(shown.esecuzione(), Qt::LeftButton);
    QFile::setPermissions(locked, open);
    QCOMPARE(QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

    QCOMPARE(shown.services.details.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // An empty row is a box without a reason (the final "Transformation aborted.").
        const QString want = expected[i].isEmpty() ? expected[i] : expected[i].arg(dir.path());
        // The reason for a damaged input names the fault; only its file is fixed here.
        if (want.endsWith(QLatin1String(": ")))
            QVERIFY2(shown.services.details[i].startsWith(want),
                     qPrintable(shown.services.details[i]));
        else
            QCOMPARE(shown.services.details[i], want);
    }
}

void IndiceTest::damagedQuestionSaysWhatTheAnswersDo_data() {
    QTest::addColumn<QString>("output"); // "fifo": a FIFO, read to its end
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("said"); // %1: the output's name
    QTest::addColumn<bool>("keptSaid");
    QTest::newRow("new_file_no") << "new.txt" << false << int(quillmere::answer::kNo)
                                 << "No keeps the records read so far in %1" << true;
    QTest::newRow("existing_file_no") << "new.txt" << true << int(quillmere::answer::kNo)
                                      << "No replaces %1 with the records read so far" << true;
    QTest::newRow("existing_file_yes") << "new.txt" << true << int(quillmere::answer::kYes)
                                       << "No replaces %1 with the records read so far" << false;
    // Nothing written into a FIFO can be taken back: the question says so, in the converter's
    // words, and neither answer is followed by word of a file kept or deleted.
    QTest::newRow("fifo_yes") << "fifo" << false << int(quillmere::answer::kYes)
                              << "Yes or No: the records went to %1; nothing was deleted" << false;
    QTest::newRow("fifo_no") << "fifo" << false << int(quillmere::answer::kNo)
                             << "Yes or No: the records went to %1; nothing was deleted" << false;
}

// The damaged-file question keeps its two lines; below them it says what the answers do to the
// output, which the lines do not.
void IndiceTest::damagedQuestionSaysWhatTheAnswersDo() {
    QFETCH(QString, output);
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(QString, said);
    QFETCH(bool, keptSaid);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("index"));
    writeFile(input, directoryIndex("win95/sounds") + "*****\r\n** no directory\r\n*****\r\n" +
                         kBeep + "\r\nlost\r\n");
    const QString outputName = dir.filePath(output);
    int readEnd = -1;
    std::thread reader;
    if (output == QLatin1String("fifo")) {
        const QByteArray fifo = QFile::encodeName(outputName);
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        readEnd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(readEnd != -1);
        ::fcntl(readEnd, F_SETFL, 0);
        reader = std::thread([readEnd] {
            char buffer[4096];
            while (::read(readEnd, buffer, sizeof buffer) > 0) {
            }
        });
    } else if (exists) {
        writeFile(outputName, "old\r\n");
    }
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    shown.inputFile()->setText(input);
    shown.outputFile()->setText(outputName);
    shown.services.answerNextBox(answer);

    QTest::mouseClick(shown.esecuzione(), Qt::LeftButton);
    if (reader.joinable()) {
        reader.join();
        ::close(readEnd);
    }

    QCOMPARE(shown.services.details.size(), 2);
    const QStringList question = shown.services.details.first().split(QLatin1Char('\n'));
    QVERIFY2(question.first().startsWith(input + QStringLiteral(": ")),
             qPrintable(question.first()));
    QCOMPARE(question.last(), said.arg(outputName));
    QCOMPARE(shown.services.details.last().contains(QLatin1String("were kept in")), keptSaid);
}

// An index of `entries` entries in one directory: long enough to take a while to convert.
QByteArray bigIndex(int entries) {
    QByteArray index = "*****\r\n** Directory: ftp/pub/pc/win95/sounds\r\n*****\r\n";
    const QByteArray entry = kBeep + "\r\n     Plays a short beep when mail arrives  \r\n";
    index.reserve(index.size() + entries * entry.size());
    for (int i = 0; i < entries; ++i)
        index += entry;
    return index;
}

// Converting into a reader slower than the conversion, the window goes on answering: a timer due
// meanwhile fires on time, the caption shows how far the conversion has come once it has taken
// more than a second, and Escape stops it with the design's last box.
void IndiceTest::staysLiveAndCancelsIntoASlowReader() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("index"));
    const QByteArray index = bigIndex(100000); // about 9 MB of records
    writeFile(input, index);
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // Open before the converter, which refuses a FIFO that nobody reads.
    const int readEnd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(readEnd != -1);
    ::fcntl(readEnd, F_SETFL, 0);
    std::atomic<qint64> received{0};
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            // Before the converter has opened its end, an empty read is no end yet.
            if (n == 0 && received.load() > 0)
                break;
            if (n < 0)
                break;
            received += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // about 3 MB/s
        }
    });
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    shown.inputFile()->setText(input);
    shown.outputFile()->setText(QFile::decodeName(fifo));
    bool sawShare = false;
    shown.services.whenLogged = [&](const QString& line) {
        sawShare = sawShare || (line.startsWith(QLatin1String("paint Stato \"Converting")) &&
                                line.contains(QLatin1String("%\"")));
    };
    QElapsedTimer clock;
    qint64 late = -1;
    constexpr int kDue = 1500;
    QTimer::singleShot(kDue, shown.window, [&] {
        late = clock.elapsed() - kDue;
        QTest::keyClick(shown.window, Qt::Key_Escape);
    });
    clock.start();

    QTest::mouseClick(shown.esecuzione(), Qt::LeftButton);
    reader.join(); // the converter's end of the FIFO is closed
    ::close(readEnd);

    QVERIFY2(late >= 0 && late < 300, qPrintable(QString::number(late)));
    QVERIFY(sawShare);
    QVERIFY(received.load() < index.size());
    QVERIFY2(shown.services.log.last().contains(QLatin1String("Transformation aborted.")),
             qPrintable(shown.services.log.join(QLatin1Char('\n'))));
    QCOMPARE(shown.stato()->text(), kResting);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(shown.esecuzione()->isEnabled());
}

void IndiceTest::escapeKeepsTheOldOutput_data() {
    QTest::addColumn<bool>("closeInstead"); // the window closed rather than Escape pressed
    QTest::newRow("escape") << false;
    QTest::newRow("close") << true;
}

// Escape, or closing the window, while a long conversion to a regular file runs: the old output
// stays as it was, and nothing else is left in its folder. Closing shows no result and closes.
void IndiceTest::escapeKeepsTheOldOutput() {
    QFETCH(bool, closeInstead);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("index"));
    const QString output = dir.filePath(QStringLiteral("new.txt"));
    writeFile(input, bigIndex(700000)); // about 64 MB
    writeFile(output, "last week's good conversion\r\n");
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    shown.inputFile()->setText(input);
    shown.outputFile()->setText(output);
    // As soon as the conversion shows the wait pointer, it has made its new file.
    shown.services.whenLogged = [&](const QString& line) {
        if (line != QLatin1String("pointer 11"))
            return;
        if (closeInstead)
            shown.window->close();
        else
            QTest::keyClick(shown.window, Qt::Key_Escape);
    };

    QTest::mouseClick(shown.esecuzione(), Qt::LeftButton);

    QCOMPARE(readAll(output), QByteArray("last week's good conversion\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("index"), QStringLiteral("new.txt")}));
    if (closeInstead) {
        QTRY_VERIFY(shown.window.isNull()); // closed, and so deleted
        QVERIFY(shown.services.log.filter(QStringLiteral("box ")).isEmpty());
    } else {
        QVERIFY(shown.services.log.last().contains(QLatin1String("Transformation aborted.")));
        QVERIFY(shown.window->isVisible());
    }
}

// A sync that takes seconds, as on a slow disk or share: the status line says the new file is
// being saved, and Escape pressed meanwhile still keeps the old output and leaves nothing else.
void IndiceTest::escapeDuringTheSyncKeepsTheOldOutput() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("index"));
    const QString output = dir.filePath(QStringLiteral("new.txt"));
    writeFile(input, bigIndex(1000));
    writeFile(output, "last week's good conversion\r\n");
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    shown.inputFile()->setText(input);
    shown.outputFile()->setText(output);
    quillmere::testing::SyncHold hold;
    bool held = false;
    shown.services.whenLogged = [&](const QString& line) {
        if (!line.startsWith(QLatin1String("paint Stato \"Saving the new index file...\"")))
            return;
        QTimer::singleShot(0, shown.window, [&] {
            held = hold.waitUntilHeld();
            QTest::keyClick(shown.window, Qt::Key_Escape);
            // The sync returns a while after the key.
            QTimer::singleShot(300, shown.window, [&] { hold.release(); });
        });
    };

    QTest::mouseClick(shown.esecuzione(), Qt::LeftButton);
    hold.release();

    QVERIFY(held);
    QVERIFY2(shown.services.log.last().contains(QLatin1String("Transformation aborted.")),
             qPrintable(shown.services.log.join(QLatin1Char('\n'))));
    QCOMPARE(readAll(output), QByteArray("last week's good conversion\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("index"), QStringLiteral("new.txt")}));
}

// Mouse and keyboard are refused while a conversion runs; so is what a screen reader does: it
// edits the name boxes, toggles the option buttons and presses the >> buttons through Qt's
// accessibility interfaces, which do not look at the event filter. Nothing changes, and the
// window afterwards shows exactly what was converted.
void IndiceTest::assistiveTechnologyChangesNothingDuringARun() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("index"));
    const QString output = dir.filePath(QStringLiteral("new.txt"));
    writeFile(input, directoryIndex("win95/sounds"));
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    shown.inputFile()->setText(input);
    shown.outputFile()->setText(output);
    auto* comma = shown.control<QRadioButton>("CommaDel");
    const auto accessible = [&](const char* name) {
        return QAccessible::queryAccessibleInterface(shown.control<QWidget>(name));
    };
    QStringList refused;
    shown.services.whenLogged = [&](const QString& line) {
        if (line != QLatin1String("pointer 11"))
            return;
        QAccessibleInterface* box = accessible("InputFile");
        box->setText(QAccessible::Value, QStringLiteral("/elsewhere/other"));
        box->editableTextInterface()->insertText(0, QStringLiteral("x"));
        box->editableTextInterface()->deleteText(0, 3);
        if (box->state().readOnly)
            refused << QStringLiteral("read-only");
        accessible("OutputFile")
            ->editableTextInterface()
            ->replaceText(0, 3, QStringLiteral("/elsewhere/"));
        accessible("CommaDel")
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::toggleAction());
        accessible("CommaDel")
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        accessible("ApriCDinput")
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        if (QAccessible::queryAccessibleInterface(shown.window)->state().busy)
            refused << QStringLiteral("busy");
    };
    shown.services.chooseNext(QStringLiteral("/elsewhere/chosen"));

    QTest::mouseClick(shown.esecuzione(), Qt::LeftButton);

    QCOMPARE(refused, (QStringList{QStringLiteral("read-only"), QStringLiteral("busy")}));
    QTRY_VERIFY(shown.control<QRadioButton>("LarghFissa")->isChecked());
    QVERIFY(!comma->isChecked());
    QCOMPARE(shown.inputFile()->text(), input);
    QCOMPARE(shown.outputFile()->text(), output);
    QVERIFY(shown.services.log.filter(QStringLiteral("dialog ")).isEmpty());
    QVERIFY(shown.services.log.last().contains(QLatin1String("successfully")));
    QVERIFY(readAll(output).startsWith("win95/sounds                BEEP"));
    // And once it is over, a screen reader edits the names again.
    QAccessible::queryAccessibleInterface(shown.inputFile())
        ->setText(QAccessible::Value, QStringLiteral("/elsewhere/other"));
    QCOMPARE(shown.inputFile()->text(), QStringLiteral("/elsewhere/other"));
    QVERIFY(!QAccessible::queryAccessibleInterface(shown.window)->state().busy);
}

// A screen reader hears the status line's captions at a human pace: while a conversion goes on
// it sets a caption every few hundredths of a second, and the accessible name, whose every change
// a screen reader announces, follows at most once a second; a new phase (start, saving, end) is
// told at once.
void IndiceTest::statusLineAnnouncedAtAHumanPace() {
    QWidget window;
    auto* status = new StatusLabel(QStringLiteral("resting"), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QElapsedTimer clock;
    QList<QPair<qint64, QString>> heard;
    QTimer listener;
    connect(&listener, &QTimer::timeout, [&] {
        if (heard.isEmpty() || heard.last().second != status->accessibleName())
            heard.append({clock.elapsed(), status->accessibleName()});
    });
    int beat = 0;
    QTimer conversion;
    connect(&conversion, &QTimer::timeout,
            [&] { status->setCaption(QStringLiteral("converting %1").arg(++beat)); });
    clock.start();
    listener.start(5);
    status->setPhase(QStringLiteral("starting"));
    conversion.start(20);
    QTest::qWait(2500);
    conversion.stop();
    const qint64 savingAt = clock.elapsed();
    status->setPhase(QStringLiteral("saving"));
    QTest::qWait(300);
    const qint64 endAt = clock.elapsed();
    status->setPhase(QStringLiteral("resting"));
    QTest::qWait(50);
    listener.stop();

    QStringList said;
    for (const auto& [at, name] : heard)
        said << QStringLiteral("%1 %2").arg(at).arg(name);
    const QByteArray what = said.join(QLatin1Char('\n')).toLocal8Bit();
    QVERIFY2(heard.size() >= 5, what.constData());
    QCOMPARE(heard.first().second, QStringLiteral("starting"));
    QCOMPARE(heard.last().second, QStringLiteral("resting"));
    QVERIFY2(heard.last().first - endAt < 40, what.constData());
    const auto saving = std::find_if(heard.begin(), heard.end(), [](const auto& h) {
        return h.second == QLatin1String("saving");
    });
    QVERIFY2(saving != heard.end() && saving->first - savingAt < 40, what.constData());
    // Between the phases, at most one caption a second.
    int captions = 0;
    for (qsizetype i = 1; i < heard.size(); ++i) {
        if (!heard[i].second.startsWith(QLatin1String("converting")))
            continue;
        ++captions;
        QVERIFY2(heard[i].first - heard[i - 1].first >= 950, what.constData());
    }
    QVERIFY2(captions >= 2, what.constData());
}

void IndiceTest::stopsWhileTheReaderStalls_data() {
    QTest::addColumn<bool>("closeInstead"); // the window closed rather than Escape pressed
    QTest::newRow("escape") << false;
    QTest::newRow("close") << true;
}

// Converting into a FIFO whose reader has stopped reading, the conversion waits to write: Escape
// still stops it with the design's last box, and closing the window still closes it.
void IndiceTest::stopsWhileTheReaderStalls() {
    QFETCH(bool, closeInstead);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("index"));
    writeFile(input, bigIndex(20000)); // far more than a FIFO holds
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // Open, so that the converter takes the FIFO, and never read.
    const int readEnd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(readEnd != -1);
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    shown.inputFile()->setText(input);
    shown.outputFile()->setText(QFile::decodeName(fifo));
    // Once it has begun, the conversion fills the FIFO at once and waits.
    shown.services.whenLogged = [&](const QString& line) {
        if (line != QLatin1String("pointer 11"))
            return;
        QTimer::singleShot(200, shown.window, [&] {
            if (closeInstead)
                shown.window->close();
            else
                QTest::keyClick(shown.window, Qt::Key_Escape);
        });
    };
    // A conversion that does not stop would hang the suite: the FIFO is then read to its end, so
    // that the conversion ends, and the test fails.
    bool served = false;
    std::thread drain;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [&] {
        served = true;
        drain = std::thread([readEnd] {
            ::fcntl(readEnd, F_SETFL, 0);
            char buffer[65536];
            while (::read(readEnd, buffer, sizeof buffer) > 0) {
            }
        });
    });
    watchdog.start(30000);

    QTest::mouseClick(shown.esecuzione(), Qt::LeftButton);
    watchdog.stop();
    if (drain.joinable())
        drain.join();
    ::close(readEnd);

    QVERIFY2(!served, "the conversion went on waiting for the reader after it was stopped");
    // A FIFO is one of Qt's system entries.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("fifo"), QStringLiteral("index")}));
    if (closeInstead) {
        QTRY_VERIFY(shown.window.isNull()); // closed, and so deleted
        QVERIFY(shown.services.log.filter(QStringLiteral("box ")).isEmpty());
    } else {
        QVERIFY2(shown.services.log.last().contains(QLatin1String("Transformation aborted.")),
                 qPrintable(shown.services.log.join(QLatin1Char('\n'))));
        QVERIFY(shown.window->isVisible());
        QCOMPARE(shown.stato()->text(), kResting);
    }
}

void IndiceTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<int>("fontPixels");
    QTest::addColumn<bool>("bold");

    struct Row {
        const char* name;
        const char* kind;
        int left, top, width, height;
        int fontPixels; // at 12 twips to the pixel: 7.8 points are 13 pixels, 12 points 20
        bool bold;
    };
    const Row rows[] = {
        {"Label1", "QLabel", 0, 240, 1572, 300, 13, true},
        {"InputFile", "QLineEdit", 1680, 240, 3132, 300, 13, false},
        {"ApriCDinput", "QPushButton", 4920, 240, 300, 300, 13, false},
        {"Label2", "QLabel", 120, 840, 1452, 300, 13, true},
        {"OutputFile", "QLineEdit", 1680, 840, 3132, 300, 13, false},
        {"ApriCDoutput", "QPushButton", 4920, 840, 300, 300, 13, false},
        {"Formato", "QGroupBox", 120, 1360, 2292, 1296, 13, true},
        {"LarghFissa", "QRadioButton", 240, 1680, 1572, 372, 13, false},
        {"CommaDel", "QRadioButton", 240, 2040, 1932, 372, 13, false},
        {"Shape1", "QWidget", 2760, 1440, 2412, 1212, 13, false},
        {"Label3", "QLabel", 2880, 1560, 2172, 612, 20, true},
        {"Label4", "QLabel", 2880, 2280, 2172, 252, 13, false},
        {"Stato", "QLabel", 120, 3000, 5052, 372, 13, false},
        {"Esecuzione", "QPushButton", 120, 3600, 1332, 372, 13, false},
        {"Info", "QPushButton", 2040, 3600, 1212, 372, 13, false},
        {"Uscita", "QPushButton", 3840, 3600, 1332, 372, 13, false},
    };
    for (const Row& row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << QString::fromLatin1(row.kind)
                                << QRect(row.left, row.top, row.width, row.height) << row.fontPixels
                                << row.bold;
}

void IndiceTest::layout() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, twips);
    QFETCH(int, fontPixels);
    QFETCH(bool, bold);
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowExposed(shown.window));
    const auto pixels = [](int t) { return qRound(t / 12.0); };

    QCOMPARE(shown.window->size(), QSize(449, 345)); // the client area, 5388 x 4140 twips
    auto* control = shown.control<QWidget>(name.toLatin1().constData());
    QVERIFY(control->inherits(kind.toLatin1().constData()));
    // The option buttons are members of the "Output Format:" frame; every place is the
    // design's, in the window.
    const bool option = kind == QLatin1String("QRadioButton");
    QCOMPARE(control->parentWidget(),
             option ? shown.control<QWidget>("Formato") : shown.window.data());
    const QRect inWindow(control->parentWidget()->mapTo(shown.window, control->pos()),
                         control->size());
    QCOMPARE(inWindow, QRect(pixels(twips.left()), pixels(twips.top()), pixels(twips.width()),
                             pixels(twips.height())));
    // The size as drawn, not only as asked for: a bitmap face draws only the sizes it holds.
    const QFontInfo drawn(control->font());
    QCOMPARE(drawn.pixelSize(), fontPixels);
    QCOMPARE(control->font().bold(), bold);
    // The bitmap design face where it holds the size on this screen: fonts-wine's holds 13
    // pixels and no bold. Everything else is in the scalable face of the same metrics.
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("MS Sans Serif")) &&
        families.contains(QStringLiteral("Tahoma"))) {
        const bool bitmap = !bold && fontPixels == 13 && shown.window->devicePixelRatioF() == 1.0;
        QCOMPARE(drawn.family(),
                 bitmap ? QStringLiteral("MS Sans Serif") : QStringLiteral("Tahoma"));
    }
    // Every caption fits its control in the face drawn on this screen: nothing is cut off.
    QString caption;
    if (const auto* text = qobject_cast<QLabel*>(control))
        caption = text->text();
    else if (const auto* push = qobject_cast<QPushButton*>(control))
        caption = push->text().remove(QLatin1Char('&'));
    if (!caption.isEmpty())
        QVERIFY2(control->fontMetrics().horizontalAdvance(caption) <=
                     control->contentsRect().width(),
                 qPrintable(caption));
    // Nothing drawn in front of a control: the frame lies behind the option buttons, the
    // outline behind the labels it frames.
    if (name != QLatin1String("Formato") && name != QLatin1String("Shape1"))
        QCOMPARE(shown.window->childAt(inWindow.center()), control);
}

void IndiceTest::tabOrder() {
    ShownIndice shown;
    shown.inputFile()->setText(QStringLiteral("INDEX"));
    shown.outputFile()->setText(QStringLiteral("new.txt"));
    QVERIFY(QTest::qWaitForWindowActive(shown.window));
    // Enabled now, the Transform button is first in the order.
    shown.esecuzione()->setFocus();

    // Of the two option buttons only the selected one is a Tab stop.
    const QStringList order{"Esecuzione",  "Uscita",       "InputFile", "OutputFile",
                            "ApriCDinput", "ApriCDoutput", "Info",      "LarghFissa"};
    QStringList visited;
    for (qsizetype i = 0; i <= order.size(); ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, order + QStringList{"Esecuzione"});
}

void IndiceTest::statusNames_data() {
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("win95/sounds") << QStringLiteral("win95/sounds");
    QTest::newRow("utf8") << QByteArray("win95/s\xC3\xB6nds")
                          << QStringLiteral("win95/s") + QChar(0xF6) + QStringLiteral("nds");
    QTest::newRow("latin1") << QByteArray("win95/s\xF6nds")
                            << QStringLiteral("win95/s") + QChar(0xF6) + QStringLiteral("nds");
    // A lone continuation byte is not UTF-8: the whole name reads as Latin-1.
    QTest::newRow("utf8_then_stray_byte")
        << QByteArray("win95/\xC3\xB6\xA9")
        << QStringLiteral("win95/") + QChar(0xC3) + QChar(0xB6) + QChar(0xA9);
}

// The caption reads the name as its bytes were meant; the output keeps the bytes.
void IndiceTest::statusNames() {
    QFETCH(QByteArray, directory);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("index"));
    const QString output = dir.filePath(QStringLiteral("new.txt"));
    writeFile(input, directoryIndex(directory));
    ShownIndice window;
    window.inputFile()->setText(input);
    window.outputFile()->setText(output);

    QTest::mouseClick(window.esecuzione(), Qt::LeftButton);

    const QString caption =
        QStringLiteral("Converting directory: ") + shown + QStringLiteral("...");
    QVERIFY2(window.services.log.contains(paint(caption, "wait")),
             qPrintable(window.services.log.join(QLatin1Char('\n'))));
    QVERIFY(readAll(output).startsWith(directory.leftJustified(28) + kBeep));
}

// On a screen of twice the density the status text is twice as tall in device pixels: the
// bitmap face would stay 13 pixels tall there, its letters spread apart.
void IndiceTest::statusTextScales() {
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowExposed(shown.window));
    const qreal ratio = shown.window->devicePixelRatioF();
    // "[" and "]" reach from the top of the face to the bottom: at least 11 of its 13 pixels.
    const int height = inkHeight(shown.stato());
    QVERIFY2(height >= qRound(11 * ratio) && height <= qRound(14 * ratio),
             qPrintable(QStringLiteral("%1 device pixels tall at %2").arg(height).arg(ratio)));
}

void IndiceTest::frameAlongItsRectangle_data() {
    QTest::addColumn<QString>("style");
    QTest::newRow("fusion") << "Fusion";
    QTest::newRow("windows") << "Windows";
}

// The border of `Formato` runs along the left, right and bottom edges of its rectangle, its top
// edge through the middle of the caption, whatever the style would draw for a group box.
void IndiceTest::frameAlongItsRectangle() {
    QFETCH(QString, style);
    const std::unique_ptr<QStyle> widgetStyle(QStyleFactory::create(style));
    QVERIFY(widgetStyle);
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowExposed(shown.window));
    auto* frame = shown.control<QGroupBox>("Formato");
    frame->setStyle(widgetStyle.get());
    QCOMPARE(frame->geometry(), quillmere::ui::twipsRect(120, 1360, 2292, 1296));

    QImage image = frame->grab().toImage();
    image.setDevicePixelRatio(1);
    const qreal ratio = frame->devicePixelRatioF();
    const QRgb background = shown.window->palette().color(QPalette::Window).rgb();
    const auto drawn = [&](int x, int y) { return image.pixel(x, y) != background; };
    // The first row of the left edge: the top edge, at half the caption's height.
    int top = 0;
    while (top < image.height() && !drawn(0, top))
        ++top;
    const int captionHeight = QFontMetrics(frame->font()).height();
    QVERIFY2(top <= qCeil((captionHeight / 2 + 1) * ratio), qPrintable(QString::number(top)));
    const int bottom = image.height() - qCeil(2 * ratio);
    for (int y = top; y <= bottom; ++y)
        QVERIFY2(drawn(0, y), qPrintable(QStringLiteral("left edge missing at %1").arg(y)));
    for (int x = 0; x < image.width() - qCeil(2 * ratio); ++x)
        QVERIFY2(drawn(x, bottom), qPrintable(QStringLiteral("bottom edge missing at %1").arg(x)));
    // The caption lies across the top edge: ink above it and below it.
    bool inkAbove = false;
    bool inkBelow = false;
    for (int x = qRound(10 * ratio); x < image.width() / 2; ++x) {
        inkAbove |= qGray(image.pixel(x, top - qRound(2 * ratio))) < 96;
        inkBelow |= qGray(image.pixel(x, top + qRound(2 * ratio))) < 96;
    }
    QVERIFY(inkAbove);
    QVERIFY(inkBelow);
    frame->setStyle(nullptr);
}

void IndiceTest::namesFromTheCommandLine_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("focus");
    QTest::newRow("none") << ""
                          << ""
                          << "Uscita";
    // What the desktop's "Open with" runs: the output's name is what is left to type.
    QTest::newRow("input_only") << "INDEX"
                                << ""
                                << "OutputFile";
    QTest::newRow("both") << "INDEX"
                          << "new.txt"
                          << "Esecuzione";
}

// The window opens centred on its screen; on a screen smaller than itself, with its title bar and
// its top-left corner on the screen, so that it can be moved and its menu reached.
void IndiceTest::opensOnTheScreen() {
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowExposed(shown.window));
    const QRect screen = shown.window->screen()->availableGeometry();
    const QRect frame = shown.window->frameGeometry();
    QVERIFY2(frame.left() >= screen.left() && frame.top() >= screen.top(),
             qPrintable(QStringLiteral("frame at %1,%2 on a screen at %3,%4")
                            .arg(frame.left())
                            .arg(frame.top())
                            .arg(screen.left())
                            .arg(screen.top())));
    if (frame.width() <= screen.width())
        QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= 1);
}

// `quillmere INPUT OUTPUT` opens with both names filled in, so Transform is enabled and takes
// the focus, first in the tab order; Alt+T then converts.
void IndiceTest::namesFromTheCommandLine() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, focus);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inputPath = input.isEmpty() ? QString() : dir.filePath(input);
    const QString outputPath = output.isEmpty() ? QString() : dir.filePath(output);
    if (!inputPath.isEmpty())
        writeFile(inputPath, directoryIndex("win95/sounds"));
    ShownIndice shown([&](Indice& window) { window.setFileNames(inputPath, outputPath); });
    QVERIFY(QTest::qWaitForWindowActive(shown.window));

    QCOMPARE(shown.inputFile()->text(), inputPath);
    QCOMPARE(shown.outputFile()->text(), outputPath);
    QCOMPARE(shown.esecuzione()->isEnabled(), !output.isEmpty());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    if (output.isEmpty())
        return;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(!shown.services.log.isEmpty());
    QVERIFY2(
        shown.services.log.last().contains(QLatin1String("Transformation successfully completed.")),
        qPrintable(shown.services.log.join(QLatin1Char('\n'))));
    QVERIFY(readAll(outputPath).startsWith("win95/sounds"));
}

void IndiceTest::dropOnNameBox_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("urls"); // empty: plain text "INDEX"
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("local_file_on_input")
        << "InputFile" << QStringList{"file:///tmp/archive/INDEX"} << "/tmp/archive/INDEX";
    QTest::newRow("escaped_name_on_output")
        << "OutputFile" << QStringList{"file:///tmp/my%20index%C3%A8.txt"}
        << QStringLiteral("/tmp/my index\u00e8.txt");
    QTest::newRow("web_address_refused")
        << "InputFile" << QStringList{"https://example.org/INDEX"} << "";
    QTest::newRow("two_files_refused")
        << "InputFile" << QStringList{"file:///tmp/a", "file:///tmp/b"} << "";
    QTest::newRow("plain_text_refused") << "OutputFile" << QStringList() << "";
}

void IndiceTest::dropOnNameBox() {
    QFETCH(QString, box);
    QFETCH(QStringList, urls);
    QFETCH(QString, expected);
    ShownIndice shown;
    QVERIFY(QTest::qWaitForWindowExposed(shown.window));
    auto* target = shown.control<QLineEdit>(box.toLatin1().constData());
    auto* other = target == shown.inputFile() ? shown.outputFile() : shown.inputFile();
    other->setText(QStringLiteral("other"));
    target->setText(QStringLiteral("typed before"));

    QMimeData data;
    if (urls.isEmpty()) {
        data.setText(QStringLiteral("INDEX"));
    } else {
        QList<QUrl> list;
        for (const QString& url : urls)
            list << QUrl(url);
        data.setUrls(list);
    }
    const bool taken = dropOn(target, &data);

    QCOMPARE(taken, !expected.isEmpty());
    QCOMPARE(target->text(), expected.isEmpty() ? QStringLiteral("typed before") : expected);
    QCOMPARE(other->text(), QStringLiteral("other"));
    QVERIFY(shown.esecuzione()->isEnabled());
}

void IndiceTest::accessibleNames_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description"); // empty: not checked
    QTest::newRow("InputFile") << "InputFile"
                               << "Input File:"
                               << "";
    QTest::newRow("OutputFile") << "OutputFile"
                                << "Output File:"
                                << "";
    QTest::newRow("ApriCDinput") << "ApriCDinput"
                                 << "Choose the input file"
                                 << "";
    QTest::newRow("ApriCDoutput") << "ApriCDoutput"
                                  << "Choose the output file"
                                  << "";
    QTest::newRow("Esecuzione") << "Esecuzione"
                                << "Transform"
                                << "Starts the transformation";
}

void IndiceTest::accessibleNames() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);
    ShownIndice shown;
    QWidget* widget = shown.control<QWidget>(control.toLatin1().constData());

    QCOMPARE(accessibleText(widget, QAccessible::Name), name);
    if (!description.isEmpty())
        QCOMPARE(accessibleText(widget, QAccessible::Description), description);
    // The tooltip stays as designed.
    if (control == QLatin1String("Esecuzione"))
        QCOMPARE(widget->toolTip(), QStringLiteral("Inizia la trasformazione"));
}

QTEST_MAIN(IndiceTest)
#include "IndiceTest.moc"
