#include "TopLevel.h"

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
