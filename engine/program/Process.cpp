#include "program/Process.h"

#include "platform/Platform.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quillmere {

namespace {

// The ending handler may only read these and remove the files: the names are complete before a
// slot is marked taken, and the mark is cleared before a name is overwritten. A name is found in
// its folder's descriptor, so that a folder moved meanwhile does not matter.
struct TemporaryFileSlot {
    volatile std::sig_atomic_t taken = 0;
    int folder = -1;
    char name[platform::kLongestName] = {};
};
constexpr int kSlots = 4;
TemporaryFileSlot slots[kSlots];

// Who acts on an ending signal. The handler may run on any thread of the window program, so the
// hand-over is one atomic exchange: either the handler takes the program down (Dying) before the
// rename starts, or the rename has started (Holding) and the handler only notes the signal.
enum State : int { kActing, kHolding, kDying };
std::atomic<int> state{kActing};
std::atomic<int> heldSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

bool closedStandard[3] = {};

void removeTemporaryFiles() {
    for (TemporaryFileSlot& slot : slots) {
        if (slot.taken)
            platform::removeNow(slot.folder, slot.name);
    }
}

extern "C" void onEndingSignal(int number) {
    int expected = kActing;
    if (state.compare_exchange_strong(expected, kDying)) {
        removeTemporaryFiles();
        platform::endFromHandler(number);
        return;
    }
    if (expected == kHolding)
        heldSignal.store(number);
    // kDying: another thread's handler is already ending the program.
}

bool publishing() {
    return state.load() == kHolding;
}

// Where memory is so short that the C++ library could not set aside its own room for exceptions
// at the start, throwing std::bad_alloc would end the program through std::terminate. This room
// is given back at the first allocation that fails, which is then tried again, and the
// exception that follows if it still fails finds room in it.
constexpr std::size_t kMemoryCushion = 64 * 1024;
std::atomic<void*> memoryCushion{nullptr};

void onAllocationFailed() {
    if (void* cushion = memoryCushion.exchange(nullptr)) {
        std::free(cushion);
        return;
    }
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

} // namespace

bool prepareProcess() {
    for (int fd = 0; fd <= 2; ++fd)
        closedStandard[fd] = platform::openIfClosed(fd);
    platform::prepareStreams();
    platform::handleEndings(onEndingSignal, publishing);
    void* cushion = std::malloc(kMemoryCushion);
    if (!cushion)
        return false;
    // Touched, so that the pages are the program's before they are needed.
    std::memset(cushion, 0, kMemoryCushion);
    memoryCushion.store(cushion);
    std::set_new_handler(onAllocationFailed);
    return true;
}

bool closedAtStart(int fd) {
    return fd >= 0 && fd <= 2 && closedStandard[fd];
}

bool standardOutputClosedAtStart() {
    return closedAtStart(platform::kStandardOutput);
}

bool isConsole(int fd) {
    return platform::isConsole(fd);
}

int writeToConsole(int fd, std::string_view text) {
    return platform::writeToConsole(fd, text.data(), text.size());
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return platform::arguments(argc, argv);
}

int rememberTemporaryFile(int folder, const std::string& name) {
    if (name.size() >= platform::kLongestName)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        TemporaryFileSlot& slot = slots[i];
        if (slot.taken)
            continue;
        slot.folder = folder;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.taken = 1;
        return i;
    }
    return -1;
}

void forgetTemporaryFile(int ticket) {
    if (ticket >= 0 && ticket < kSlots)
        slots[ticket].taken = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void beginPublishing() {
    int expected = kActing;
    if (!state.compare_exchange_strong(expected, kHolding) && expected == kDying)
        platform::waitForTheEnd(); // the handler on another thread is removing the file and ending
                                   // us
}

void publishingFailed() {
    state.store(kActing);
    if (const int held = heldSignal.exchange(0)) {
        removeTemporaryFiles();
        platform::endAs(held);
    }
}

int releaseEndingSignals() {
    int expected = kHolding;
    state.compare_exchange_strong(expected, kActing);
    return heldSignal.exchange(0);
}

} // namespace quillmere
