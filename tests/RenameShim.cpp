// Preloaded into quillmere-convert by the tests of publishing a new file. Each sync, link, rename
// and removal is noted, one word a line, in the file that QUILLMERE_TEST_LOG names, so that a
// test sees their order. When QUILLMERE_TEST_RENAME is set, every rename first sends the process
// SIGTERM, as a signal arriving just before the rename would, then renames, or fails with EIO when
// it is "fail". QUILLMERE_TEST_FAIL names calls that fail with EIO: any of "fdatasync", "fsync",
// "unlink", separated by commas. With QUILLMERE_TEST_OCCUPY set, the first link makes a file of
// the name it links to just before it, as another program taking the name meanwhile would.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void note(const char* word) {
    const char* log = std::getenv("QUILLMERE_TEST_LOG");
    if (!log)
        return;
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd == -1)
        return;
    (void)!::write(fd, word, std::strlen(word));
    (void)!::write(fd, "\n", 1);
    ::close(fd);
}

// Whether the call `word` is to fail; noted either way.
bool failing(const char* word) {
    note(word);
    const char* fail = std::getenv("QUILLMERE_TEST_FAIL");
    if (!fail)
        return false;
    const std::size_t length = std::strlen(word);
    for (const char* at = std::strstr(fail, word); at; at = std::strstr(at + 1, word)) {
        const bool starts = at == fail || at[-1] == ',';
        const bool ends = at[length] == '\0' || at[length] == ',';
        if (starts && ends) {
            errno = EIO;
            return true;
        }
    }
    return false;
}

// Signals the process and tells whether the rename is to fail.
bool signalAndDecide() {
    note("rename");
    const char* mode = std::getenv("QUILLMERE_TEST_RENAME");
    if (!mode)
        return false;
    ::kill(::getpid(), SIGTERM);
    if (std::strcmp(mode, "fail") != 0)
        return false;
    errno = EIO;
    return true;
}

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return signalAndDecide() ? -1 : real(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return signalAndDecide() ? -1 : real(fromFolder, from, toFolder, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) {
    static const auto real =
        next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return signalAndDecide() ? -1 : real(fromFolder, from, toFolder, to, flags);
}

extern "C" int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    return failing("fdatasync") ? -1 : real(fd);
}

extern "C" int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    return failing("fsync") ? -1 : real(fd);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    static bool occupied = false;
    note("link");
    // Another program takes the name first, once.
    if (std::getenv("QUILLMERE_TEST_OCCUPY") && !occupied) {
        occupied = true;
        const int fd = ::openat(toFolder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd != -1) {
            (void)!::write(fd, "taken\r\n", 7);
            ::close(fd);
        }
    }
    return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int unlinkat(int folder, const char* name, int flags) {
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    return failing("unlink") ? -1 : real(folder, name, flags);
}

extern "C" int unlink(const char* name) {
    static const auto real = next<int (*)(const char*)>("unlink");
    return failing("unlink") ? -1 : real(name);
}
