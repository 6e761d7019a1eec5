// window_convert: converts one index through the main window, as a click of its Transform button
// does, and prints the time the click took. The result messages are answered at once, so only
// the conversion and its status repaints are measured; it needs a display (Xvfb will do).
//
//   window_convert fixed|comma INPUT OUTPUT
//
// On success it prints one line to standard output:
//   seconds=S cpu_seconds=C paints=P
// where S is the wall-clock time of the click, C the user and system time of the process during
// it, and P the number of times the status label was painted.
#include "Indice.h"
#include "QtWindowServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

using quillmere::ui::FileDialogKind;
using quillmere::ui::QtWindowServices;
using quillmere::ui::WindowServices;

// The real repaint and cursor; message boxes answer with their default button, and any answer
// other than success is remembered.
class UnattendedServices : public WindowServices {
public:
    int messageBox(QWidget* /*owner*/, const QString& prompt, int /*style*/,
                   const QString& /*title*/, const QString& /*details*/) override {
        lastMessage = prompt;
        return 1;
    }
    std::optional<QString> chooseFile(QWidget*, FileDialogKind, const QString&,
                                      const QString&) override {
        return std::nullopt;
    }
    void repaintNow(QWidget& widget) override { m_real.repaintNow(widget); }
    void setMousePointer(QWidget& window, int pointer) override {
        m_real.setMousePointer(window, pointer);
    }

    QString lastMessage;

private:
    QtWindowServices m_real;
};

// Counts the paints of the status label.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4 || (std::strcmp(argv[1], "fixed") != 0 && std::strcmp(argv[1], "comma") != 0)) {
        std::fprintf(stderr, "usage: window_convert fixed|comma INPUT OUTPUT\n");
        return 2;
    }
    UnattendedServices services;
    auto* window = new quillmere::ui::Indice(&services);
    window->findChild<QLineEdit*>(QStringLiteral("InputFile"))
        ->setText(QString::fromLocal8Bit(argv[2]));
    window->findChild<QLineEdit*>(QStringLiteral("OutputFile"))
        ->setText(QString::fromLocal8Bit(argv[3]));
    if (std::strcmp(argv[1], "comma") == 0)
        window->findChild<QRadioButton*>(QStringLiteral("CommaDel"))->setChecked(true);
    window->show();
    // Painting starts once the display has shown the window; a Wayland compositor takes a
    // round trip or two for that.
    QElapsedTimer waiting;
    waiting.start();
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) &&
           waiting.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!window->windowHandle()->isExposed()) {
        std::fprintf(stderr, "window_convert: the window was not shown\n");
        return 1;
    }

    PaintCounter counter;
    window->findChild<QLabel*>(QStringLiteral("Stato"))->installEventFilter(&counter);
    QElapsedTimer clock;
    const double cpuBefore = cpuSeconds();
    clock.start();
    window->findChild<QPushButton*>(QStringLiteral("Esecuzione"))->click();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    delete window;

    if (services.lastMessage != QLatin1String("Transformation successfully completed.")) {
        std::fprintf(stderr, "window_convert: %s\n", qPrintable(services.lastMessage));
        return 1;
    }
    std::printf("seconds=%.3f cpu_seconds=%.3f paints=%d\n", seconds, cpu, counter.paints);
    return 0;
}
