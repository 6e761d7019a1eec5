#include "TopLevel.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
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

// Follows the application's palette for one window. A window whose palette is set takes no
// palette events of its own, so the application's are watched.
class LightFace : public QObject {
public:
    explicit LightFace(QWidget& window) : QObject(&window), m_window(window) {
        qApp->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return false;
    }

private:
    void apply() {
        // Nothing of its own on a light desktop: the window inherits the desktop's palette,
        // exactly as drawn before there was a choice to make.
        m_window.setPalette(isLightPalette(QApplication::palette()) ? QPalette() : lightFace());
    }

    QWidget& m_window;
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

void keepLightFace(QWidget& window) {
    new LightFace(window);
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           screen->availableGeometry()));
}

} // namespace quillmere::ui
