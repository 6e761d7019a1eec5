#include "Twips.h"

#include <QFontDatabase>

namespace quillmere::ui {

void loadDesignFont() {
    if (QFontDatabase::families().contains(kDesignFace))
        return;
    for (const char* path : {"/usr/share/wine/fonts/ms_sans_serif.ttf",
                             "/usr/share/fonts/truetype/wine/ms_sans_serif.ttf"})
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(path)) != -1)
            return;
}

QFont designFont(double points, bool bold) {
    QFont font(kDesignFace);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(qRound(points * kTwipsPerPoint / kTwipsPerPixel));
    font.setBold(bold);
    return font;
}

} // namespace quillmere::ui
