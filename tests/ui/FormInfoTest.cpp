// The information window driven as a user would: its text, its layout, one window at a time,
// closing and reopening, and the program's lifetime when it outlives the main window.
#include "FormInfo.h"

#include "Indice.h"
#include "Twips.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <xcb/xcb.h>

using quillmere::ui::FormInfo;
using quillmere::ui::kInformationText;
using quillmere::ui::showFormInfo;

namespace {

// The 22 lines the window must hold, each to be ended by CR LF.
const char* const kLines[] = {
    "The program reads a standard Winsite index, ",
    "which could be:",
    "- The complete INDEX (win95/INDEX)",
    "- A directory index (ex. win95/sounds/index)",
    "- The Last100Uploads file <new feauture!>",
    "and produces a new index. It can also convert a ",
    "Win3 or NT index. ",
    "You can choose from two output styles:",
    "1) Fixed Width, with fields aligned in columns, ",
    "separated by spaces",
    "2) Comma Delimited, with fields separated by ",
    "commas.",
    "",
    "NOTE: Quillmere cannot  read Unix files, ",
    "INDEX must be converted to Ms-dos format, ",
    "before proceeding. You can do this by opening ",
    "the file with Internet Explorer and saving it as ",
    "another file.",
    "",
    "See readme.txt for more informations. Send bug ",
    "reports, suggestions and donations to the above ",
    "address.",
};
// Counted from the array, so the loops below follow when a line is added or removed. The row
// numbers in copySelection_data index the same array by hand and have to be moved with it.
constexpr int kLineCount = sizeof(kLines) / sizeof(kLines[0]);

// Lines [first, first + count) with their CR LF ends.
QByteArray linesWithCrLf(int first, int count) {
    // There is no bounds check: first + count must not pass kLineCount. An empty entry still gives
    // its line end, so linesWithCrLf(12, 1) is just "\r\n".
    QByteArray text;
    for (int i = first; i < first + count; ++i)
        text += QByteArray(kLines[i]) + "\r\n";
    return text;
}

// Asks the application instead of keeping pointers, so a window that a failed test left behind is
// found too. A window that is closed but not yet deleted still counts, which is why callers wait
// for the list to become empty.
QList<FormInfo*> infoWindows() {
    QList<FormInfo*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* info = qobject_cast<FormInfo*>(widget))
            windows << info;
    return windows;
}

// What the Informations button does, returning the window it shows.
FormInfo* clickInformations() {
    // Null stands both for no window and for more than one, so a QVERIFY on the result also checks
    // that exactly one exists.
    showFormInfo();
    const QList<FormInfo*> windows = infoWindows();
    return windows.size() == 1 ? windows.front() : nullptr;
}

// Found by object name, so the name InfoText is part of what these tests rely on. The result is
// null when the window has no such child.
QPlainTextEdit* infoText(FormInfo* info) {
    return info->findChild<QPlainTextEdit*>(QStringLiteral("InfoText"));
}

// Plain Xvfb has no window manager to activate windows.
bool activate(QWidget* window) {
    // The window has to be on the screen before it can be made active, so exposure is waited for
    // first. The request is then made explicitly, because the keyboard tests need the focus even
    // where nothing else hands it out.
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The _NET_WM_STATE atoms of a mapped window, by name.
QStringList netWmState(QWidget* window) {
    // Null when Qt does not run on X11; the list is then empty, which the caller cannot tell from
    // a window without states.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return {};
    xcb_connection_t* connection = x11->connection();
    const char name[] = "_NET_WM_STATE";
    // The 1 asks only for an atom that already exists, so the test does not create the name
    // itself. X11 takes counted strings: sizeof(name) is 14 with the closing null, and 13
    // characters are sent.
    xcb_intern_atom_reply_t* atomReply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr);
    if (!atomReply)
        return {};
    // Copied out before the reply is freed. Replies from xcb are allocated with malloc and belong
    // to the caller.
    const xcb_atom_t state = atomReply->atom;
    std::free(atomReply);

    QStringList names;
    // The 0 after the connection leaves the property in place instead of deleting it on reading.
    // The last two numbers are offset and length in units of 32 bits, so up to 64 atoms are read.
    // A window without the property gives a reply of length zero, and so an empty list.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()), state,
                         XCB_ATOM_ATOM, 0, 64),
        nullptr);
    if (!reply)
        return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The length comes in bytes and an atom takes four, so 8 bytes are two states.
    const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) {
        xcb_get_atom_name_reply_t* nameReply =
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atoms[i]), nullptr);
        if (!nameReply)
            continue;
        // The name in the reply has no closing null, so its length must be passed along. QString
        // makes its own copy, which allows the reply to be freed right after.
        names << QString::fromLatin1(xcb_get_atom_name_name(nameReply),
                                     xcb_get_atom_name_name_length(nameReply));
        std::free(nameReply);
    }
    std::free(reply);
    return names;
}

} // namespace

// Qt Test runs each slot with cleanup after it, and a slot whose name ends in _data supplies the
// rows for the slot of the same name without that ending. The tests open the window through
// showFormInfo and share no members, so what one could pass to the next is limited to open windows
// and the clipboard.
class FormInfoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void informationText();
    void informationLinesFit();
    void copyAll();
    void selectWithKeyboard();
    void copySelection_data();
    void copySelection();
    void readOnly_data();
    void readOnly();

    void window();
    void layout_data();
    void layout();
    void tabOrder();

    void oneWindowForTwoClicks();
    void closeUnloads_data();
    void closeUnloads();
    void reopenGivesInitialState();

    void lifetime_data();
    void lifetime();
};

void FormInfoTest::initTestCase() {
    // The window state is read over xcb, so another platform would make that check meaningless. A
    // failure here keeps Qt Test from running the test functions at all.
    QVERIFY(QGuiApplication::platformName() == QLatin1String("xcb"));
}

void FormInfoTest::cleanup() {
    // The list is a copy, so closing windows does not disturb the loop. This also runs after a
    // test that failed halfway, and keeps its window from reaching the next one.
    for (FormInfo* info : infoWindows())
        info->close();
    // Polls while events are processed, since a closed window may be deleted only once the event
    // loop turns.
    QTRY_VERIFY(infoWindows().isEmpty());
}

void FormInfoTest::informationText() {
    // Byte for byte, line ends included; the checks on the box below see the text only after the
    // document has turned each CR LF into a single line break.
    QCOMPARE(QByteArray(kInformationText), linesWithCrLf(0, kLineCount));

    // The box shows every line, and after the last line end an empty line for the caret.
    FormInfo* info = clickInformations();
    QVERIFY(info);
    QPlainTextEdit* box = infoText(info);
    QVERIFY(box);
    QStringList shown = box->toPlainText().split(QLatin1Char('\n'));
    // The text ends with a line end, so splitting gives one part more than there are lines: 22
    // lines and an empty string make 23. The empty one is taken off before the lines are compared.
    QCOMPARE(shown.size(), kLineCount + 1);
    QCOMPARE(shown.takeLast(), QString());
    for (int i = 0; i < kLineCount; ++i)
        QCOMPARE(shown[i], QString::fromLatin1(kLines[i]));
}

// Each line of the information text fits the width of the box: none wraps, on any screen.
void FormInfoTest::informationLinesFit() {
    FormInfo* info = clickInformations();
    QVERIFY(info);
    QVERIFY(QTest::qWaitForWindowExposed(info));
    QPlainTextEdit* box = infoText(info);
    const QFontMetricsF metrics(box->font());
    const qreal margin = box->document()->documentMargin();
    // The viewport leaves out the scroll bar, and the document keeps its margin on both sides, so
    // this is the width left for words.
    const qreal room = box->viewport()->width() - 2 * margin;

    QTextBlock block = box->document()->begin();
    // Blocks and kLines advance together; a document with too few blocks stops at the validity
    // check instead of reading a layout that is not there.
    for (int i = 0; i < kLineCount; ++i, block = block.next()) {
        QVERIFY(block.isValid());
        // A space at the end of a line never wraps it; the words must fit.
        const QString words = QString::fromLatin1(kLines[i]).trimmed();
        QVERIFY2(metrics.horizontalAdvance(words) <= room,
                 qPrintable(QStringLiteral("line %1 needs %2 of %3 pixels")
                                .arg(i + 1)
                                .arg(metrics.horizontalAdvance(words))
                                .arg(room)));
        // The widths above are computed from font metrics; this asks the layout itself, which
        // would show a wrap the sum did not predict.
        QCOMPARE(block.layout()->lineCount(), 1);
    }
}

void FormInfoTest::copyAll() {
    FormInfo* info = clickInformations();
    QVERIFY(info);
    QVERIFY(activate(info));
    QPlainTextEdit* box = infoText(info);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    // Emptied first, so text left by an earlier test cannot pass for a successful copy.
    QApplication::clipboard()->clear();

    QTest::keySequence(box, QKeySequence::SelectAll);
    QTest::keySequence(box, QKeySequence::Copy);
    // The box holds plain line breaks, yet the clipboard must carry CR LF. The comparison is
    // retried because the clipboard on X11 is served through events.
    QTRY_COMPARE(QApplication::clipboard()->text().toLatin1(), QByteArray(kInformationText));
}

void FormInfoTest::selectWithKeyboard() {
    FormInfo* info = clickInformations();
    QVERIFY(info);
    QVERIFY(activate(info));
    QPlainTextEdit* box = infoText(info);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    QApplication::clipboard()->clear();

    // Right and then Home bring the caret back to the start of the first line by keys alone. Each
    // Ctrl+Shift+Right then adds a word with the space after it: "The ", then "The program ".
    QTest::keyClick(box, Qt::Key_Right);
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(box, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keySequence(box, QKeySequence::Copy);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("The program "));
}

void FormInfoTest::copySelection_data() {
    QTest::addColumn<int>("firstLine");
    QTest::addColumn<int>("lineCount");
    QTest::newRow("firstLine") << 0 << 1;
    QTest::newRow("twoSpacesAndTrailingSpace") << 13 << 2;
    // The selection holds nothing but a line end, so "\r\n" alone is expected.
    QTest::newRow("emptyLine") << 12 << 1;
    // 19 + 3 = 22, the number of lines, so the selection runs to the very end of the text.
    QTest::newRow("lastLines") << 19 << 3;
}

void FormInfoTest::copySelection() {
    QFETCH(int, firstLine);
    QFETCH(int, lineCount);
    FormInfo* info = clickInformations();
    QVERIFY(info);
    QPlainTextEdit* box = infoText(info);
    QTextCursor cursor(box->document()->findBlockByNumber(firstLine));
    // From the start of the first line to the start of the block after the last one, so the final
    // line end is selected too. For the row lastLines that target is block 22, the empty one after
    // the last line end; without it the move would fall short.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, lineCount);
    box->setTextCursor(cursor);
    QApplication::clipboard()->clear();

    // Called directly and not by key, so the window needs no focus and is not activated here.
    box->copy();
    QTRY_COMPARE(QApplication::clipboard()->text().toLatin1(), linesWithCrLf(firstLine, lineCount));
}

void FormInfoTest::readOnly_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("typing") << QKeySequence(Qt::Key_X);
    QTest::newRow("space") << QKeySequence(Qt::Key_Space);
    QTest::newRow("enter") << QKeySequence(Qt::Key_Return);
    QTest::newRow("backspace") << QKeySequence(Qt::Key_Backspace);
    QTest::newRow("delete") << QKeySequence(Qt::Key_Delete);
    QTest::newRow("cut") << QKeySequence(QKeySequence::Cut);
    QTest::newRow("paste") << QKeySequence(QKeySequence::Paste);
    QTest::newRow("undo") << QKeySequence(QKeySequence::Undo);
}

void FormInfoTest::readOnly() {
    QFETCH(QKeySequence, keys);
    FormInfo* info = clickInformations();
    QVERIFY(info);
    QVERIFY(activate(info));
    QPlainTextEdit* box = infoText(info);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    const QString before = box->toPlainText();
    // Gives the paste row something to insert; with an empty clipboard the row would pass even in
    // an editable box.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    // With everything selected, any edit that got through would replace the whole text.
    QTest::keySequence(box, QKeySequence::SelectAll);
    QTest::keySequence(box, keys);
    QCOMPARE(box->toPlainText(), before);
    // Also catches an edit that happens to leave the same text behind.
    QVERIFY(!box->document()->isModified());
    // The keys must not close the window either, such as Return reaching the Close button from the
    // text.
    QVERIFY(info->isVisible());
}

void FormInfoTest::window() {
    FormInfo* info = clickInformations();
    QVERIFY(info);
    QVERIFY(QTest::qWaitForWindowExposed(info));

    QCOMPARE(info->windowTitle(), QStringLiteral("Informations"));
    // Without a parent the window is not destroyed along with the main window, which the lifetime
    // test depends on.
    QCOMPARE(info->parentWidget(), nullptr);
    QVERIFY(!info->isModal());
    QCOMPARE(info->windowType(), Qt::Window);

    const Qt::WindowFlags flags = info->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    // Client area 5052 x 4764 twips at 12 twips to the pixel, and it cannot be resized.
    QCOMPARE(info->size(), QSize(421, 397));
    // 5052 / 12 = 421 and 4764 / 12 = 397. Equal minimum and maximum sizes are what hold the
    // window at that size.
    QCOMPARE(info->minimumSize(), info->size());
    QCOMPARE(info->maximumSize(), info->size());

    const QPoint screenCentre = info->screen()->availableGeometry().center();
    // The centre of a rectangle is rounded to whole pixels, so a difference of one pixel in each
    // direction is allowed.
    QVERIFY2((info->geometry().center() - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window at %1,%2 size %3x%4")
                            .arg(info->x())
                            .arg(info->y())
                            .arg(info->width())
                            .arg(info->height())));

    // Read back from the X server, so it shows what the window manager sees and not merely what
    // was asked of Qt.
    QVERIFY2(netWmState(info).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")),
             qPrintable(netWmState(info).join(QLatin1Char(' '))));

    // The program's icon, sharp from the smallest menu to the largest task bar.
    const QList<QSize> sizes = info->windowIcon().availableSizes();
    for (const int size : {16, 32, 48, 256})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));

    // Asked through the accessibility interface, the way a screen reader gets the name of the box.
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(infoText(info));
    QVERIFY(text);
    QCOMPARE(text->text(QAccessible::Name), QStringLiteral("Information text"));

    // The design face where it can draw the size, as on the main window.
    QCOMPARE(info->font().family(), quillmere::ui::designFont(9.6).family());
    QCOMPARE(info->font().pixelSize(), 16); // 9.6 points
    QVERIFY(!info->font().bold());
}

void FormInfoTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("text");

    // An invalid colour marks rows whose colour is not compared. An empty text on a label row
    // means only that some text must be there.
    const QColor none;
    QTest::newRow("Picture1") << "Picture1" << QRect(240, 120, 960, 1332) << 9.6 << false << none
                              << QString();
    QTest::newRow("Label1") << "Label1" << QRect(1560, 120, 3252, 612) << 12.0 << true
                            << QColor(0, 0, 255) << "Quillmere v 1.5";
    QTest::newRow("Label2") << "Label2" << QRect(1560, 840, 3252, 252) << 9.6 << true
                            << QColor(0, 0, 128) << QString();
    QTest::newRow("Label3") << "Label3" << QRect(1560, 1200, 3252, 252) << 7.8 << false
                            << QColor(0, 0, 0) << QString();
    QTest::newRow("InfoText") << "InfoText" << QRect(240, 1800, 4572, 2412) << 9.6 << false << none
                              << QString();
    // The ampersand makes C the access key, which the accessKey row of closeUnloads presses with
    // Alt.
    QTest::newRow("Command1") << "Command1" << QRect(2040, 4320, 1092, 372) << 7.8 << false << none
                              << "&Close";
}

void FormInfoTest::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(QColor, colour);
    QFETCH(QString, text);

    FormInfo* info = clickInformations();
    QVERIFY(info);
    QVERIFY(QTest::qWaitForWindowExposed(info));
    auto* control = info->findChild<QWidget*>(name);
    QVERIFY(control);
    // Geometry is relative to the parent, so the positions below mean the design's only for direct
    // children of the window.
    QCOMPARE(control->parentWidget(), info);

    // For Command1, 2040, 4320, 1092 and 372 twips become 170, 360, 91 and 31 pixels.
    const auto scaled = [](int t) { return qRound(t / 12.0); };
    QCOMPARE(control->geometry(), QRect(scaled(twips.x()), scaled(twips.y()), scaled(twips.width()),
                                        scaled(twips.height())));
    QCOMPARE(control->font().family(), quillmere::ui::designFont(points, bold).family());
    // A point is 20 twips: 7.8 points are 156 twips, and 156 / 12 = 13 pixels. Rounding removes
    // what floating point leaves over.
    QCOMPARE(control->font().pixelSize(), qRound(points * 20 / 12));
    QCOMPARE(control->font().bold(), bold);

    // Picture1 is a QLabel as well, so the name is tested too; it has no caption to check.
    if (auto* label = qobject_cast<QLabel*>(control); label && name.startsWith("Label")) {
        QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignTop);
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
        if (!text.isEmpty())
            QCOMPARE(label->text(), text);
        QVERIFY(!label->text().isEmpty());
        // The caption fits its box: nothing is cut off.
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                 qPrintable(label->text()));
        // The caption must also fit on a single line, which the height alone does not tell.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    }
    if (name == QLatin1String("Label3"))
        QVERIFY(qobject_cast<QLabel*>(control)->text().startsWith(QLatin1String("email: ")));
    if (name == QLatin1String("Picture1")) {
        auto* picture = qobject_cast<QLabel*>(control);
        QVERIFY(picture);
        const QPixmap pixmap = picture->pixmap();
        // At a ratio of 1.5 the pixmap has 120 x 167 device pixels, 166.5 being rounded up;
        // divided by the ratio that is 80 x 111.3, and toSize gives 80 x 111 again.
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(80, 111));
        QCOMPARE(pixmap.devicePixelRatio(), control->devicePixelRatioF());
        // Drawn for the screen's density, with as many pixels as the screen shows there: at 1x
        // the design's bitmap, elsewhere never that bitmap enlarged.
        QCOMPARE(pixmap.size(), (QSizeF(80, 111) * control->devicePixelRatioF()).toSize());
        QCOMPARE(picture->frameShape(), QFrame::NoFrame);
    }
    if (auto* box = qobject_cast<QPlainTextEdit*>(control)) {
        QVERIFY(box->isReadOnly());
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Wrapping is on and there is no horizontal scroll bar, so a line too wide would break in
        // two; informationLinesFit checks that none does.
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // The text is longer than the box, so there is something to scroll.
        QVERIFY(box->verticalScrollBar()->maximum() > 0);
    }
    if (auto* button = qobject_cast<QPushButton*>(control))
        QCOMPARE(button->text(), text);
}

void FormInfoTest::tabOrder() {
    FormInfo* info = clickInformations();
    QVERIFY(info);
    QVERIFY(activate(info));
    QWidget* box = infoText(info);
    auto* close = info->findChild<QPushButton*>(QStringLiteral("Command1"));
    QVERIFY(close);

    // The design's order, focusable or not.
    const QStringList order = {"InfoText", "Label1", "Label2", "Label3", "Picture1", "Command1"};
    QStringList chain;
    // The focus chain is a ring that also holds inner widgets such as the viewport and scroll
    // bars, so only the named controls are collected, starting from the text box.
    for (QWidget* w = box; chain.size() < order.size(); w = w->nextInFocusChain()) {
        if (order.contains(w->objectName()))
            chain << w->objectName();
        // Back at the start: a control missing from the ring would otherwise keep the loop going
        // for ever. The comparison below then shows which one was not found.
        if (w->nextInFocusChain() == box)
            break;
    }
    QCOMPARE(chain, order);

    // Only the text and the button take the focus.
    QTRY_COMPARE(QApplication::focusWidget(), box);
    // Tab must leave the box and not be taken as text. Keys go to whichever widget has the focus,
    // so each step starts from where the last one really ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), close);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    // Shift+Tab arrives as the key Backtab. Going back from the first stop leads round to the
    // last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), close);
}

void FormInfoTest::oneWindowForTwoClicks() {
    FormInfo* first = clickInformations();
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    QScrollBar* scroll = infoText(first)->verticalScrollBar();
    // Moved away from the start, so a window that was rebuilt or reset by the second click would
    // show at the top again.
    scroll->setValue(scroll->maximum());

    FormInfo* second = clickInformations();
    QCOMPARE(second, first);
    QCOMPARE(infoWindows().size(), 1);
    QVERIFY(first->isVisible());
    // Shown again as it was.
    QCOMPARE(scroll->value(), scroll->maximum());
}

void FormInfoTest::closeUnloads_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("closeButton") << "closeButton";
    QTest::newRow("accessKey") << "accessKey";
    QTest::newRow("titleBar") << "titleBar";
    // Tab from the text to the Close button, then a key on it.
    QTest::newRow("tabThenReturn") << "tabThenReturn";
    // The keypad's key has a code of its own in Qt, so handling Return does not cover it.
    QTest::newRow("tabThenKeypadEnter") << "tabThenKeypadEnter";
    QTest::newRow("tabThenSpace") << "tabThenSpace";
    // Escape, as a dialog takes it, wherever the focus is.
    QTest::newRow("escapeInText") << "escapeInText";
    QTest::newRow("tabThenEscape") << "tabThenEscape";
}

void FormInfoTest::closeUnloads() {
    QFETCH(QString, how);
    // Turns null when the window is destroyed, which tells a real unload from a window that was
    // only hidden.
    QPointer<FormInfo> info = clickInformations();
    QVERIFY(info);
    QVERIFY(activate(info));

    if (how == QLatin1String("closeButton"))
        QTest::mouseClick(info->findChild<QPushButton*>(QStringLiteral("Command1")),
                          Qt::LeftButton);
    else if (how == QLatin1String("accessKey"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    else if (how == QLatin1String("titleBar"))
        info->windowHandle()->close();
    else if (how == QLatin1String("escapeInText")) {
        QTRY_COMPARE(QApplication::focusWidget(), infoText(info));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        // The rows that begin with Tab share this path, and the focus is checked on the button
        // before the key is sent. The last else takes tabThenSpace, and would also take a new row
        // whose name is not tested above it.
        QTRY_COMPARE(QApplication::focusWidget(), infoText(info));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));
        if (how == QLatin1String("tabThenReturn"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else if (how == QLatin1String("tabThenKeypadEnter"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == QLatin1String("tabThenEscape"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    }

    // Retried, because the deletion may be left to the event loop.
    QTRY_VERIFY(info.isNull());
    QVERIFY(infoWindows().isEmpty());
}

void FormInfoTest::reopenGivesInitialState() {
    QPointer<FormInfo> first = clickInformations();
    QVERIFY(first);
    QVERIFY(activate(first));
    QPlainTextEdit* box = infoText(first);
    // Caret, scroll position and focus are all moved from where they began, so anything carried
    // over to the next window shows in the checks at the end.
    box->moveCursor(QTextCursor::End);
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
    first->findChild<QPushButton*>(QStringLiteral("Command1"))->setFocus();
    QTest::mouseClick(first->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    // The old window has to be gone first, or clickInformations could return it or find two.
    QTRY_VERIFY(first.isNull());

    FormInfo* again = clickInformations();
    QVERIFY(again);
    QVERIFY(activate(again));
    // The earlier pointer died with the first window, so the box is looked up again.
    box = infoText(again);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    QCOMPARE(box->verticalScrollBar()->value(), 0);
    QCOMPARE(box->textCursor().position(), 0);
    QVERIFY(!box->textCursor().hasSelection());
}

void FormInfoTest::lifetime_data() {
    QTest::addColumn<bool>("mainWindowFirst");
    QTest::newRow("mainWindowClosedFirst") << true;
    QTest::newRow("infoWindowClosedFirst") << false;
}

// Runs the application's own event loop, as the program does, so that closing the last window
// really ends it.
void FormInfoTest::lifetime() {
    QFETCH(bool, mainWindowFirst);
    // The expected end of the event loop rests on this setting; without it exec would run until
    // the watchdog.
    QVERIFY(QApplication::quitOnLastWindowClosed());

    // The program's start: the main window, which deletes itself when it is closed.
    auto* mainWindow = new quillmere::ui::Indice;
    mainWindow->show();
    QPointer<QWidget> main = mainWindow;
    QVERIFY(activate(main));
    QTest::mouseClick(main->findChild<QPushButton*>(QStringLiteral("Info")), Qt::LeftButton);
    QCOMPARE(infoWindows().size(), 1);
    QPointer<QWidget> info = infoWindows().front();
    QVERIFY(QTest::qWaitForWindowExposed(info));

    QPointer<QWidget> first = mainWindowFirst ? main : info;
    QPointer<QWidget> second = mainWindowFirst ? info : main;
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    // Stays -1 if the first step never runs, so that case cannot be mistaken for a count of 0.
    int endsAfterFirst = -1;
    bool secondStillOpen = false;
    bool secondClosed = false;

    // Queued now and run once exec has started. Capturing by reference works because exec does not
    // return to this function's end until the loop is over, so the locals are still alive.
    QTimer::singleShot(0, qApp, [&] {
        first->close();
        endsAfterFirst = int(lastWindowClosed.count());
        // Queued again instead of closing at once, so the loop gets a turn between the two. If
        // closing the first window ended the program, this step would not run and secondClosed
        // would stay false.
        QTimer::singleShot(0, qApp, [&] {
            secondStillOpen = second && second->isVisible();
            secondClosed = true;
            second->close();
        });
    });
    // Only against a hang: fails the test instead of waiting for the test runner's timeout.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Exit code 2 differs from the 0 of a normal end, so the comparison after exec reports the
    // hang.
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    watchdog.start(60000);

    const int exitCode = QApplication::exec();
    QCOMPARE(exitCode, 0);
    QCOMPARE(endsAfterFirst, 0);
    QVERIFY(secondStillOpen);
    QVERIFY(secondClosed);
    // Exactly one signal over the whole run; with endsAfterFirst at 0 it must have come from the
    // second close.
    QCOMPARE(lastWindowClosed.count(), 1);
    QTRY_VERIFY(main.isNull() && info.isNull());
}

// The class is declared in a .cpp file, so the moc output has to be included after it for its
// slots and meta-object to exist.
QTEST_MAIN(FormInfoTest)
#include "FormInfoTest.moc"
