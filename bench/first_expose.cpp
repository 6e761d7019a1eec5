// first_expose: how long a window program takes from exec to the first frame the display shows.
// Built three times from this file: first_expose_main shows the program's main window as main.cpp
// does; first_expose_bare an empty Qt Widgets window of the same size, linked against Qt Widgets
// alone, so the difference is what the main window itself costs; first_expose_text the same
// window with one line of text, which is what any window that shows text pays for the font
// system's start-up (fontconfig reads the desktop's whole configuration on first use).
//
//   first_expose_main|first_expose_bare|first_expose_text [ROUNDS]
//
// Each round runs the program anew (the loader, Qt's start-up and the window all counted), waits
// for the window's first Expose event and prints one line per round:
//   milliseconds=M cpu_milliseconds=C
// M is the wall-clock time from exec, C the user and system time the process took until then
// (the loader's included), which a busy machine disturbs far less.
// It needs a display (Xvfb will do).
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef FIRST_EXPOSE_MAIN
#include "EarlyFonts.h"
#include "Indice.h"

#include <quillmere/Program.h>
#endif

namespace {

long long monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Prints the time since `started` at the window's first Expose and ends the program.
class FirstExpose : public QObject {
public:
    explicit FirstExpose(long long started) : m_started(started) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched) &&
            static_cast<QWindow*>(watched)->isExposed()) {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
            std::printf("milliseconds=%.1f cpu_milliseconds=%.1f\n",
                        (monotonicNanoseconds() - m_started) / 1e6,
                        ms(usage.ru_utime) + ms(usage.ru_stime));
            std::fflush(stdout);
            std::_Exit(0);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    long long m_started;
};

int showWindow(int argc, char** argv, long long started) {
#ifdef FIRST_EXPOSE_MAIN
    quillmere::prepareProcess();
    quillmere::ui::EarlyFonts fonts;
#endif
    QApplication app(argc, argv);
    FirstExpose probe(started);
    app.installEventFilter(&probe);
#ifdef FIRST_EXPOSE_MAIN
    fonts.wait();
    auto* window = new quillmere::ui::Indice;
    window->setFileNames({}, {});
#else
    // The main window's size at 96 dpi.
    auto* window = new QWidget;
    window->setFixedSize(359, 276);
#ifdef FIRST_EXPOSE_TEXT
    new QLabel(QStringLiteral("Input File:"), window);
#endif
#endif
    window->show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    // The child: started at the time its parent wrote into the environment.
    if (const char* started = std::getenv("FIRST_EXPOSE_STARTED")) {
        const long long at = std::atoll(started);
        unsetenv("FIRST_EXPOSE_STARTED");
        return showWindow(argc, argv, at);
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    for (int round = 0; round < rounds; ++round) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            setenv("FIRST_EXPOSE_STARTED", std::to_string(monotonicNanoseconds()).c_str(), 1);
            execl("/proc/self/exe", argv[0], static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "first_expose: the window program failed\n");
            return 1;
        }
    }
    return 0;
}
