// The promise that an output appears whole or not at all, kept on the paths beside the ordinary
// folder: no temporary file possible beside the output, a file-size limit, the names of the
// program's own descriptors, a closed standard output, and a signal just before the publishing
// rename. Each runs quillmere-convert as a script would.
#include "ConverterRun.h"
#include "Fixture.h"
#include "SampleIndex.h"
#include "SystemTools.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace quillmere {
namespace {

using testing::dos;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;
namespace fs = std::filesystem;
using namespace testing::sample;
using Args = std::vector<std::string>;
using namespace testing::tools;

const std::string kOld = "OLD\r\n";
const std::string kAborted = "Transformation aborted.\n";
const std::string kOutputNotCorrect = "Output file name is not correct!\n";
constexpr uid_t kNobody = 65534;

// In the child: from root to an unprivileged user, who may not write where root may.
void becomeNobody() {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(127);
}

bool canBecomeNobody() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        becomeNobody();
        ::_exit(0);
    }
    return exitedWith(testing::waitForConverter(pid), 0);
}

struct FileState {
    std::optional<std::string> bytes;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& s, std::ostream* os) {
    *os << (s.bytes ? ::testing::PrintToString(*s.bytes) : "absent") << ", inode " << s.inode
        << ", mode " << std::oct << s.mode << std::dec << ", owner " << s.owner;
}

FileState stateOf(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return {};
    return {readBytes(name), st.st_ino, st.st_mode & 07777, st.st_uid};
}

// `entries` entries in one directory block: a conversion of about 75 bytes an entry.
std::string manyEntries(int entries) {
    std::string index = dos({kStars, "** Directory: ftp/pub/pc/win95/sounds", kStars});
    for (int e = 0; e < entries; ++e)
        index += dos({"BEEP" + std::to_string(e) + ".ZIP      01/02/96    12345  x",
                      "A beep, number " + std::to_string(e)});
    return index;
}

// ---- No temporary file beside the output --------------------------------------------------

// A tmpfs mounted for one test, and gone with it.
class Mounted {
public:
    ~Mounted() {
        if (!m_point.empty())
            ::umount2(m_point.c_str(), MNT_DETACH);
    }
    bool mount(const std::string& point, const std::string& options) {
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        m_point = point;
        return true;
    }

private:
    std::string m_point;
};

// Where no temporary file can be made beside an existing output, the output is refused before
// the input is recognised, whatever the input holds, and the existing file is never emptied,
// written or removed.
struct Place {
    TempDir& dir;
    Mounted& mounted;
    std::string folder; // where the output is
    std::string output; // the output's name as given
    std::function<void()> inChild = [] {};
    std::string reason;
};

struct NoTemporaryFileCase {
    const char* name;
    // Sets up the output's folder; leaves an empty reason (and says why in `skip`) where the
    // environment cannot provide it.
    std::function<void(Place&, std::string& skip)> prepare;
};

struct InputCase {
    const char* name;
    std::string bytes;
    Args options;
};

void PrintTo(const NoTemporaryFileCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

// Why no file can be made in `folder`: what a user may not do, or what the system said.
std::string cannotCreate(const std::string& folder, const std::string& why) {
    if (why == "Permission denied")
        return "you may not create files in the folder " + folder + "; choose a folder of your own";
    return "no file can be made in the folder " + folder + ": " + why;
}

// The lowest limit of descriptors under which the converter still opens `input`: the next
// descriptor it asks for, for its temporary file, is then refused.
std::optional<rlim_t> lowestLimitThatOpens(TempDir& dir, const std::string& input) {
    fs::create_directory(dir / "probe");
    for (rlim_t limit = 3; limit < 64; ++limit) {
        const Outcome r = run(dir, {input, dir / "probe/out"}, [&] {
            const rlimit l{limit, limit};
            if (::setrlimit(RLIMIT_NOFILE, &l) != 0)
                ::_exit(127);
        });
        // A converter that did not start at all (a sanitizer's runtime also needs
        // descriptors) tells nothing.
        const bool ran = exitedWith(r.status, 0) || exitedWith(r.status, 1);
        if (ran && r.err.find("Input file not found!") == std::string::npos &&
            r.err.find("Sanitizer") == std::string::npos) {
            fs::remove_all(dir / "probe");
            return limit;
        }
    }
    return std::nullopt;
}

class NoTemporaryFile
    : public ::testing::TestWithParam<std::tuple<NoTemporaryFileCase, InputCase>> {
protected:
    void TearDown() override {
        // Back to a folder the test may empty, whatever the case made of it.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.is_directory())
                ::chmod(e.path().c_str(), 0755);
    }

    TempDir dir;
    Mounted mounted;
};

TEST_P(NoTemporaryFile, RefusesTheOutputAndLeavesItAsItWas) {
    const auto& [setup, input] = GetParam();
    writeBytes(dir / "in.idx", input.bytes);
    ASSERT_EQ(::chmod((dir / "in.idx").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    Place place{dir, mounted, dir / "folder", dir / "folder/out", [] {}, {}};
    fs::create_directory(place.folder);
    std::string skip;
    setup.prepare(place, skip);
    if (place.reason.empty())
        GTEST_SKIP() << skip;
    const FileState before = stateOf(place.output);
    const std::vector<std::string> namesBefore = names(place.folder);
    ASSERT_EQ(before.bytes, kOld);

    Args args = input.options;
    args.insert(args.end(), {dir / "in.idx", place.output});
    const Outcome r = run(dir, args, place.inChild);

    EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r.status);
    EXPECT_EQ(r.err, kOutputNotCorrect + "quillmere-convert: " + place.output + ": " +
                         place.reason + "\n" + kAborted);
    EXPECT_EQ(stateOf(place.output), before) << "the same file, its bytes and its mode";
    EXPECT_EQ(names(place.folder), namesBefore) << "no temporary file is left behind";
}

const NoTemporaryFileCase kNoTemporaryFileCases[] = {
    // As root, who may write anywhere, the converter runs as nobody.
    {"ReadOnlyFolder",
     [](Place& p, std::string& skip) {
         if (::geteuid() == 0 && !canBecomeNobody()) {
             skip = "the tests run as root and cannot switch to the user nobody";
             return;
         }
         writeBytes(p.output, kOld);
         ::chmod(p.output.c_str(), 0666);
         ::chmod(p.folder.c_str(), 0555);
         p.inChild = becomeNobody;
         p.reason = cannotCreate(p.folder, "Permission denied");
     }},
    // The folder's file system has no inode left for a new file.
    {"NoInodeLeft",
     [](Place& p, std::string& skip) {
         if (!p.mounted.mount(p.folder, "size=1m,nr_inodes=2,mode=0755")) {
             skip = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
             return;
         }
         // Its own root and the output take both inodes.
         writeBytes(p.output, kOld);
         ::chmod(p.output.c_str(), 0644);
         writeBytes(p.folder + "/probe", "x");
         if (fs::exists(p.folder + "/probe")) {
             skip = "the tmpfs gave more inodes than asked for";
             return;
         }
         p.reason = cannotCreate(p.folder, "No space left on device");
     }},
    // The input opens, the temporary file finds no descriptor left.
    {"NoDescriptorLeft",
     [](Place& p, std::string& skip) {
#if defined(__SANITIZE_ADDRESS__)
         // Its memory checks open a pipe, which a converter at its descriptor limit cannot.
         skip = "the sanitizers' runtime reports false errors without a descriptor to spare";
         return;
#endif
         writeBytes(p.output, kOld);
         ::chmod(p.output.c_str(), 0644);
         const std::optional<rlim_t> limit = lowestLimitThatOpens(p.dir, p.dir / "in.idx");
         if (!limit) {
             skip = "the converter does not open its input under any low descriptor limit";
             return;
         }
         p.inChild = [limit = *limit] {
             const rlimit l{limit, limit};
             if (::setrlimit(RLIMIT_NOFILE, &l) != 0)
                 ::_exit(127);
         };
         p.reason = cannotCreate(p.folder, "Too many open files");
     }},
    // The output's name fits the longest file name (255 bytes), ".NAME.XXXXXX" does not.
    // A file the user may write, owned by another user in a sticky folder: a rename over it
    // is not allowed, so the new file could never take its name.
    {"StickyFolder",
     [](Place& p, std::string& skip) {
         if (::geteuid() != 0 || !canBecomeNobody()) {
             skip = "needs root, to own the output while another user runs the converter";
             return;
         }
         writeBytes(p.output, kOld);
         ::chmod(p.output.c_str(), 0666);
         ::chmod(p.folder.c_str(), 01777);
         p.inChild = becomeNobody;
         p.reason = "the folder " + p.folder +
                    " does not let you replace this file (it is another user's, or the folder is "
                    "append-only); choose another name or folder";
     }},
};

const InputCase kInputCases[] = {
    // Passes the DOS test, so the output's refusal is what it meets next.
    {"NotAnIndex", kNotAnIndex, {}},
    {"DamagedAnsweredYes", kDamaged, {}},
    {"DamagedAnsweredNo", kDamaged, {"--keep-partial"}},
    {"ValidIndex", kIndex, {}},
};

INSTANTIATE_TEST_SUITE_P(Output, NoTemporaryFile,
                         ::testing::Combine(::testing::ValuesIn(kNoTemporaryFileCases),
                                            ::testing::ValuesIn(kInputCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The temporary file is found through its folder, not by its path: an output whose own path is as
// long as a path can be is replaced like any other.
TEST(PathAtTheLimit, IsReplacedWhole) {
    TempDir dir;
    writeBytes(dir / "in.idx", kIndex);
    constexpr std::size_t kOutputLength = PATH_MAX - 6;
    std::string folder = dir / "folder";
    fs::create_directory(folder);
    while (kOutputLength - folder.size() - 1 > 200) {
        folder +=
            "/" + std::string(std::min<std::size_t>(200, kOutputLength - folder.size() - 100), 'd');
        fs::create_directory(folder);
    }
    const std::string output = folder + "/" + std::string(kOutputLength - folder.size() - 1, 'n');
    writeBytes(output, kOld);

    const Outcome r = run(dir, {dir / "in.idx", output});

    EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r.status) << r.err;
    EXPECT_EQ(readBytes(output), kIndexFixed);
    EXPECT_EQ(names(folder), std::vector<std::string>{fs::path(output).filename().string()});
}

// ---- A file-size limit ----------------------------------------------------------------------

// Under `ulimit -f`, with SIGXFSZ at its default (which would end the program), a write beyond
// the limit is an ordinary write error: the message, the reason, exit 1. A regular output keeps
// its old bytes and no temporary file is left.
TEST(FileSizeLimit, IsAnOrdinaryWriteError) {
    for (const bool toStdout : {false, true}) {
        SCOPED_TRACE(toStdout ? "standard output" : "a regular output");
        TempDir dir;
        fs::create_directory(dir / "folder");
        const std::string output = dir / "folder/out";
        writeBytes(output, kOld);
        writeBytes(dir / "in.idx", manyEntries(5000));
        const FileState before = stateOf(output);
        const Outcome r = run(dir, {dir / "in.idx", toStdout ? "-" : output}, [] {
            const rlimit limit{100 * 1024, 100 * 1024};
            if (::signal(SIGXFSZ, SIG_DFL) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(127);
        });
        EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r.status);
        EXPECT_EQ(r.err, kWriteError +
                             "quillmere-convert: " + (toStdout ? "standard output" : output) +
                             ": File too large\n" + kAborted);
        EXPECT_EQ(stateOf(output), before);
        EXPECT_EQ(names(dir / "folder"), std::vector<std::string>{"out"});
    }
}

// ---- The program's own descriptors as the output ----------------------------------------------

// `for f in a b; do quillmere-convert "$f" /dev/stdout; done >> all.txt`: a name for one of the
// program's descriptors is written through that descriptor, as - is, so each run appends to
// what is there. The file is never renamed over, so it stays the same file.
struct DescriptorCase {
    const char* name;
    const char* output;
    int fd; // the descriptor the file is opened as, appending
};

void PrintTo(const DescriptorCase& c, std::ostream* os) {
    *os << c.output;
}

class DescriptorName : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorName, AppendsWhereTheDescriptorAppends) {
    const DescriptorCase& c = GetParam();
    TempDir dir;
    const std::string inputs[] = {dir / "a.idx", dir / "b.idx"};
    writeBytes(inputs[0], kIndex);
    writeBytes(inputs[1], manyEntries(3));
    std::string expected = kOld;
    for (const std::string& input : inputs) {
        ASSERT_TRUE(exitedWith(run(dir, {input, dir / "one"}).status, 0));
        expected += readBytes(dir / "one").value_or("?");
    }
    fs::remove(dir / "one");
    const std::string all = dir / "all.txt";
    writeBytes(all, kOld);
    const FileState before = stateOf(all);

    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const Outcome r = run(dir, {input, c.output}, [&] {
            const int fd = ::open(all.c_str(), O_WRONLY | O_APPEND);
            if (fd == -1 || ::dup2(fd, c.fd) == -1)
                ::_exit(127);
            if (fd != c.fd)
                ::close(fd);
        });
        EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r.status) << "\n" << r.err;
        if (c.fd != 2) {
            EXPECT_EQ(r.err, "");
        }
    }
    const FileState after = stateOf(all);
    EXPECT_EQ(after.bytes, expected);
    EXPECT_EQ(after.inode, before.inode) << "written through the descriptor, never replaced";
    for (const std::string& name : names(dir.path().string()))
        EXPECT_NE(name.front(), '.') << "temporary file " << name << " left behind";
}

INSTANTIATE_TEST_SUITE_P(Output, DescriptorName,
                         ::testing::Values(DescriptorCase{"DevStdout", "/dev/stdout", 1},
                                           DescriptorCase{"DevStderr", "/dev/stderr", 2},
                                           DescriptorCase{"DevFd", "/dev/fd/3", 3},
                                           DescriptorCase{"ProcSelfFd", "/proc/self/fd/3", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A closed standard output -------------------------------------------------------------------

// `quillmere-convert in.idx - >&-`: the start-up puts /dev/null in place of the closed
// descriptor so that no file takes its number, but the records must not vanish there as if
// written. The same for the descriptor's name.
TEST(ClosedStandardOutput, IsAWriteError) {
    for (const char* output : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(output);
        TempDir dir;
        writeBytes(dir / "in.idx", kIndex);
        const Outcome r = run(dir, {dir / "in.idx", output}, [] { ::close(1); });
        EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r.status);
        // The message, a line naming standard output with the reason, the final word.
        static const std::regex expected("Error writing new index file!\n"
                                         "quillmere-convert: [^\n]*: Bad file descriptor\n"
                                         "Transformation aborted\\.\n");
        EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err;
    }
}

// ---- A signal just before the publishing rename ----------------------------------------------

// In the child: quillmere-convert with the shim preloaded and its settings in the environment.
void preloadShim(const std::vector<std::pair<const char*, std::string>>& settings) {
    preload(QUILLMERE_RENAME_SHIM, settings);
}

// The calls the shim noted, in their order.
std::vector<std::string> callsIn(const std::string& log) {
    std::vector<std::string> calls;
    std::istringstream lines(readBytes(log).value_or(""));
    for (std::string line; std::getline(lines, line);)
        calls.push_back(line);
    return calls;
}

// The preloaded shim sends the converter SIGTERM from inside its rename, then renames, or fails
// the rename. A run whose new output took the name exits 0; one whose rename failed leaves the
// old output and no temporary file, and ends by the signal. Never a killed status with the new
// output in place.
struct RenameCase {
    const char* name;
    const char* mode; // what the shim does after the signal
    bool published;
};

void PrintTo(const RenameCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalAtTheRename : public ::testing::TestWithParam<RenameCase> {};

TEST_P(SignalAtTheRename, NeverSaysKilledWhileTheNewOutputStands) {
    const RenameCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "folder");
    const std::string output = dir / "folder/out";
    const std::string log = dir / "calls";
    writeBytes(output, kOld);
    writeBytes(dir / "in.idx", kIndex);
    const Outcome r = run(dir, {dir / "in.idx", output}, [&] {
        ::signal(SIGTERM, SIG_DFL);
        preloadShim({{"QUILLMERE_TEST_RENAME", c.mode}, {"QUILLMERE_TEST_LOG", log}});
    });
    ASSERT_TRUE(readBytes(log)) << "the converter's rename went through the shim; "
                                << describe(r.status) << "\n"
                                << r.err;
    const std::optional<std::string> after = readBytes(output);
    EXPECT_FALSE(WIFSIGNALED(r.status) && after == kIndexFixed)
        << "killed, yet the new output stands";
    if (c.published) {
        EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r.status) << "\n" << r.err;
        EXPECT_EQ(after, kIndexFixed);
    } else {
        EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGTERM)
            << describe(r.status) << "\n"
            << r.err;
        EXPECT_EQ(after, kOld);
    }
    EXPECT_EQ(names(dir / "folder"), std::vector<std::string>{"out"});
}

INSTANTIATE_TEST_SUITE_P(Output, SignalAtTheRename,
                         ::testing::Values(RenameCase{"RenameSucceeds", "pass", true},
                                           RenameCase{"RenameFails", "fail", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The disk
// ------------------------------------------------------------------------------------

// The new file's data reaches the disk before it takes the name, and the name after: a power cut
// at any moment leaves the old output or the whole new one. A sync that fails is a write error;
// before the rename the old output stays, after it the new one does, and the user hears which.
struct SyncCase {
    const char* name;
    std::vector<std::string> options;
    std::string failing; // the calls the shim fails
    int exit;
    std::vector<std::string> synced; // the syncs seen, in their order around the rename
    bool published;
    std::string reason;
};

void PrintTo(const SyncCase& c, std::ostream* os) {
    *os << c.name;
}

class Sync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(Sync, DataBeforeTheNameAndTheNameAfter) {
    const SyncCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "folder");
    const std::string output = dir / "folder/out";
    const std::string log = dir / "calls";
    writeBytes(output, kOld);
    writeBytes(dir / "in.idx", kIndex);
    Args args = c.options;
    args.insert(args.end(), {dir / "in.idx", output});
    const Outcome r = run(dir, args, [&] {
        preloadShim({{"QUILLMERE_TEST_LOG", log}, {"QUILLMERE_TEST_FAIL", c.failing}});
    });

    EXPECT_TRUE(exitedWith(r.status, c.exit)) << describe(r.status) << "\n" << r.err;
    std::vector<std::string> seen;
    for (const std::string& call : callsIn(log)) {
        if (call != "link" && call != "unlink")
            seen.push_back(call);
    }
    EXPECT_EQ(seen, c.synced);
    EXPECT_EQ(readBytes(output), c.published ? kIndexFixed : kOld);
    EXPECT_EQ(names(dir / "folder"), std::vector<std::string>{"out"});
    if (!c.reason.empty()) {
        const std::string reason =
            std::regex_replace(c.reason, std::regex("FOLDER"), dir / "folder");
        EXPECT_EQ(r.err, "Error writing new index file!\nquillmere-convert: " + output + ": " +
                             reason + "\n" + kAborted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Output, Sync,
    ::testing::Values(
        SyncCase{"Synced", {}, "", 0, {"fdatasync", "rename", "fsync"}, true, ""},
        SyncCase{"NoSync", {"--no-sync"}, "", 0, {"rename"}, true, ""},
        SyncCase{"DataSyncFails", {}, "fdatasync", 1, {"fdatasync"}, false, "Input/output error"},
        SyncCase{"FolderSyncFails",
                 {},
                 "fsync",
                 1,
                 {"fdatasync", "rename", "fsync"},
                 true,
                 "the new index has its name, but the folder FOLDER could not be written to the "
                 "disk: Input/output error"}),
    [](const auto& info) { return std::string(info.param.name); });

// A new output is linked straight under its name; when another program took the name meanwhile,
// the new file replaces what it made there, as it would a file found at the start, through its
// hidden name and a rename, and nothing else is left.
TEST(NameTakenMeanwhile, TheNewOutputReplacesIt) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    const std::string output = dir / "folder/out";
    const std::string log = dir / "calls";
    writeBytes(dir / "in.idx", kIndex);
    const Outcome r = run(dir, {dir / "in.idx", output}, [&] {
        preloadShim({{"QUILLMERE_TEST_OCCUPY", "1"}, {"QUILLMERE_TEST_LOG", log}});
    });
    EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r.status) << "\n" << r.err;
    // Linked twice (under its name, then under its hidden one), or more where a link needs
    // /proc; renamed once.
    std::vector<std::string> calls = callsIn(log);
    EXPECT_GE(std::count(calls.begin(), calls.end(), "link"), 2);
    calls.erase(std::remove(calls.begin(), calls.end(), "link"), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"fdatasync", "rename", "fsync"}));
    EXPECT_EQ(readBytes(output), kIndexFixed);
    EXPECT_EQ(names(dir / "folder"), std::vector<std::string>{"out"});
}

// Neither renamed nor removed: the file that stays is named, not the output, which is intact.
TEST(StrayTemporaryFile, IsReportedByItsOwnName) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    const std::string output = dir / "folder/out";
    writeBytes(output, kOld);
    writeBytes(dir / "in.idx", kIndex);
    const Outcome r = run(dir, {dir / "in.idx", output}, [&] {
        ::signal(SIGTERM, SIG_IGN);
        preloadShim({{"QUILLMERE_TEST_RENAME", "fail"}, {"QUILLMERE_TEST_FAIL", "unlink"}});
    });

    EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r.status) << "\n" << r.err;
    EXPECT_EQ(readBytes(output), kOld);
    std::vector<std::string> left = names(dir / "folder");
    ASSERT_EQ(left.size(), 2u);
    const std::string stray = left[0] == "out" ? left[1] : left[0];
    EXPECT_TRUE(stray.starts_with(".out.")) << stray;
    EXPECT_NE(r.err.find("could not delete " + (dir / "folder/") + stray + ": "), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("could not delete " + output + ":"), std::string::npos) << r.err;
    fs::remove(dir / ("folder/" + stray));
}

} // namespace
} // namespace quillmere
