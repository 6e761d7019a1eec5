#include "FormInfo.h"

#include "TopLevel.h"
#include "Twips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QWindow>
#include <QtMath>

#if QT_CONFIG(xcb)
#include <cstdlib>
#include <xcb/xcb.h>
#endif

#include "resources/forminfo.xpm"

namespace quillmere::ui {

namespace {

// A read-only text box that gives a copied selection back with the CR LF line ends of the
// information text: the document itself only knows paragraphs.
class InfoTextBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override {
        QString text = textCursor().selection().toPlainText();
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        auto* data = new QMimeData;
        data->setText(text);
        return data;
    }
};

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, const QRect& rect,
                  const QColor& colour) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    keepTextColour(*label, colour);
    return label;
}

#if QT_CONFIG(xcb)
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}
#endif

// Keeps the window out of the task bar without making it a tool window: Qt::Tool would also stop
// it from counting as a window of the program, so the program would quit with the main window.
// Qt merges a _NET_WM_STATE already present on an unmapped window into the one it writes when it
// maps the window, so this has to run after the native window exists and before it is mapped.
void skipTaskBar([[maybe_unused]] QWidget* window) {
#if QT_CONFIG(xcb)
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_APPEND,
                        static_cast<xcb_window_t>(window->winId()), state, XCB_ATOM_ATOM, 32, 1,
                        &skip);
    xcb_flush(connection);
#endif
}

QPointer<FormInfo> theFormInfo;

// The picture drawn for `ratio` device pixels to the pixel: the design's own bitmap at 1x, and
// on denser screens a drawing made for 2x or 3x, brought down to the size needed where the
// ratio lies between; never an enlarged bitmap.
QPixmap pictureFor(qreal ratio) {
    const QPixmap design(forminfo_xpm);
    if (ratio <= 1.0)
        return design;
    const int drawnFor = qMin(qCeil(ratio), 3);
    QPixmap dense(QStringLiteral(":/quillmere/forminfo@%1x.png").arg(drawnFor));
    const QSize needed(qRound(design.width() * ratio), qRound(design.height() * ratio));
    if (dense.size() != needed)
        dense = dense.scaled(needed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    dense.setDevicePixelRatio(ratio);
    return dense;
}

} // namespace

FormInfo::FormInfo() {
    setObjectName(QStringLiteral("FormInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A plain top-level window, so it counts for the program's lifetime, with a fixed size and
    // only the close button and system menu.
    setWindowFlags(kFixedWindowFlags);
    setWindowTitle(QStringLiteral("Informations"));
    setWindowIcon(programIcon());
    setDesignSize(*this, QSize(px(5052), px(4764)));

    // Created in tab order: the focus chain follows creation.
    m_infoText = new InfoTextBox(this);
    m_infoText->setObjectName(QStringLiteral("InfoText"));
    m_infoText->setAccessibleName(QStringLiteral("Information text"));
    m_infoText->setGeometry(twipsRect(240, 1800, 4572, 2412));
    m_infoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_infoText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_infoText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_infoText->setReadOnly(true);
    // Read-only alone leaves only the mouse to select with; a text box the user can tab into
    // also needs its caret and the keyboard to move and select.
    m_infoText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_infoText->setPlainText(
        QString::fromLatin1(kInformationText).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    m_infoText->moveCursor(QTextCursor::Start);

    // The design's text, as in the main window's caption; --version tells the release.
    m_label1 = makeLabel(this, "Label1", QStringLiteral("Quillmere v 1.5"),
                         twipsRect(1560, 120, 3252, 612), QColor(0, 0, 255));
    m_label2 = makeLabel(this, "Label2", QStringLiteral("by the Quillmere authors"),
                         twipsRect(1560, 840, 3252, 252), QColor(0, 0, 128));
    m_label3 = makeLabel(this, "Label3", QStringLiteral("email: quillmere@example.org"),
                         twipsRect(1560, 1200, 3252, 252), QColor(0, 0, 0));

    m_picture1 = new QLabel(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    // The program's emblem: a screen reader names it rather than pass over an unnamed picture.
    m_picture1->setAccessibleName(QStringLiteral("Quillmere emblem: a quill pen on an index"));
    m_picture1->setGeometry(twipsRect(240, 120, 960, 1332));

    m_command1 = new QPushButton(QStringLiteral("&Close"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(twipsRect(2040, 4320, 1092, 372));
    // Outside a dialog a Qt push button ignores Enter; here Enter on the focused button closes
    // the window, as it clicks a focused button of the main window.
    m_command1->setAutoDefault(true);
    connect(m_command1, &QPushButton::clicked, this, &FormInfo::Command1_Click);

    m_infoText->setFocus();

    applyFonts();
    keepLightFace(*this);
    setAccessibleRole(*this, QAccessible::Dialog);
    centreOnScreen(*this);
}

void FormInfo::applyFonts() {
    const qreal ratio = devicePixelRatioF();
    m_picture1->setPixmap(pictureFor(ratio));
    setFont(designFont(9.6, false, ratio));
    m_label1->setFont(designFont(12, true, ratio));
    m_label2->setFont(designFont(9.6, true, ratio));
    m_label3->setFont(designFont(kWindowPoints, false, ratio));
    m_command1->setFont(designFont(kWindowPoints, false, ratio));
}

void FormInfo::showEvent(QShowEvent* event) {
    // The native window exists here but is not mapped yet.
    if (!event->spontaneous())
        skipTaskBar(this);
    followScreen(*this, &FormInfo::applyFonts);
    QWidget::showEvent(event);
}

void FormInfo::resizeEvent(QResizeEvent* event) {
    keepDesignCentred(*this);
    QWidget::resizeEvent(event);
}

void FormInfo::keyPressEvent(QKeyEvent* event) {
    // Announced as a dialog, the window answers Escape as a dialog does. Its controls leave the
    // key to it: the text box is read-only and the button is not being pressed.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FormInfo::Command1_Click() {
    close();
}

void showFormInfo() {
    if (!theFormInfo)
        theFormInfo = new FormInfo;
    theFormInfo->show();
    theFormInfo->raise();
    theFormInfo->activateWindow();
}

} // namespace quillmere::ui
