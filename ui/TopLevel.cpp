#include "TopLevel.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

// The pictures are compiled into this static library; a static library's resources must be
// registered by hand, and only from the global namespace.
static void initResources() {
    Q_INIT_RESOURCE(quillmere);
}

namespace quillmere::ui {

QIcon programIcon() {
    initResources();
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/quillmere/icons/quillmere-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

namespace {

const char* const kTextColourProperty = "quillmereTextColour";

// `face` for `control`, with the design's text colour where the control has one.
QPalette controlPalette(const QWidget& control, QPalette face) {
    const QVariant colour = control.property(kTextColourProperty);
    if (colour.isValid())
        face.setColor(QPalette::WindowText, colour.value<QColor>());
    return face;
}

class IconAfterFirstFrame : public QObject {
public:
    explicit IconAfterFirstFrame(QWidget& window) : QObject(&window), m_window(window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Paint) {
            m_window.removeEventFilter(this);
            // Queued, so the frame is on the screen before the pictures are decoded.
            QMetaObject::invokeMethod(
                &m_window, [window = &m_window] { window->setWindowIcon(programIcon()); },
                Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& m_window;
};

// A style that draws every control from the palette alone, shared by all windows. Made on
// first use and owned by the application.
QStyle* paletteStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        if (style)
            style->setParent(qApp);
    }
    return style;
}

// Follows the application's palette and style for one window. A window whose palette is set
// takes no palette events of its own, so the application's are watched; so are the window's
// own style and theme changes, which may come without one.
class LightFace : public QObject {
public:
    explicit LightFace(QWidget& window) : QObject(&window), m_window(window) {
        qApp->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ApplicationPaletteChange:
            if (watched == qApp)
                apply();
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::ThemeChange:
            // A control's own too: a theme may hand each kind of control a palette of its own.
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget && widget->window() == &m_window)
                apply();
            break;
        case QEvent::Polish:
            // A control made after the face was chosen, such as a scroll bar shown later.
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget && widget != &m_window && widget->window() == &m_window) {
                if (m_ownStyle)
                    useStyle(*widget, m_ownStyle);
                if (!m_applying) {
                    m_applying = true;
                    widget->setPalette(controlPalette(*widget, m_face));
                    m_applying = false;
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void apply() {
        // Setting the palette and the style sends the window the events that call this.
        if (m_applying)
            return;
        m_applying = true;
        const bool light = isLightPalette(QApplication::palette());
        // Nothing of its own on a light desktop: the window inherits the desktop's palette and
        // style, exactly as drawn before there was a choice to make. On a dark one every control
        // is given the light face itself, not only the window: a palette that a theme hands to
        // a kind of control would otherwise come before the window's.
        m_face = light ? QPalette() : lightFace();
        m_window.setPalette(m_face);
        for (QWidget* control : m_window.findChildren<QWidget*>())
            if (control->window() == &m_window)
                control->setPalette(controlPalette(*control, m_face));
        // A desktop style may draw a control in colours of its own, such as dark buttons,
        // whatever the palette says: under the light face that puts the design's black
        // captions on dark grey. A style that draws from the palette keeps the face whole.
        QStyle* const wanted = light ? nullptr : paletteStyle();
        if (wanted != m_ownStyle) {
            QStyle* const given = m_ownStyle;
            m_ownStyle = wanted;
            useStyle(m_window, given);
            for (QWidget* control : m_window.findChildren<QWidget*>())
                if (control->window() == &m_window)
                    useStyle(*control, given);
        }
        m_applying = false;
    }

    // Gives `widget` the window's own style, or the desktop's back; a style set on it by
    // anyone else is left alone.
    void useStyle(QWidget& widget, QStyle* given) {
        const bool untouched = !widget.testAttribute(Qt::WA_SetStyle) || widget.style() == given;
        if (untouched && widget.style() != (m_ownStyle ? m_ownStyle.data() : qApp->style()))
            widget.setStyle(m_ownStyle);
    }

    QWidget& m_window;
    QPointer<QStyle> m_ownStyle; // none while the window follows the desktop
    QPalette m_face;             // with nothing of its own while the window follows the desktop
    bool m_applying = false;
};

const char* const kRoleProperty = "quillmereAccessibleRole";
const char* const kHiddenProperty = "quillmereAccessibleHidden";

class AccessibleWithRole : public QAccessibleWidget {
public:
    AccessibleWithRole(QWidget* widget, QAccessible::Role role, bool hidden)
        : QAccessibleWidget(widget, role), m_hidden(hidden) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (m_hidden)
            state.invisible = true;
        // A window at work: a screen reader may tell its user to wait.
        if (widget()->property(kBusyProperty).toBool())
            state.busy = true;
        return state;
    }

private:
    bool m_hidden;
};

QAccessibleInterface* accessibleWithRole(const QString& /*className*/, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    const bool hidden = widget->property(kHiddenProperty).toBool();
    if (!role.isValid() && !hidden)
        return nullptr;
    return new AccessibleWithRole(
        widget, role.isValid() ? QAccessible::Role(role.toInt()) : QAccessible::Client, hidden);
}

void installAccessibleRoles() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleWithRole);
        return true;
    }();
    static_cast<void>(installed);
}

} // namespace

void setAccessibleRole(QWidget& widget, QAccessible::Role role) {
    installAccessibleRoles();
    widget.setProperty(kRoleProperty, int(role));
}

void hideFromAssistiveTechnology(QWidget& widget) {
    installAccessibleRoles();
    widget.setProperty(kHiddenProperty, true);
}

QPalette lightFace() {
    // Qt's own light palette, which the windows are drawn on where no desktop theme sets one.
    // The style cannot be asked for it: under a desktop theme its standard palette is the
    // theme's.
    const QColor face(239, 239, 239);
    const QColor dark = face.darker(150);
    const QColor mid = face.darker(130);
    QPalette palette(Qt::black, face, face.lighter(150), dark, mid, Qt::black, Qt::white, Qt::white,
                     face);
    palette.setColor(QPalette::Midlight, mid.lighter(110));
    palette.setColor(QPalette::Shadow, dark.darker(135));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(48, 140, 198));
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    QColor placeholder(Qt::black);
    placeholder.setAlpha(128);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    const QColor disabledText(190, 190, 190);
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Base, face);
    palette.setColor(QPalette::Disabled, QPalette::Dark, QColor(209, 209, 209).darker(110));
    palette.setColor(QPalette::Disabled, QPalette::Shadow, dark.darker(135).lighter(150));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(145, 145, 145));
    return palette;
}

bool isLightPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() >=
           palette.color(QPalette::WindowText).lightness();
}

void setIconAfterFirstFrame(QWidget& window) {
    new IconAfterFirstFrame(window);
}

void keepLightFace(QWidget& window) {
    new LightFace(window);
}

void keepTextColour(QWidget& control, const QColor& colour) {
    control.setProperty(kTextColourProperty, colour);
    control.setPalette(controlPalette(control, QPalette()));
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect centred =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(), available);
    // A move places the frame, title bar included, where a geometry would place the client area
    // and leave the title bar above the screen.
    window.move(qMax(centred.left(), available.left()), qMax(centred.top(), available.top()));
}

bool desktopMayMaximize() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

namespace {

const char* const kDesignSizeProperty = "quillmereDesignSize";
const char* const kDesignOffsetProperty = "quillmereDesignOffset";

} // namespace

void setDesignSize(QWidget& window, QSize size) {
    window.setProperty(kDesignSizeProperty, size);
    if (desktopMayMaximize()) {
        window.setMinimumSize(size);
        window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window.resize(size);
    } else {
        window.setFixedSize(size);
    }
}

void keepDesignCentred(QWidget& window) {
    const QSize design = window.property(kDesignSizeProperty).toSize();
    if (!design.isValid())
        return;
    const QPoint offset(qMax(0, (window.width() - design.width()) / 2),
                        qMax(0, (window.height() - design.height()) / 2));
    const QPoint before = window.property(kDesignOffsetProperty).toPoint();
    if (offset == before)
        return;
    window.setProperty(kDesignOffsetProperty, offset);
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            child->move(child->pos() + offset - before);
}

void allowGrowth(QWidget& window) {
    if (desktopMayMaximize() && window.maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
        window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace quillmere::ui
