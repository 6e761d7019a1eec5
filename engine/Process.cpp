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

extern "C" void removeTemporaryFilesAndDie(int number) {
    for (TemporaryFileSlot& slot : slots) {
        if (slot.taken)
            ::unlink(slot.path);
    }
    // The default action of the signal ends the program with the status that the signal
    // gives, once this handler returns and unblocks it.
    ::signal(number, SIG_DFL);
    ::raise(number);
}

bool closedStandardDescriptors[3] = {};

void openOntoDevNull(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return;
    closedStandardDescriptors[fd] = true;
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

    struct sigaction action {};
    action.sa_handler = removeTemporaryFilesAndDie;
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
    return fd >= 0 && fd <= 2 && closedStandardDescriptors[fd];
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

} // namespace quillmere
