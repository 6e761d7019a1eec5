#include "Process.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

// The signal handler may only read these and call unlink(): the paths are complete before a
// slot is marked taken, and the mark is cleared before a path is overwritten.
struct TemporaryFileSlot {
    volatile std::sig_atomic_t taken = 0;
    char path[PATH_MAX] = {};
};
constexpr int kSlots = 4;
TemporaryFileSlot slots[kSlots];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
            ::unlink(slot.path);
    }
}

[[noreturn]] void dieOf(int number) {
    // The default action of the signal ends the program with the status that the signal gives,
    // once the handler (if this is one) returns and unblocks it.
    ::signal(number, SIG_DFL);
    ::raise(number);
    for (;;)
        ::pause();
}

extern "C" void onEndingSignal(int number) {
    int expected = kActing;
    if (state.compare_exchange_strong(expected, kDying)) {
        removeTemporaryFiles();
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    if (expected == kHolding)
        heldSignal.store(number);
    // kDying: another thread's handler is already ending the program.
}

void openOntoDevNull(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return;
    closedStandard[fd] = true;
    // The lowest free descriptor is `fd` itself, since the ones below it are open.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

} // namespace

void prepareProcess() {
    for (int fd = 0; fd <= 2; ++fd)
        openOntoDevNull(fd);

    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);

    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndingSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kEndingSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue; // nohup, or a background job: the parent wants this signal ignored
        ::sigaction(signal, &action, nullptr);
    }
}

bool closedAtStart(int fd) {
    return fd >= 0 && fd <= 2 && closedStandard[fd];
}

int rememberTemporaryFile(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        TemporaryFileSlot& slot = slots[i];
        if (slot.taken)
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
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
    if (!state.compare_exchange_strong(expected, kHolding) && expected == kDying) {
        for (;;)
            ::pause(); // the handler on another thread is removing the file and ending us
    }
}

void publishingFailed() {
    state.store(kActing);
    if (const int held = heldSignal.exchange(0)) {
        removeTemporaryFiles();
        dieOf(held);
    }
}

int releaseEndingSignals() {
    int expected = kHolding;
    state.compare_exchange_strong(expected, kActing);
    return heldSignal.exchange(0);
}

} // namespace quillmere
