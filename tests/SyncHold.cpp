/*
 * Parks callers of fdatasync while a hold is armed, then passes them on to the real call; the
 * flags are process-wide, so overlapping holds would share one state.
 */
#include "SyncHold.h"

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>

namespace {

std::mutex mutex;
std::condition_variable changed;
bool armed = false;
bool held = false;

} // namespace

extern "C" int fdatasync(int fd) {
    {
        std::unique_lock lock(mutex);
        if (armed) {
            held = true;
            changed.notify_all();
            // Waiting gives up the mutex, so the test's thread can meanwhile see held and clear
            // armed.
            changed.wait(lock, [] { return !armed; });
        }
    }
    using Sync = int (*)(int);
    // RTLD_NEXT looks past this definition, which would otherwise find and call itself.
    static const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fdatasync"));
    return real(fd);
}

namespace quillmere::testing {

SyncHold::SyncHold() {
    const std::lock_guard lock(mutex);
    armed = true;
    held = false;
}

SyncHold::~SyncHold() {
    release();
}

bool SyncHold::waitUntilHeld(double seconds) const {
    std::unique_lock lock(mutex);
    // The predicate is checked first, so a sync held before this call still counts.
    return changed.wait_for(lock, std::chrono::duration<double>(seconds), [] { return held; });
}

void SyncHold::release() {
    const std::lock_guard lock(mutex);
    armed = false;
    changed.notify_all();
}

} // namespace quillmere::testing
