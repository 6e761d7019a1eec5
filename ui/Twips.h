// The windows are designed in twips (1440 to the inch). One scale turns positions, sizes and
// font sizes into Qt's device-independent pixels, so the proportions of the design hold; Qt's
// own high-DPI scaling then makes everything larger on dense screens.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

namespace quillmere::ui {

// The design fits its contents at 12 twips to the pixel: 449 x 345 for the main window.
inline constexpr double kTwipsPerPixel = 12.0;
// A point is 20 twips.
inline constexpr double kTwipsPerPoint = 20.0;

inline int px(int twips) {
    return qRound(twips / kTwipsPerPixel);
}

inline QRect twipsRect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

// The face every text of the windows is designed for.
inline const QString kDesignFace = QStringLiteral("MS Sans Serif");

// Makes "MS Sans Serif" available from Debian's fonts-wine when fontconfig does not list it;
// where it is missing altogether, fonts fall back to the plain sans-serif face. Call once,
// after the application object exists.
void loadDesignFont();

// The design face at `points`, sized through the twips scale; a plain sans-serif face where
// the design face is missing or cannot draw that size or weight.
QFont designFont(double points, bool bold = false);

} // namespace quillmere::ui
