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

// The design face at its size of 7.8 points, in every control that names no other font.
inline constexpr double kWindowPoints = 7.8;

// The pixel size of a text of `points` in the design: 7.8 points are 13 pixels.
inline int designPixels(double points) {
    return qRound(points * kTwipsPerPoint / kTwipsPerPixel);
}

// The face every text of the windows is designed for: a bitmap face that Debian's fonts-wine
// holds at 13 pixels only, as far as Qt can tell.
inline const QString kDesignFace = QStringLiteral("MS Sans Serif");
// The scalable face drawn to the same metrics, also from fonts-wine: it takes over wherever the
// bitmap cannot draw the size or the weight.
inline const QString kScalableFace = QStringLiteral("Tahoma");

// Makes both faces available from fonts-wine when fontconfig does not list them; where they are
// missing altogether, fonts fall back to the plain sans-serif face. Call once the application
// object exists; later calls cost a lookup.
void loadDesignFonts();

// The device pixel ratio of the screen the windows open on.
qreal screenPixelRatio();

// The font for a text of `points` in the design, drawn at `pixelRatio` device pixels to the
// pixel: the design face where its bitmap holds exactly that many device pixels and the
// weight, otherwise the scalable face, otherwise the plain sans-serif face. Its pixel size is
// always that of the design.
QFont designFont(double points, bool bold, qreal pixelRatio);
inline QFont designFont(double points, bool bold = false) {
    return designFont(points, bold, screenPixelRatio());
}

// The font of the windows' own texts (7.8 points), which message boxes and file dialogs share.
QFont windowFont();

} // namespace quillmere::ui
