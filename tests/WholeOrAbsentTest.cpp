// A new index file appears whole or not at all: quillmere-convert (and the conversion under it)
// over an existing output, through links, under signals, beside another converter, with its
// standard descriptors closed or leading to a closed pipe, and out of memory. Whatever was at
// the output name before a failed run keeps its bytes and stays the same file, and no
// temporary file is left behind.
#include "ConverterRun.h"
#include "FakeEvents.h"
#include "Fixture.h"
#include "SampleIndex.h"
#include "SystemTools.h"
#include "files/InputFile.h"
#include "files/NewFile.h"
#include "program/Process.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <quillmere/Conversion.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quillmere {
namespace {

using testing::dos;
using testing::readBytes;
using testing::Result;
using testing::runConverter;
using testing::TempDir;
using testing::writeBytes;
namespace fs = std::filesystem;
using namespace testing::sample;

const std::string kOld = "last week's good conversion\r\n";

const std::string kAborted = "Transformation aborted.\n";
const std::string kQuestion = "Error reading index file. File is probably corrupted.\n"
                              "Delete new index file created?";
const std::string kNotEnoughMemory = "Not enough memory to convert the index file!\n";
const std::string kTooLong = "a line of it is too long to hold in memory";

// The line after a message that names the file and the reason.
std::string explained(const std::string& file, const std::string& reason) {
    return "quillmere-convert: " + file + ": " + reason + "\n";
}

struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

unsigned permissions(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// The names in the folder, sorted; a temporary file left behind shows up here.
std::vector<std::string> names(const TempDir& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path()))
        found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// ---- A failed run over an existing output ---------------------------------------------------

struct FailureCase {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    // What is printed, given the input's and the output's names.
    std::function<std::string(const std::string&, const std::string&)> err;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    rlim_t memoryLimit = RLIM_INFINITY;
    // Bytes of a Unix text body after the input: one line, as the converter reads it.
    std::size_t unixBody = 0;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedRun : public ::testing::TestWithParam<FailureCase> {};

// The output is reached by its own name, through a symlink, and as one of two hard links.
TEST_P(FailedRun, LeavesTheExistingOutputAsItWas) {
    const FailureCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (c.memoryLimit != RLIM_INFINITY)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    for (const char* through : {"name", "symlink", "hard link"}) {
        SCOPED_TRACE(through);
        TempDir dir;
        writeBytes(dir / "in.idx",
                   c.unixBody > 0 ? c.input + std::string(c.unixBody, 'u') + "\n" : c.input);
        writeBytes(dir / "out", kOld);
        std::string output = dir / "out";
        if (through == std::string("symlink")) {
            fs::create_symlink("out", dir / "link");
            output = dir / "link";
        } else if (through == std::string("hard link")) {
            fs::create_hard_link(dir / "out", dir / "link");
            output = dir / "link";
        }
        const auto before = identity(dir / "out");
        const auto namesBefore = names(dir);
        std::vector<std::string> args = c.options;
        args.push_back(dir / "in.idx");
        args.push_back(output);

        const Result r = runConverter(dir, args, {}, c.fileSizeLimit, c.memoryLimit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err(dir / "in.idx", output));
        EXPECT_EQ(readBytes(dir / "out"), kOld);
        EXPECT_EQ(readBytes(output), kOld);
        EXPECT_EQ(identity(dir / "out"), before) << "the same file, not a copy";
        std::vector<std::string> namesAfter = namesBefore;
        namesAfter.insert(namesAfter.end(), {"stderr", "stdout"});
        std::sort(namesAfter.begin(), namesAfter.end());
        EXPECT_EQ(names(dir), namesAfter) << "no temporary file is left behind";
        if (through == std::string("symlink")) {
            EXPECT_TRUE(fs::is_symlink(dir / "link"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Output, FailedRun,
    ::testing::Values(
        FailureCase{"NotAnIndex",
                    kNotAnIndex,
                    {},
                    [](const std::string& in, const std::string&) {
                        return kNotIndex +
                               explained(in, "this file is not an index of the archive: its "
                                             "first lines name no directory and no "
                                             "Last100Uploads list") +
                               kAborted;
                    }},
        FailureCase{"DamagedAnsweredYes",
                    kDamaged,
                    {},
                    [](const std::string& in, const std::string&) {
                        return kQuestion + " Yes\n" +
                               explained(in,
                                         "some of its entries have no directory line above them") +
                               kAborted;
                    }},
        // The file-size limit fails the writes as a full disk would.
        FailureCase{"WriteErrorAtTheSizeLimit",
                    bigIndex(1, 5000),
                    {},
                    [](const std::string&, const std::string& out) {
                        return kWriteError + explained(out, "File too large") + kAborted;
                    },
                    100000},
        FailureCase{"WriteErrorAtTheSizeLimitComma",
                    bigIndex(1, 5000),
                    {"--style", "comma"},
                    [](const std::string&, const std::string& out) {
                        return kWriteError + explained(out, "File too large") + kAborted;
                    },
                    100000},
        // A Unix text body after a DOS header is one line too long to hold in memory.
        // Running out of memory is not a damaged input: nothing is asked, and nothing is kept.
        FailureCase{"MemoryExhausted",
                    kIndex,
                    {},
                    [](const std::string& in, const std::string&) {
                        return kNotEnoughMemory + explained(in, kTooLong) + kAborted;
                    },
                    RLIM_INFINITY,
                    64 << 20,
                    96 << 20},
        FailureCase{"MemoryExhaustedKeepPartial",
                    kIndex,
                    {"--keep-partial"},
                    [](const std::string& in, const std::string&) {
                        return kNotEnoughMemory + explained(in, kTooLong) + kAborted;
                    },
                    RLIM_INFINITY,
                    64 << 20,
                    96 << 20}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A successful run replaces the output -----------------------------------------------------

struct SuccessCase {
    const char* name;
    std::function<std::string(const TempDir&)> prepare; // returns the output name to give
    std::function<void(const TempDir&)> check;
};

void PrintTo(const SuccessCase& c, std::ostream* os) {
    *os << c.name;
}

class SuccessfulRun : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(SuccessfulRun, ReplacesTheOutputWhole) {
    const SuccessCase& c = GetParam();
    TempDir dir;
    writeBytes(dir / "in.idx", kIndex);
    const std::string output = c.prepare(dir);
    const Result r = runConverter(dir, {dir / "in.idx", output});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes(output), kIndexFixed);
    for (const std::string& name : names(dir))
        EXPECT_NE(name.front(), '.') << "temporary file " << name << " left behind";
    c.check(dir);
}

void setMode(const std::string& name, unsigned mode) {
    ASSERT_EQ(::chmod(name.c_str(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Output, SuccessfulRun,
    ::testing::Values(
        SuccessCase{"ReplacedFileKeepsItsMode",
                    [](const TempDir& d) {
                        writeBytes(d / "out", kOld);
                        setMode(d / "out", 0604);
                        return d / "out";
                    },
                    [](const TempDir& d) { EXPECT_EQ(permissions(d / "out"), 0604u); }},
        SuccessCase{"NewFileGetsTheUsualMode", [](const TempDir& d) { return d / "out"; },
                    [](const TempDir& d) {
                        const mode_t mask = ::umask(0);
                        ::umask(mask);
                        EXPECT_EQ(permissions(d / "out"), 0666u & ~mask);
                    }},
        // The links stay; the file at the end of the chain is what gets replaced.
        SuccessCase{"ChainOfRelativeSymlinks",
                    [](const TempDir& d) {
                        fs::create_directory(d / "sub");
                        writeBytes(d / "sub/target", kOld);
                        setMode(d / "sub/target", 0640);
                        fs::create_symlink("sub/target", d / "link1");
                        fs::create_symlink("link1", d / "link2");
                        return d / "link2";
                    },
                    [](const TempDir& d) {
                        EXPECT_TRUE(fs::is_symlink(d / "link1"));
                        EXPECT_TRUE(fs::is_symlink(d / "link2"));
                        EXPECT_EQ(readBytes(d / "sub/target"), kIndexFixed);
                        EXPECT_EQ(permissions(d / "sub/target"), 0640u);
                        EXPECT_EQ(testing::fs::directory_iterator(d / "sub")->path().filename(),
                                  "target");
                    }},
        SuccessCase{"DanglingSymlinkGetsItsTarget",
                    [](const TempDir& d) {
                        fs::create_symlink("made-by-run", d / "link");
                        return d / "link";
                    },
                    [](const TempDir& d) {
                        EXPECT_TRUE(fs::is_symlink(d / "link"));
                        EXPECT_EQ(readBytes(d / "made-by-run"), kIndexFixed);
                    }},
        // Replacing by rename leaves other names of the old file with the old bytes.
        SuccessCase{"OtherHardLinkKeepsTheOldFile",
                    [](const TempDir& d) {
                        writeBytes(d / "out", kOld);
                        fs::create_hard_link(d / "out", d / "other");
                        return d / "out";
                    },
                    [](const TempDir& d) { EXPECT_EQ(readBytes(d / "other"), kOld); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Signals --------------------------------------------------------------------------------

// Reads from `fd` until `lines` line ends have come; false if the writer went away first.
bool readLines(int fd, int lines) {
    char buffer[4096];
    while (lines > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        lines -= static_cast<int>(std::count(buffer, buffer + n, '\n'));
    }
    return true;
}

// The size of the new file that the converter `pid` holds open in `dir`, whether it has a name
// yet or not (an unnamed one shows as "DIR/#INODE (deleted)"); 0 when it holds none. Its input
// and the old output are not it.
std::uintmax_t newFileSize(pid_t pid, const TempDir& dir) {
    const auto input = identity(dir / "in.idx");
    const auto old = identity(dir / "out");
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::uintmax_t size = 0;
    for (const auto& e : fs::directory_iterator(fds)) {
        std::error_code error;
        const std::string target = fs::read_symlink(e.path(), error).string();
        struct stat st {};
        if (!error && target.rfind(dir.path().string() + "/", 0) == 0 &&
            ::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const Identity id{st.st_dev, st.st_ino};
            if (id != input && id != old)
                size = std::max<std::uintmax_t>(size, st.st_size);
        }
    }
    return size;
}

// Every signal whose default action ends a program.
const int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                              SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// The converter announces each directory block on stderr, into a pipe that holds only a few
// of its long captions: once the test stops reading, the converter waits in the middle of the
// input, records already in its new file, and the signal finds it there.
TEST(Signal, EndsTheRunAndLeavesTheOldOutputAndNoTemporaryFile) {
    for (int signal : kEndingSignals) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        writeBytes(dir / "in.idx", bigIndex(40, 300, 1000));
        writeBytes(dir / "out", kOld);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        ::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
        const pid_t pid = testing::startConverter({"--verbose", dir / "in.idx", dir / "out"}, [&] {
            // Ignored or blocked signals stay so across exec; these must reach the converter.
            testing::tools::defaultSignals();
            if (::dup2(pipeFds[1], 2) == -1)
                ::_exit(127);
            ::close(pipeFds[0]);
        });
        ::close(pipeFds[1]);
        // Three blocks announced: the first two are converted, more than a buffer of records.
        const bool announced = readLines(pipeFds[0], 3);
        const std::uintmax_t written = newFileSize(pid, dir);
        ::kill(pid, signal);
        const int status = testing::waitForConverter(pid);
        ::close(pipeFds[0]);

        EXPECT_TRUE(announced);
        EXPECT_GT(written, 0u) << "the signal came after records were written";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(readBytes(dir / "out"), kOld);
        EXPECT_EQ(names(dir), (std::vector<std::string>{"in.idx", "out"}));
    }
}

// The start-up that both programs share, run in a child of the test: a signal in the middle of
// a new file removes it and ends the child as the signal would; closed standard descriptors
// are taken by /dev/null, so that no file can get their numbers.
TEST(Signal, SharedStartUpRemovesTheNewFileAndDies) {
    TempDir dir;
    writeBytes(dir / "out", kOld);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(0);
        ::close(2);
        ::signal(SIGTERM, SIG_DFL);
        prepareProcess();
        NewFile file(InputFile::kBufferSize, nullptr);
        if (::fcntl(0, F_GETFD) == -1 || ::fcntl(2, F_GETFD) == -1 ||
            !file.create(dir / "out", {}) ||
            file.writer().writeLine({std::string(3 * InputFile::kBufferSize, 'x')}) != 0)
            ::_exit(1);
        ::raise(SIGTERM);
        ::_exit(2);
    }
    const int status = testing::waitForConverter(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(readBytes(dir / "out"), kOld);
    EXPECT_EQ(names(dir), std::vector<std::string>{"out"});
}

// ---- Two converters, one output ---------------------------------------------------------------

TEST(TwoConverters, OnOneOutputGiveOneCompleteOutput) {
    TempDir dir;
    writeBytes(dir / "in.idx", bigIndex(4, 5000));
    ASSERT_EQ(runConverter(dir, {dir / "in.idx", dir / "fixed"}).status, 0);
    ASSERT_EQ(runConverter(dir, {"--style", "comma", dir / "in.idx", dir / "comma"}).status, 0);
    const auto fixed = readBytes(dir / "fixed");
    const auto comma = readBytes(dir / "comma");

    for (int round = 0; round < 3; ++round) {
        const auto quiet = [] {
            const int null = ::open("/dev/null", O_RDWR);
            if (null == -1 || ::dup2(null, 0) == -1 || ::dup2(null, 1) == -1 ||
                ::dup2(null, 2) == -1)
                ::_exit(127);
        };
        const pid_t first = testing::startConverter({dir / "in.idx", dir / "out"}, quiet);
        const pid_t second =
            testing::startConverter({"--style", "comma", dir / "in.idx", dir / "out"}, quiet);
        const int firstStatus = testing::waitForConverter(first);
        const int secondStatus = testing::waitForConverter(second);
        EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
        EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
        const auto out = readBytes(dir / "out");
        EXPECT_TRUE(out == fixed || out == comma)
            << "a mixture of " << out.value_or("").size() << " bytes";
    }
    EXPECT_EQ(names(dir),
              (std::vector<std::string>{"comma", "fixed", "in.idx", "out", "stderr", "stdout"}));
}

// ---- Standard descriptors -------------------------------------------------------------------

// A reader that goes away is a write error like any other, not a silent death by SIGPIPE.
TEST(StandardDescriptors, ClosedPipeAsOutputIsAWriteError) {
    TempDir dir;
    writeBytes(dir / "in.idx", bigIndex(1, 5000));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string errName = dir / "stderr";
    const pid_t pid = testing::startConverter({dir / "in.idx", "/dev/stdout"}, [&] {
        ::signal(SIGPIPE, SIG_DFL);
        ::close(pipeFds[0]);
        const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err == -1 || ::dup2(pipeFds[1], 1) == -1 || ::dup2(err, 2) == -1)
            ::_exit(127);
    });
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    const int status = testing::waitForConverter(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(readBytes(errName), kWriteError + explained("/dev/stdout", "Broken pipe") + kAborted);
}

// With stdout and stderr closed, the output must not take their numbers and receive the
// progress text.
TEST(StandardDescriptors, ClosedStdoutAndStderrNeverReachTheOutput) {
    TempDir dir;
    writeBytes(dir / "in.idx", kIndex);
    const pid_t pid = testing::startConverter({"--verbose", dir / "in.idx", dir / "out"}, [] {
        ::close(1);
        ::close(2);
    });
    const int status = testing::waitForConverter(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(readBytes(dir / "out"), kIndexFixed);
}

// ---- An output that may not be written --------------------------------------------------------

// An existing output this user may not write, in a folder where no file can be made either: it
// is refused, whichever of the two is found first, and stays as it was. The converter runs as a
// user who may not write there (root may write anywhere, so it runs as nobody then). The other
// inputs and the other reasons why no temporary file can be made: PromiseTest.
TEST(UnwritableOutput, InAReadOnlyFolderIsRefusedAndLeftAsItWas) {
    TempDir dir;
    const std::string folder = dir / "ro";
    fs::create_directory(folder);
    writeBytes(folder + "/in.idx", kIndex);
    writeBytes(folder + "/out", kOld);
    setMode(folder + "/out", 0444);
    setMode(folder + "/in.idx", 0644);
    setMode(dir.path().string(), 0755);
    setMode(folder, 0555);
    const bool root = ::geteuid() == 0;
    const std::string errName = dir / "stderr";
    const pid_t pid = testing::startConverter({folder + "/in.idx", folder + "/out"}, [&] {
        const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (err == -1 || ::dup2(err, 2) == -1 || ::fchmod(err, 0666) != 0)
            ::_exit(127);
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(127);
    });
    const int status = testing::waitForConverter(pid);
    setMode(folder, 0755);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = readBytes(errName).value_or("");
    const std::string refused =
        "Output file name is not correct!\nquillmere-convert: " + folder + "/out: ";
    EXPECT_EQ(err.rfind(refused, 0), 0u) << err;
    EXPECT_TRUE(err.ends_with("Permission denied\nquillmere-convert: you may not change " + folder +
                              "/out; choose another name\n" + kAborted))
        << err;
    EXPECT_EQ(readBytes(folder + "/out"), kOld);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.idx", "out"}));
}

// ---- Removal by identity ----------------------------------------------------------------------

// While the damaged-file question is open, another program replaces the new file with one of
// its own: Yes must not remove that one.
class RenamingEvents : public testing::FakeEvents {
public:
    std::function<void()> whileAsking;
    bool keepPartial(std::string_view file, unsigned long long records, const Reason& reason,
                     bool deletable) override {
        if (whileAsking)
            whileAsking();
        return FakeEvents::keepPartial(file, records, reason, deletable);
    }
};

TEST(RemovalByIdentity, YesRemovesOnlyTheFileThisRunCreated) {
    TempDir dir;
    writeBytes(dir / "in.idx", kDamaged);
    RenamingEvents window;
    std::string stranger;
    window.whileAsking = [&] {
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".out.", 0) == 0) {
                stranger = e.path().string();
                writeBytes(dir / "theirs", "someone else's file");
                fs::rename(dir / "theirs", stranger);
            }
        }
        // An unnamed new file leaves no name to take: a file that only looks like one stays too.
        if (stranger.empty()) {
            stranger = dir / ".out.AbCdEf";
            writeBytes(stranger, "someone else's file");
        }
    };
    EXPECT_FALSE(convertIndex(window, dir / "in.idx", dir / "out"));
    ASSERT_FALSE(stranger.empty()) << "the question was asked";
    EXPECT_EQ(readBytes(stranger), "someone else's file");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

} // namespace
} // namespace quillmere
