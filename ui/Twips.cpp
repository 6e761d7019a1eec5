#include "Twips.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace quillmere::ui {

namespace {

bool installed(const QString& family) {
    return QFontDatabase::families().contains(family);
}

// Fonts-wine installs its faces where fontconfig does not look.
void loadFace(const QString& family, std::initializer_list<const char*> files) {
    if (installed(family))
        return;
    for (const char* dir : {"/usr/share/wine/fonts/", "/usr/share/fonts/truetype/wine/"}) {
        bool loaded = false;
        for (const char* file : files)
            loaded |=
                QFontDatabase::addApplicationFont(QLatin1String(dir) + QLatin1String(file)) != -1;
        if (loaded)
            return;
    }
}

// Whether the design face draws text exactly `pixels` device pixels tall in that weight. Qt
// neither scales nor emboldens a bitmap face: it draws only the sizes and weights the file
// holds (of the several sizes in fonts-wine's file it takes the first, 13 pixels), and at any
// other size it keeps the glyphs of that size and spreads them out.
bool designFaceDraws(int pixels, bool bold) {
    if (!installed(kDesignFace))
        return false;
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

void loadDesignFonts() {
    loadFace(kDesignFace, {"ms_sans_serif.ttf"});
    // Only the regular file: fonts-wine's tahomabd.ttf has bold widths but regular outlines, so
    // its text comes out thin and letter-spaced. Qt emboldens the regular outlines instead.
    loadFace(kScalableFace, {"tahoma.ttf"});
}

qreal screenPixelRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QFont designFont(double points, bool bold, qreal pixelRatio) {
    // Once: every window, box and dialog asks for its faces, and each look costs a scan of the
    // font database.
    static const bool loaded = (loadDesignFonts(), true);
    Q_UNUSED(loaded);
    const int pixels = designPixels(points);
    const double devicePixels = pixels * pixelRatio;
    const bool wholePixels = std::abs(devicePixels - std::round(devicePixels)) < 1e-6;

    QString family = QStringLiteral("Sans Serif");
#ifdef Q_OS_WIN
    // Windows' MS Sans Serif is a bitmap face without a bold: asked for bold, the system draws
    // it regular. Bold text takes Tahoma's own bold, which Windows always has.
    const bool designFaceWanted = !bold;
#else
    const bool designFaceWanted = true;
#endif
    if (designFaceWanted && wholePixels && designFaceDraws(int(std::lround(devicePixels)), bold))
        family = kDesignFace;
    else if (installed(kScalableFace))
        family = kScalableFace;
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont windowFont() {
    return designFont(kWindowPoints);
}

} // namespace quillmere::ui
