// The font system's start, begun on a thread of its own as the program starts, beside Qt's: the
// main window's first text box waits for it otherwise, and it takes a third of the start-up.
#pragma once

#include <thread>

namespace quillmere::ui {

// Begins the font system's start where the program's fonts come from fontconfig (X11 and
// Wayland), and does nothing elsewhere. Call wait() before the first widget that shows text:
// fontconfig takes the first start that finishes, so a second one begun beside it by Qt would
// only be work thrown away.
class EarlyFonts {
public:
    EarlyFonts();
    ~EarlyFonts() { wait(); }
    EarlyFonts(const EarlyFonts&) = delete;
    EarlyFonts& operator=(const EarlyFonts&) = delete;

    void wait() {
        if (m_start.joinable())
            m_start.join();
    }

private:
    std::thread m_start;
};

} // namespace quillmere::ui
