#include "Twips.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <algorithm>

namespace quillmere::ui {

void loadDesignFont() {
    if (QFontDatabase::families().contains(kDesignFace))
        return;
    for (const char* path : {"/usr/share/wine/fonts/ms_sans_serif.ttf",
                             "/usr/share/fonts/truetype/wine/ms_sans_serif.ttf"})
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(path)) != -1)
            return;
}

namespace {

// Whether the design face can draw text at `pixels` in that weight. Fonts-wine's "MS Sans
// Serif" is a bitmap face, and Qt neither scales nor emboldens a bitmap face: it draws only the
// sizes and weights the file holds (of its several sizes Qt takes the first, 13 pixels).
bool designFaceDraws(int pixels, bool bold) {
    QFont font(kDesignFace);
    font.setPixelSize(pixels);
    const QFontInfo info(font);
    if (info.family() != kDesignFace || info.pixelSize() != pixels)
        return false;
    if (!bold || QFontDatabase::isSmoothlyScalable(kDesignFace))
        return true;
    const QStringList styles = QFontDatabase::styles(kDesignFace);
    return std::any_of(styles.begin(), styles.end(), [](const QString& style) {
        return QFontDatabase::weight(kDesignFace, style) >= QFont::Bold;
    });
}

} // namespace

QFont designFont(double points, bool bold) {
    const int pixels = qRound(points * kTwipsPerPoint / kTwipsPerPixel);
    // Where the design face cannot draw a size or a weight, a plain sans-serif face keeps the
    // size and the emphasis of the design.
    QFont font(designFaceDraws(pixels, bold) ? kDesignFace : QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace quillmere::ui
