// Preloaded into quillmere-convert by the tests of the publishing rename: every rename first
// sends the process SIGTERM, as a signal arriving just before the rename would, then renames,
// or fails with EIO when QUILLMERE_TEST_RENAME is "fail". Each call is noted in the file that
// QUILLMERE_TEST_RENAME_LOG names, so that a test knows the rename was reached through here.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Signals the process and tells whether the rename is to fail.
bool signalAndDecide() {
    if (const char* log = std::getenv("QUILLMERE_TEST_RENAME_LOG")) {
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd != -1) {
            static const char kLine[] = "rename\n";
            (void)!::write(fd, kLine, sizeof kLine - 1);
            ::close(fd);
        }
    }
    ::kill(::getpid(), SIGTERM);
    const char* mode = std::getenv("QUILLMERE_TEST_RENAME");
    return mode && std::strcmp(mode, "fail") == 0;
}

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    if (signalAndDecide()) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    if (signalAndDecide()) {
        errno = EIO;
        return -1;
    }
    return real(fromFolder, from, toFolder, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) {
    static const auto real =
        next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (signalAndDecide()) {
        errno = EIO;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}
