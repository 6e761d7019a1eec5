// The pictures of the message boxes' icons, drawn from shapes for the screen's density.
#pragma once

#include <QPixmap>

namespace quillmere::ui {

// The picture of the icon that `style` asks for, drawn for a screen of `pixelRatio`: Qt's own
// are bitmaps, enlarged and soft on dense screens. It is 32 pixels square before the ratio, the
// size Qt's bitmaps are shown at whatever the style asks for, so a box is laid out as with them.
// Null for a style without an icon.
QPixmap messageBoxPicture(int style, qreal pixelRatio);

} // namespace quillmere::ui
