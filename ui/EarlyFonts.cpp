#include "EarlyFonts.h"

#include <system_error>

#if defined(__unix__) && !defined(__APPLE__)
#include <dlfcn.h>
#endif

namespace quillmere::ui {

EarlyFonts::EarlyFonts() {
#if defined(__unix__) && !defined(__APPLE__)
    // Qt's libraries have already brought fontconfig into the process where Qt uses it: its start
    // is looked up there, and nothing is loaded for it. FcInit loads the configuration and the
    // font caches once for the process; Qt's own call then finds them loaded.
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit"));
    if (!init)
        return;
    try {
        m_start = std::thread([init] { init(); });
    } catch (const std::system_error&) {
        // No thread to spare: Qt starts the font system itself, as it would have.
    }
#endif
}

} // namespace quillmere::ui
