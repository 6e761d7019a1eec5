// Shared by the fuzz harnesses: a private scratch folder for the files a harness needs, and a
// check that stops the run with a message libFuzzer keeps next to the crashing input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::quillmere::fuzz::fail(#condition, __FILE__, __LINE__);                               \
    } while (false)

// A folder of its own per process, removed at exit; the harnesses write their files into it.
class ScratchDir {
public:
    static const std::string& path() {
        // Never destroyed: the exit handler that removes the folder runs after static objects.
        static const std::string& dir = *new std::string([] {
            // Every input is written to a file: memory-backed storage keeps that cheap.
            const char* tmp = std::getenv("TMPDIR");
            std::string base = tmp && *tmp                       ? tmp
                               : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                 : "/tmp";
            std::string pattern = base + "/quillmere-fuzz-XXXXXX";
            if (!::mkdtemp(pattern.data()))
                std::abort();
            std::atexit(removeAll);
            return pattern;
        }());
        return dir;
    }
    static std::string file(std::string_view name) { return path() + "/" + std::string(name); }

private:
    static void removeAll() {
        const std::string& dir = path();
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..")
                    ::unlink((dir + "/" + name).c_str());
            }
            ::closedir(d);
        }
        ::rmdir(dir.c_str());
    }
};

inline void writeFile(const std::string& name, std::string_view bytes) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd != -1);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    FUZZ_CHECK(::close(fd) == 0);
}

// False when there is no regular file of that name (a device such as /dev/full never ends).
inline bool readFile(const std::string& name, std::string& bytes) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        FUZZ_CHECK(n > 0);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// How many descriptors the process holds: a file left open shows as one more.
inline int openDescriptors() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++count;
        ::closedir(d);
    }
    return count;
}

} // namespace quillmere::fuzz
