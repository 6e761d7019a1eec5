#include "Controls.h"

#include "TopLevel.h"
#include "Twips.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QRadioButton>
#include <QUrl>
#include <QtMath>
#include <optional>

namespace quillmere::ui {

namespace {

const char* const kHoldsControlsProperty = "quillmereHoldsControls";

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
std::optional<QString> acceptAsCopy(QDropEvent* event, bool held) {
    std::optional<QString> file = droppedFile(event->mimeData());
    if (held || !file || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return std::nullopt;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return file;
}

// A name box as assistive technology reaches it: its text read and edited as Qt's own line edit
// allows, but no edit while the box is held. Qt's own sets the text whatever the box's state,
// which let a screen reader change the names under a running conversion.
class AccessibleFileNameBox : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
public:
    explicit AccessibleFileNameBox(FileNameBox* box)
        : QAccessibleWidget(box, QAccessible::EditableText), m_box(box) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.readOnly = m_box->held();
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return m_box->text();
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        if (!m_box->held())
            m_box->setText(text);
    }

    // Reading.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && m_box->hasSelectedText()) {
            *start = m_box->selectionStart();
            *end = *start + int(m_box->selectedText().size());
        }
    }
    int selectionCount() const override { return m_box->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { m_box->deselect(); }
    void setSelection(int, int start, int end) override { m_box->setSelection(start, end - start); }
    int cursorPosition() const override { return m_box->cursorPosition(); }
    void setCursorPosition(int position) override { m_box->setCursorPosition(position); }
    QString text(int start, int end) const override {
        return m_box->text().mid(start, end - start);
    }
    int characterCount() const override { return int(m_box->text().size()); }
    QRect characterRect(int offset) const override {
        // From the text's start as the box shows it, in screen coordinates.
        const QString text = m_box->text();
        const QFontMetrics metrics(m_box->font());
        const QRect inside = m_box->contentsRect();
        const int x = metrics.horizontalAdvance(text.left(offset));
        const int width = offset < text.size() ? metrics.horizontalAdvance(text.at(offset)) : 0;
        const QPoint origin = m_box->mapToGlobal(inside.topLeft());
        return {origin.x() + x, origin.y(), width, inside.height()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        return m_box->cursorPositionAt(m_box->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int) override { m_box->setCursorPosition(start); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    // Editing, refused while the box is held.
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        if (m_box->held())
            return;
        QString now = m_box->text();
        m_box->setText(now.replace(start, end - start, text));
    }

private:
    FileNameBox* m_box;
};

// A button of a window that holds its controls while it works (holdControlsOf()), as assistive
// technology reaches it: pressed and toggled as Qt's own, but not while held. Qt's own presses a
// button that the window only keeps from the mouse and keyboard, and the click it makes comes a
// moment later, when the work may be over.
class AccessibleHeldButton : public QAccessibleWidget {
public:
    explicit AccessibleHeldButton(QAbstractButton* button)
        : QAccessibleWidget(button, qobject_cast<QRadioButton*>(button) ? QAccessible::RadioButton
                                                                        : QAccessible::Button),
          m_button(button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && m_button->accessibleName().isEmpty()) {
            QString name = m_button->text();
            // The access key's marker is no part of what is read.
            for (qsizetype at = name.indexOf(QLatin1Char('&')); at != -1;
                 at = name.indexOf(QLatin1Char('&'), at + 1))
                name.remove(at, 1);
            return name;
        }
        if (t == QAccessible::Accelerator) {
            const QKeySequence key = QKeySequence::mnemonic(m_button->text());
            return key.toString(QKeySequence::NativeText);
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = m_button->isCheckable();
        state.checked = m_button->isChecked();
        state.pressed = m_button->isDown();
        return state;
    }

    QStringList actionNames() const override {
        if (!m_button->isEnabled())
            return {};
        if (m_button->isCheckable())
            return {toggleAction(), pressAction()};
        return {pressAction()};
    }
    void doAction(const QString& action) override {
        if (!m_button->isEnabled() || held())
            return;
        if (action == pressAction())
            m_button->click();
        else if (action == toggleAction() && m_button->isCheckable())
            m_button->toggle(); // a selected option button stays selected, as a click leaves it
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        const QKeySequence key = QKeySequence::mnemonic(m_button->text());
        if (action != pressAction() || key.isEmpty())
            return {};
        return {key.toString(QKeySequence::NativeText)};
    }

private:
    bool held() const { return m_button->window()->property(kBusyProperty).toBool(); }

    QAbstractButton* m_button;
};

QAccessibleInterface* accessibleControl(const QString& /*className*/, QObject* object) {
    if (auto* box = dynamic_cast<FileNameBox*>(object))
        return new AccessibleFileNameBox(box);
    if (auto* button = qobject_cast<QAbstractButton*>(object);
        button && button->window()->property(kHoldsControlsProperty).toBool())
        return new AccessibleHeldButton(button);
    return nullptr;
}

} // namespace

RectangleOutline::RectangleOutline(const QColor& colour, QWidget* parent)
    : QWidget(parent), m_colour(colour) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RectangleOutline::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // At 125 % or 150 % the widget's edges fall between device pixels: a pen drawn along them is
    // split over two pixels on one side and one on the other, or is clipped away. The edges are
    // drawn in device pixels instead, on the outermost rows and columns wholly inside the
    // widget, so each is one pixel wide at every scale.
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

void FrameBox::paintEvent(QPaintEvent* /*event*/) {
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
    const QRect caption(indent, 0, metrics.horizontalAdvance(title()) + 2 * pad, metrics.height());
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title());
}

StatusLabel::StatusLabel(const QString& caption, QWidget* parent) : QLabel(parent) {
    // Set before the first caption, whose announcement would make Qt settle on a label for good.
    setAccessibleRole(*this, QAccessible::StatusBar);
    // With a name of its own, Qt's label sends no event of its own for each caption set: the
    // name, and the event that its change sends, are this label's to pace.
    setAccessibleName(caption);
    setText(caption);
    m_due.setSingleShot(true);
    QObject::connect(&m_due, &QTimer::timeout, this, [this] { announce(); });
}

void StatusLabel::setPhase(const QString& caption) {
    setText(caption);
    announce();
}

void StatusLabel::setCaption(const QString& caption) {
    setText(caption);
    if (m_due.isActive() || accessibleName() == caption)
        return;
    const qint64 since = m_announced.isValid() ? m_announced.elapsed() : kAnnouncementIntervalMs;
    if (since >= kAnnouncementIntervalMs)
        announce();
    else
        m_due.start(int(kAnnouncementIntervalMs - since));
}

void StatusLabel::announce() {
    m_due.stop();
    if (accessibleName() == text())
        return;
    // Which sends the name-change event.
    setAccessibleName(text());
    m_announced.start();
}

namespace {

void installAccessibleControls() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleControl);
        return true;
    }();
    static_cast<void>(installed);
}

} // namespace

FileNameBox::FileNameBox(QWidget* parent) : QLineEdit(parent) {
    installAccessibleControls();
}

void holdControlsOf(QWidget& window) {
    installAccessibleControls();
    window.setProperty(kHoldsControlsProperty, true);
}

void setBusy(QWidget& window, bool busy) {
    window.setProperty(kBusyProperty, busy);
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(&window, changed);
    QAccessible::updateAccessibility(&event);
}

void FileNameBox::hold(bool held) {
    m_held = held;
    // Read-only also keeps the context menu's Paste and Undo from changing it.
    setReadOnly(held);
    QAccessible::State changed;
    changed.readOnly = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void FileNameBox::dragEnterEvent(QDragEnterEvent* event) {
    acceptAsCopy(event, m_held);
}

void FileNameBox::dragMoveEvent(QDragMoveEvent* event) {
    acceptAsCopy(event, m_held);
}

void FileNameBox::dropEvent(QDropEvent* event) {
    if (const std::optional<QString> file = acceptAsCopy(event, m_held))
        setText(*file);
}

} // namespace quillmere::ui
