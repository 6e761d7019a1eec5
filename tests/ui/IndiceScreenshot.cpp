// Saves a picture of the main window, as it opens, to the PNG file named on the command line.
#include "Indice.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: indice_screenshot FILE.png\n");
        return 2;
    }
    auto* window = new quillmere::ui::Indice;
    window->show();
    window->activateWindow();
    // Active, so the focus shows on the Exit button as a user first sees it.
    if (!QTest::qWaitForWindowActive(window)) {
        std::fprintf(stderr, "indice_screenshot: the window did not become active\n");
        return 1;
    }
    const bool saved = window->grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    delete window;
    if (!saved) {
        std::fprintf(stderr, "indice_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
