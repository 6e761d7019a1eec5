// Saves a picture of the information window, as it opens, to the PNG file named on the command
// line.
#include "FormInfo.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: forminfo_screenshot FILE.png\n");
        return 2;
    }
    quillmere::ui::showFormInfo();
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<quillmere::ui::FormInfo*>(widget))
            window = widget;
    // Active, so the caret shows in the text as a user first sees it.
    if (!window || !QTest::qWaitForWindowActive(window)) {
        std::fprintf(stderr, "forminfo_screenshot: the window did not become active\n");
        return 1;
    }
    const bool saved = window->grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    delete window;
    if (!saved) {
        std::fprintf(stderr, "forminfo_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
