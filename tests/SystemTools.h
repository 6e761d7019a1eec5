// What the tests that meet the system around the converter share: the system's own tools run
// as a user would type them, the converter run as a user or script starts it (every signal at
// its default, standard streams in files), file systems mounted for one test, and what a folder
// holds afterwards. POSIX only.
#pragma once

#include "ConverterRun.h"
#include "Fixture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Set where the tests and the converter are built with AddressSanitizer, which reserves more
// address space than any memory limit the tests set allows.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLMERE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_TEST_SANITIZED 1
#endif
#endif

namespace quillmere::testing::tools {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

inline std::string describe(int status) {
    if (status == -1)
        return "not run";
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

inline bool exitedWith(int status, int code) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// The names in a folder, sorted; a temporary file left behind shows up here.
inline std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// A file's bytes as a failure shows them: a new output of megabytes by its size alone.
inline std::string shown(const std::optional<std::string>& bytes) {
    if (!bytes)
        return "no file";
    if (bytes->size() > 200)
        return std::to_string(bytes->size()) + " bytes";
    return ::testing::PrintToString(*bytes);
}

// ---- The system's own tools -------------------------------------------------------------------

inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Command {
    int status;         // the exit code, or -1
    std::string output; // standard output and error together
};

// Runs a command line through the shell, as a user would type it.
inline Command command(const std::string& line) {
    FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
    if (!pipe)
        return {-1, std::strerror(errno)};
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int raw = ::pclose(pipe);
    return {raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

inline bool installed(const std::string& tool) {
    return command("command -v " + tool).status == 0;
}

// ---- Running the converter --------------------------------------------------------------------

// In the child: every signal at its default and none blocked, whatever the test runner set, so
// that each reaches the converter; no core file from those whose default dumps one.
inline void defaultSignals() {
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

// In the child: stdin at /dev/null, stdout (and stderr unless it is taken) into files of `dir`,
// and no other descriptor of the test's open.
inline void standardFiles(const TempDir& dir, bool stderrToo) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err =
        stderrToo ? ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : 2;
    if (in == -1 || out == -1 || err == -1 || ::dup2(in, 0) == -1 || ::dup2(out, 1) == -1 ||
        ::dup2(err, 2) == -1)
        ::_exit(127);
    for (const int fd : {in, out, err})
        if (fd > 2)
            ::close(fd);
}

// In the child: `option` added to the AddressSanitizer options of a sanitized converter.
inline void addSanitizerOption(const std::string& option) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = (asan && *asan ? std::string(asan) + ":" : std::string()) + option;
    if (::setenv("ASAN_OPTIONS", options.c_str(), 1) != 0)
        ::_exit(127);
}

// In the child: the converter with the shim `library` preloaded, and the shim's settings in the
// environment.
inline void preload(const std::string& library,
                    const std::vector<std::pair<const char*, std::string>>& settings) {
    // A preloaded library comes before the AddressSanitizer runtime of a sanitized converter,
    // which would refuse to start otherwise.
    addSanitizerOption("verify_asan_link_order=0");
    if (::setenv("LD_PRELOAD", library.c_str(), 1) != 0)
        ::_exit(127);
    for (const auto& [name, value] : settings)
        if (::setenv(name, value.c_str(), 1) != 0)
            ::_exit(127);
}

struct Outcome {
    int status; // the raw wait status, or -1
    std::string err;
};

// Runs the converter as a user would start it: every signal at its default, stdin at /dev/null,
// stdout and stderr into files of `dir`; `setup` runs in the child last, to set a limit, a user,
// a shim or other descriptors (it may _exit(127)).
inline Outcome run(
    const TempDir& dir, const Args& args, const std::function<void()>& setup = [] {}) {
    const pid_t pid = testing::startConverter(args, [&] {
        defaultSignals();
        standardFiles(dir, true);
        setup();
    });
    const int status = testing::waitForConverter(pid);
    return {status, readBytes(dir / "stderr").value_or("?")};
}

// A converter held in the middle of a run. It announces each directory block on stderr, into a
// pipe that holds only a few of its long captions: once the test stops reading, it waits there
// with records in its new file and most of its input unread, for as long as the test needs.
class HeldRun {
public:
    HeldRun(const TempDir& dir, Args args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        args.insert(args.begin(), "--verbose");
        m_pid = testing::startConverter(args, [&] {
            defaultSignals();
            standardFiles(dir, false);
            if (::dup2(fds[1], 2) == -1)
                ::_exit(127);
        });
        ::close(fds[1]);
        m_err = fds[0];
        // Three blocks announced: the first two are converted, more than a buffer of records.
        m_held = readUntilLines(3);
    }
    ~HeldRun() {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            finish();
        }
        if (m_err != -1)
            ::close(m_err);
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Whether the converter is waiting in the middle of its run.
    bool held() const { return m_held; }
    pid_t pid() const { return m_pid; }
    // Lets the converter go on to its end; its raw wait status.
    int finish() {
        readUntilLines(-1);
        m_ended = true;
        return testing::waitForConverter(m_pid);
    }
    int kill(int signal) {
        ::kill(m_pid, signal);
        return finish();
    }
    // What it wrote on stderr so far, but the progress captions.
    std::string err() const {
        std::string messages;
        std::size_t start = 0;
        while (start < m_text.size()) {
            const std::size_t end = std::min(m_text.find('\n', start), m_text.size() - 1);
            const std::string_view line(m_text.data() + start, end + 1 - start);
            if (!line.starts_with("Converting directory: "))
                messages += line;
            start = end + 1;
        }
        return messages;
    }

private:
    // Reads until `lines` more line ends (or, with -1, until the end); false at the end.
    bool readUntilLines(int lines) {
        char buffer[4096];
        while (lines != 0) {
            const ssize_t n = ::read(m_err, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_text.append(buffer, static_cast<std::size_t>(n));
            if (lines > 0)
                lines = std::max(0, lines - static_cast<int>(std::count(buffer, buffer + n, '\n')));
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_err = -1;
    bool m_held = false;
    bool m_ended = false;
    std::string m_text;
};

// ---- Mounts -----------------------------------------------------------------------------------

// A file system mounted for one test, unmounted with it whatever the test's outcome. A loop
// device that `mount -o loop` attaches goes with the mount.
class Mounted {
public:
    ~Mounted() {
        if (!m_point.empty() && ::umount2(m_point.c_str(), 0) != 0)
            ::umount2(m_point.c_str(), MNT_DETACH);
    }
    // Empty, or why it could not be had.
    std::string tmpfs(const std::string& point) {
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64m,mode=0755") != 0)
            return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        m_point = point;
        return {};
    }
    std::string ext4(const std::string& image, const std::string& point) {
        if (!installed("mkfs.ext4"))
            return "no mkfs.ext4";
        std::error_code error;
        writeBytes(image, "");
        fs::resize_file(image, 64 << 20, error);
        const Command made = command("mkfs.ext4 -q -F " + shellQuoted(image));
        if (error || made.status != 0)
            return "mkfs.ext4 failed: " + made.output;
        const Command mounted =
            command("mount -o loop " + shellQuoted(image) + " " + shellQuoted(point));
        if (mounted.status != 0)
            return "no loop device can be mounted here: " + mounted.output;
        m_point = point;
        return {};
    }

    // `source` seen through bindfs at `point`: the same files, on a device of FUSE's.
    std::string bindfs(const std::string& source, const std::string& point) {
        if (!installed("bindfs"))
            return "no bindfs (package bindfs)";
        const Command mounted = command("bindfs " + shellQuoted(source) + " " + shellQuoted(point));
        if (mounted.status != 0)
            return "bindfs cannot mount here (it needs /dev/fuse): " + mounted.output;
        m_point = point;
        return {};
    }
    // The file `source` mounted over the file `point`, as containers mount single files.
    std::string bind(const std::string& source, const std::string& point) {
        if (::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("cannot bind-mount here: ") + std::strerror(errno);
        m_point = point;
        return {};
    }

private:
    std::string m_point;
};

// `chattr +a` on a folder or file for one test, taken off again whatever the outcome, so that it
// can be removed.
class AppendOnly {
public:
    explicit AppendOnly(std::string path) : m_folder(std::move(path)) {}
    ~AppendOnly() {
        if (m_set)
            command("chattr -a " + shellQuoted(m_folder));
    }
    // Empty, or why it cannot be set here.
    std::string set() {
        if (!installed("chattr"))
            return "no chattr (package e2fsprogs)";
        const Command c = command("chattr +a " + shellQuoted(m_folder));
        if (c.status != 0)
            return "chattr +a is refused here (it needs root and a file system that has it): " +
                   c.output;
        m_set = true;
        return {};
    }

private:
    std::string m_folder;
    bool m_set = false;
};

// A case of a test run in a folder of a file system of its own: its name, and how to mount one
// at the point (empty, or why it cannot be had here).
struct MountedPlace {
    const char* name;
    std::function<std::string(Mounted&, const TempDir&, const std::string& point)> mount;
};

inline void PrintTo(const MountedPlace& c, std::ostream* os) {
    *os << c.name;
}

// A folder on the file system of the case, mounted for the test and gone with it; skipped where
// it cannot be mounted.
class OnAFileSystem : public ::testing::TestWithParam<MountedPlace> {
protected:
    void SetUp() override {
        const std::string point = dir / "mnt";
        fs::create_directory(point);
        if (const std::string why = GetParam().mount(mounted, dir, point); !why.empty())
            GTEST_SKIP() << why;
        // Away from the file system's own entries, such as ext4's lost+found.
        folder = point + "/archive";
        fs::create_directory(folder);
    }

    TempDir dir;
    Mounted mounted; // unmounted before the folder it is in goes
    std::string folder;
};

} // namespace quillmere::testing::tools
