// Saves a picture of a failure box with its reason, as the window shows it when the output's
// folder is read-only, to the PNG file named on the command line.
#include "MessageBoxStyle.h"
#include "QtWindowServices.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: failure_box_screenshot FILE.png\n");
        return 2;
    }
    const auto box = quillmere::ui::makeMessageBox(
        nullptr, QStringLiteral("Output file name is not correct!"), quillmere::style::kCritical,
        QStringLiteral("Quillmere Error!"),
        QStringLiteral("/srv/archive/new.txt: you may not create files in the folder /srv/archive; "
                       "choose a folder of your own"));
    box->show();
    box->activateWindow();
    if (!QTest::qWaitForWindowActive(box.get())) {
        std::fprintf(stderr, "failure_box_screenshot: the box did not become active\n");
        return 1;
    }
    if (!box->grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "failure_box_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
