// What the two windows share as top-level windows: the program's icon, the title-bar buttons of
// a fixed window, and the opening place.
#pragma once

#include <QAccessible>
#include <QIcon>
#include <QObject>
#include <QPalette>
#include <QWindow>
#include <Qt>

class QWidget;

namespace quillmere::ui {

// The program's icon, at every size it is drawn at.
QIcon programIcon();

// Gives `window` the program's icon once its first frame has been painted. Decoding the icon's
// pictures, and loading the image plugins to do it, is the dearest single step of opening the
// main window, and the first frame does not show the icon.
void setIconAfterFirstFrame(QWidget& window);

// A plain window with a fixed size and only the system menu and the close button.
inline constexpr Qt::WindowFlags kFixedWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint;

// Applies `apply` (the window's faces) once the window has its native window, and again each
// time it moves to a screen of another density. Meant for showEvent, which comes more than once:
// the connection is made, and the faces first applied, only the first time.
template <typename Window> void followScreen(Window& window, void (Window::*apply)()) {
    QWindow* handle = window.windowHandle();
    if (handle &&
        QObject::connect(handle, &QWindow::screenChanged, &window, apply, Qt::UniqueConnection))
        (window.*apply)();
}

// Whether `palette` draws dark text on a light face, as the windows' fixed text colours need.
bool isLightPalette(const QPalette& palette);

// The light face the windows take on a dark desktop: Qt's own light palette.
QPalette lightFace();

// Keeps `window` on a light face. The design gives its texts fixed colours (black, navy,
// blue) chosen for a light face; on a desktop whose palette is dark the window takes the
// light face of lightFace() instead, and with it Qt's Fusion style for itself and its controls,
// which draws every control from the palette: a dark desktop style would draw its own dark
// buttons under the design's black captions. On a light desktop the window follows the
// desktop's palette and style as before. It is decided again whenever the desktop's palette,
// the window's style or the desktop's theme changes.
void keepLightFace(QWidget& window);

// Gives `control` the design's fixed text colour, and keeps it: only the text colour is the
// control's own, the face comes from its window's palette, which keepLightFace() may change. A
// desktop theme that hands each kind of control a palette of its own, as some do when switched
// while the program runs, does not take the colour away from a control made afterwards.
void keepTextColour(QWidget& control, const QColor& colour);

// A window at work, whose controls take nothing new: a property of the window, which assistive
// technology is told as its busy state.
inline constexpr const char* kBusyProperty = "quillmereBusy";

// What assistive technology is told a widget is, where Qt's guess is wrong: a plain top-level
// widget is a "filler" to it, not a window or a dialog. Call before the widget is shown.
void setAccessibleRole(QWidget& widget, QAccessible::Role role);
// Keeps pure decoration out of what a screen reader reads.
void hideFromAssistiveTechnology(QWidget& widget);

// Centres `window` on the screen it opens on: neither window has an owner to centre on. A window
// larger than the screen keeps its title bar and top-left corner on it.
void centreOnScreen(QWidget& window);

// Whether the desktop may maximize a window that asks for a fixed size: on Wayland Qt draws the
// title bar itself, always with a maximize button, and a maximized window that keeps a size
// other than the compositor's breaks the protocol, which ends the program.
bool desktopMayMaximize();

// Gives `window` its design's fixed size. Where the desktop may maximize it anyway, the window
// may grow instead, from that size up, and keepDesignCentred() keeps its controls together at
// the design's places, in the middle of it.
void setDesignSize(QWidget& window, QSize size);
// Moves the controls of a window of setDesignSize() to the middle of its present size; call from
// its resizeEvent().
void keepDesignCentred(QWidget& window);
// For a window that fixes its own size as it shows (a message box): where the desktop may
// maximize it, it may grow again. Call after it has fixed its size.
void allowGrowth(QWidget& window);

} // namespace quillmere::ui
