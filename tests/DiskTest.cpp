// The output's promise where the program meets the system around it: other users racing for the
// new file, the old file's ACL and extended attributes, a folder's default ACL, the new file's
// mode from its first moment, a kill that no handler sees, an input that changes under the
// reader, memory running out, and a folder that only grows. quillmere-convert runs as a user or
// a script would start it, and what it leaves is looked at on the disk.
#include "ConverterRun.h"
#include "Fixture.h"
#include "SampleIndex.h"
#include "SystemTools.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

const std::string kOld = "last week's good conversion\r\n";
const std::string kCorrupted = "Error reading index file. File is probably corrupted.";
const std::string kQuestion = "Delete new index file created?";
const std::string kChanged = "the file changed while it was being read";
const std::string kNoMemory = "Not enough memory to convert the index file!";
const std::string kOutputNotCorrect = "Output file name is not correct!\n";
constexpr uid_t kNobody = 65534;
// daemon, on Debian and most systems: a user other than the tests' own to give an ACL entry.
constexpr uid_t kDaemon = 1;

// ---- Other users ------------------------------------------------------------------------------

// What a racer saw, in memory it shares with the test.
struct RaceCount {
    std::atomic<int> ready;      // 1 once it runs as nobody, -1 when it could not
    std::atomic<long> sightings; // names that were not the output itself
    std::atomic<long> opened;    // files it could open
    std::atomic<long> bytes;     // bytes it read from them
};

// A private output (0600, root's) converted again and again, while another user opens every
// name that appears in its folder as fast as it can. Whether the new file is still unnamed,
// just linked under its hidden name, or already the output, it must never be readable.
TEST(OtherUsers, NeverReadTheNewFileOfAPrivateOutput) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the racer as another user";
    TempDir dir;
    const std::string folder = dir / "private";
    fs::create_directory(folder);
    // Searchable and listable by the racer, as a home or a shared folder often is.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const std::string output = folder + "/secret.txt";
    writeBytes(output, kOld);
    ASSERT_EQ(::chmod(output.c_str(), 0600), 0);
    writeBytes(dir / "in.idx", bigIndex(8, 400));

    void* shared = ::mmap(nullptr, sizeof(RaceCount), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* count = new (shared) RaceCount{};
    const pid_t racer = ::fork();
    if (racer == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            count->ready = -1;
            ::_exit(1);
        }
        count->ready = 1;
        char buffer[65536];
        for (;;) {
            DIR* d = ::opendir(folder.c_str());
            if (!d)
                continue;
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                if (name != "secret.txt")
                    ++count->sightings;
                const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_NONBLOCK);
                if (fd == -1)
                    continue;
                ++count->opened;
                ssize_t n;
                while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                    count->bytes += n;
                ::close(fd);
            }
            ::closedir(d);
        }
    }
    // Ended however the test ends, so that no racer outlives it.
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> stopRacer(
        &racer, [](const pid_t* p) {
            ::kill(*p, SIGKILL);
            ::waitpid(*p, nullptr, 0);
        });
    while (count->ready == 0)
        ::usleep(1000);
    ASSERT_EQ(count->ready, 1) << "the racer could not become nobody";

    std::optional<std::string> expected;
    for (int round = 0; round < 30; ++round) {
        const Outcome r = run(dir, {dir / "in.idx", output});
        ASSERT_TRUE(exitedWith(r.status, 0)) << describe(r.status) << "\n" << r.err;
        struct stat st {};
        ASSERT_EQ(::stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        if (!expected)
            expected = readBytes(output);
        const auto now = readBytes(output);
        EXPECT_TRUE(now == expected) << shown(now);
    }
    ::kill(racer, SIGKILL);
    EXPECT_EQ(count->opened, 0) << count->bytes << " bytes read; " << count->sightings
                                << " sightings of another name";
    EXPECT_EQ(count->bytes, 0);
    ::munmap(shared, sizeof(RaceCount));
}

// ---- What the replaced file keeps, and what a new one gets -----------------------------------

// Where the tools or the file system cannot hold an ACL or a user attribute, why.
std::optional<std::string> whyNoAclTools() {
    for (const char* tool : {"getfacl", "setfacl", "getfattr", "setfattr"})
        if (!installed(tool))
            return std::string("no ") + tool + " (packages acl and attr)";
    return std::nullopt;
}

// The ACL as getfacl shows it, with numeric ids and no header.
std::string aclOf(const std::string& name) {
    return command("getfacl -cpn " + shellQuoted(name)).output;
}

// `chmod 640 f; setfacl -m u:daemon:rw f; setfattr -n user.note -v keep f`, then a conversion
// to f: daemon keeps its access, the group does not gain write from the ACL's mask, and the
// attribute, the owner and the group stay.
TEST(ReplacedOutput, KeepsItsOwnerGroupAclAndExtendedAttributes) {
    if (const auto why = whyNoAclTools())
        GTEST_SKIP() << *why;
    TempDir dir;
    writeBytes(dir / "in.idx", kIndex);
    const std::string output = dir / "out";
    writeBytes(output, kOld);
    // As root the old file belongs to someone else, so that keeping its owner means something.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(output.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
    const Command acl =
        command("setfacl -m u:" + std::to_string(kDaemon) + ":rw " + shellQuoted(output));
    if (acl.status != 0)
        GTEST_SKIP() << "the temporary folder's file system takes no ACL: " << acl.output;
    const Command note = command("setfattr -n user.note -v keep " + shellQuoted(output));
    if (note.status != 0)
        GTEST_SKIP() << "the temporary folder's file system takes no user attribute: "
                     << note.output;
    struct stat before {};
    ASSERT_EQ(::stat(output.c_str(), &before), 0);
    const std::string aclBefore = aclOf(output);
    ASSERT_NE(aclBefore.find("group::r--"), std::string::npos) << aclBefore;
    ASSERT_NE(aclBefore.find("mask::rw-"), std::string::npos) << aclBefore;

    const Outcome r = run(dir, {dir / "in.idx", output});
    ASSERT_TRUE(exitedWith(r.status, 0)) << describe(r.status) << "\n" << r.err;
    EXPECT_EQ(readBytes(output), kIndexFixed);
    struct stat after {};
    ASSERT_EQ(::stat(output.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file, not the old one written over";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(aclOf(output), aclBefore);
    EXPECT_EQ(command("getfattr --absolute-names --only-values -n user.note " + shellQuoted(output))
                  .output,
              "keep");
    EXPECT_EQ(names(dir.path().string()),
              (std::vector<std::string>{"in.idx", "out", "stderr", "stdout"}));
}

// A name that is new takes the folder's default ACL, as a file any other program makes there.
TEST(NewOutput, TakesTheFolderDefaultAcl) {
    if (const auto why = whyNoAclTools())
        GTEST_SKIP() << *why;
    TempDir dir;
    writeBytes(dir / "in.idx", kIndex);
    const std::string folder = dir / "shared";
    fs::create_directory(folder);
    const Command acl =
        command("setfacl -d -m u:" + std::to_string(kDaemon) + ":rw " + shellQuoted(folder));
    if (acl.status != 0)
        GTEST_SKIP() << "the temporary folder's file system takes no default ACL: " << acl.output;
    // The converter inherits this process's umask, so the two are made alike.
    const int fd = ::open((folder + "/reference").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_NE(fd, -1);
    ::close(fd);
    const std::string expected = aclOf(folder + "/reference");
    ASSERT_NE(expected.find("user:" + std::to_string(kDaemon) + ":rw-"), std::string::npos)
        << expected;

    const Outcome r = run(dir, {dir / "in.idx", folder + "/new"});
    ASSERT_TRUE(exitedWith(r.status, 0)) << describe(r.status) << "\n" << r.err;
    EXPECT_EQ(readBytes(folder + "/new"), kIndexFixed);
    EXPECT_EQ(aclOf(folder + "/new"), expected);
    struct stat made {
    }, reference{};
    ASSERT_EQ(::stat((folder + "/new").c_str(), &made), 0);
    ASSERT_EQ(::stat((folder + "/reference").c_str(), &reference), 0);
    EXPECT_EQ(made.st_mode & 07777, reference.st_mode & 07777);
}

// ---- The new file's mode from its first moment -------------------------------------------------

// Notes, for each file of `folder` that the converter holds open or that stands there, the mode
// it has the first time it is seen. The old output, by its inode, is not one of them.
void noteNewFiles(pid_t pid, const std::string& folder, ino_t old,
                  std::map<ino_t, mode_t>& firstModes) {
    const auto note = [&](const std::string& name) {
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_ino != old)
            firstModes.emplace(st.st_ino, st.st_mode & 07777);
    };
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = ::opendir(fds.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string link = fds + "/" + e->d_name;
            char target[4096];
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
            // An unnamed file shows as "FOLDER/#INODE (deleted)".
            if (n > 0 &&
                std::string(target, static_cast<std::size_t>(n)).rfind(folder + "/", 0) == 0)
                note(link);
        }
        ::closedir(d);
    }
    for (const auto& e : fs::directory_iterator(folder))
        note(e.path().string());
}

struct CreationCase {
    const char* name;
    mode_t oldMode;
    mode_t umask;
};

void PrintTo(const CreationCase& c, std::ostream* os) {
    *os << c.name;
}

class NewFileMode : public ::testing::TestWithParam<CreationCase> {};

// The converter runs under ptrace, stopped as each system call starts and ends; after each
// stop the test looks for files it made. A file is thus seen right after the call that made it,
// before any later call can change its mode: that first mode must already shut others out,
// whatever the old file's mode and the umask.
TEST_P(NewFileMode, WhenReplacingIsTheOwnersAloneFromTheStart) {
    const CreationCase& c = GetParam();
    TempDir dir;
    const std::string folder = dir / "folder";
    fs::create_directory(folder);
    writeBytes(dir / "in.idx", kIndex);
    const std::string output = folder + "/out";
    writeBytes(output, kOld);
    ASSERT_EQ(::chmod(output.c_str(), c.oldMode), 0);
    struct stat old {};
    ASSERT_EQ(::stat(output.c_str(), &old), 0);

    const pid_t pid = testing::startConverter({dir / "in.idx", output}, [&] {
        defaultSignals();
        standardFiles(dir, true);
        ::umask(c.umask);
        // LeakSanitizer stops a sanitized converter's threads by ptrace at its exit, which
        // cannot be done to a process that is traced already.
        addSanitizerOption("detect_leaks=0");
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(125);
        ::raise(SIGSTOP);
    });
    ASSERT_GT(pid, 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    if (exitedWith(raw, 125))
        GTEST_SKIP() << "ptrace is not allowed here";
    ASSERT_TRUE(WIFSTOPPED(raw)) << describe(raw);
    ASSERT_EQ(::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                       reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)),
              0);
    std::map<ino_t, mode_t> firstModes;
    long deliver = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(deliver)) != 0 ||
            ::waitpid(pid, &raw, 0) != pid || !WIFSTOPPED(raw))
            break;
        deliver = 0;
        if (WSTOPSIG(raw) == (SIGTRAP | 0x80))
            noteNewFiles(pid, folder, old.st_ino, firstModes);
        else if (WSTOPSIG(raw) != SIGTRAP) // the stop after exec is not a signal to pass on
            deliver = WSTOPSIG(raw);
    }
    ASSERT_TRUE(exitedWith(raw, 0)) << describe(raw) << "\n"
                                    << readBytes(dir / "stderr").value_or("");
    EXPECT_EQ(readBytes(output), kIndexFixed);
    ASSERT_FALSE(firstModes.empty()) << "the converter made no file beside the output";
    for (const auto& [inode, mode] : firstModes)
        EXPECT_EQ(mode, 0600u) << "inode " << inode << " first seen with mode " << std::oct << mode;
    struct stat now {};
    ASSERT_EQ(::stat(output.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, c.oldMode) << "and then the old file's mode";
}

INSTANTIATE_TEST_SUITE_P(Output, NewFileMode,
                         ::testing::Values(CreationCase{"PrivateOldFile", 0600, 022},
                                           CreationCase{"ReadableOldFile", 0644, 022},
                                           CreationCase{"OpenOldFileNoUmask", 0666, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A kill that no handler sees ---------------------------------------------------------------

class KilledRun : public OnAFileSystem {};

// SIGKILL in the middle of a run, where the new file can be made without a name: the folder
// holds what it held before and nothing else, as after a power cut or the OOM killer.
TEST_P(KilledRun, LeavesNothingNamed) {
    writeBytes(folder + "/out", kOld);
    writeBytes(dir / "in.idx", bigIndex(40, 300, 1000));

    HeldRun converter(dir, {dir / "in.idx", folder + "/out"});
    ASSERT_TRUE(converter.held()) << converter.err();
    const int status = converter.kill(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << describe(status);
    const auto out = readBytes(folder + "/out");
    EXPECT_TRUE(out == kOld) << shown(out);
    EXPECT_EQ(names(folder), std::vector<std::string>{"out"});
}

const MountedPlace kTmpfs{
    "Tmpfs", [](Mounted& m, const TempDir&, const std::string& point) { return m.tmpfs(point); }};
const MountedPlace kExt4{"Ext4", [](Mounted& m, const TempDir& dir, const std::string& point) {
                             return m.ext4(dir / "ext4.img", point);
                         }};

INSTANTIATE_TEST_SUITE_P(Output, KilledRun, ::testing::Values(kTmpfs, kExt4),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Room on the disk -------------------------------------------------------------------------

class RoomOnTheDisk : public OnAFileSystem {};

// The new file takes room on the disk ahead of its writes, megabytes at a time. Whatever the run
// ends with, a new index or a damaged one kept, the file holds only the room its bytes need, and
// its bytes are the records, not the reserved room read back as zeros.
TEST_P(RoomOnTheDisk, OnlyWhatTheBytesNeedIsKept) {
    // A few megabytes: past the buffer, so that room is taken ahead, and well short of a stretch.
    const std::string index = bigIndex(40, 600, 200);
    struct Run {
        const char* name;
        std::string input;
        Args options;
        int status;
    };
    for (const Run& run : {Run{"converted", index, {}, 0},
                           Run{"damaged and kept", index + kDamaged, {"--keep-partial"}, 1}}) {
        SCOPED_TRACE(run.name);
        writeBytes(dir / "in.idx", run.input);
        Args args = run.options;
        args.insert(args.end(), {dir / "in.idx", folder + "/out"});
        const auto result = testing::runConverter(dir, args);
        EXPECT_EQ(result.status, run.status) << result.err;
        struct stat st {};
        ASSERT_EQ(::stat((folder + "/out").c_str(), &st), 0);
        ASSERT_GT(st.st_size, 2 << 20);
        // Blocks of 512 bytes, whatever the file system's own block size; a little more than the
        // bytes for the file system's own bookkeeping.
        EXPECT_LE(static_cast<long long>(st.st_blocks) * 512,
                  static_cast<long long>(st.st_size) + (256 << 10));
        const auto out = readBytes(folder + "/out");
        ASSERT_TRUE(out);
        EXPECT_EQ(out->find('\0'), std::string::npos);
        EXPECT_EQ(out->substr(out->size() - 2), "\r\n");
        EXPECT_EQ(names(folder), std::vector<std::string>{"out"});
    }
}

INSTANTIATE_TEST_SUITE_P(Output, RoomOnTheDisk,
                         ::testing::Values(MountedPlace{"TemporaryFolder",
                                                        [](Mounted&, const TempDir&,
                                                           const std::string&) {
                                                            return std::string{};
                                                        }},
                                           kTmpfs, kExt4),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- An input that changes while it is read ---------------------------------------------------

struct InputChange {
    const char* name;
    std::function<void(const std::string& input)> change;
};

void PrintTo(const InputChange& c, std::ostream* os) {
    *os << c.name;
}

class ChangingInput
    : public ::testing::TestWithParam<std::tuple<InputChange, std::vector<std::string>>> {};

// The input is cut or grows while the converter is held in the middle of it. Whatever it then
// reads, the run fails as a damaged input does, but without the question: nothing of it is
// kept, not even with --keep-partial, and the old output stays.
TEST_P(ChangingInput, FailsTheRunAndKeepsTheOldOutput) {
    const auto& [change, options] = GetParam();
    TempDir dir;
    const std::string folder = dir / "folder";
    fs::create_directory(folder);
    const std::string input = dir / "in.idx";
    // Far more than the reader's buffer, so that most of it is read after the change.
    writeBytes(input, bigIndex(80, 300, 1000));
    writeBytes(folder + "/out", kOld);
    Args args = options;
    args.insert(args.end(), {input, folder + "/out"});

    HeldRun converter(dir, args);
    ASSERT_TRUE(converter.held()) << converter.err();
    change.change(input);
    const int status = converter.finish();
    const std::string err = converter.err();

    EXPECT_TRUE(exitedWith(status, 1)) << describe(status) << "\n" << err;
    EXPECT_NE(err.find(kCorrupted), std::string::npos) << err;
    EXPECT_NE(err.find(kChanged), std::string::npos) << err;
    EXPECT_EQ(err.find(kQuestion), std::string::npos) << err;
    const auto out = readBytes(folder + "/out");
    EXPECT_TRUE(out == kOld) << shown(out);
    EXPECT_EQ(names(folder), std::vector<std::string>{"out"});
}

INSTANTIATE_TEST_SUITE_P(
    Input, ChangingInput,
    ::testing::Combine(
        ::testing::Values(InputChange{"TruncatedToHalf",
                                      [](const std::string& input) {
                                          fs::resize_file(input, fs::file_size(input) / 2);
                                      }},
                          InputChange{"TruncatedToNothing",
                                      [](const std::string& input) { fs::resize_file(input, 0); }},
                          // Whole entries, so that only the growth itself is wrong.
                          InputChange{"Appended",
                                      [](const std::string& input) {
                                          std::ofstream(input, std::ios::binary | std::ios::app)
                                              << bigIndex(1, 100);
                                      }}),
        ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--keep-partial"})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param).empty() ? "" : "_KeepPartial");
    });

// ---- Memory running out -----------------------------------------------------------------------

class MemoryExhausted : public ::testing::TestWithParam<std::vector<std::string>> {
protected:
    // 2,000 entries, the 1,001st with a description of 100 MiB: a thousand records are written
    // before the line that cannot be held.
    static void SetUpTestSuite() {
#ifdef QUILLMERE_TEST_SANITIZED
        return; // every case skips
#endif
        s_dir = std::make_unique<TempDir>();
        std::ofstream index(*s_dir / "in.idx", std::ios::binary);
        index << dos({kStars, "** Directory: ftp/pub/pc/win95/sounds", kStars});
        const std::string huge(100 << 20, 'x');
        for (int e = 0; e < 2000; ++e) {
            index << "BEEP" << e << ".ZIP      01/02/96    12345  x\r\n";
            if (e == 1000)
                index << huge << "\r\n";
            else
                index << "A beep, number " << e << "\r\n";
        }
    }
    static void TearDownTestSuite() {
        s_dir.reset();
    }
    static std::unique_ptr<TempDir> s_dir;
};

std::unique_ptr<TempDir> MemoryExhausted::s_dir;

// Under a limit on the address space (`ulimit -v 60000`) the line cannot be held: the run says
// so in its own words, never as a damaged input, and keeps nothing, whatever it was told to do
// with a partial file.
TEST_P(MemoryExhausted, IsSaidAndKeepsTheOldOutput) {
#ifdef QUILLMERE_TEST_SANITIZED
    GTEST_SKIP() << "the converter is built with AddressSanitizer, which reserves more address "
                    "space than any limit allows";
#endif
    TempDir dir;
    const std::string folder = dir / "folder";
    fs::create_directory(folder);
    writeBytes(folder + "/out", kOld);
    Args args = GetParam();
    args.insert(args.end(), {*s_dir / "in.idx", folder + "/out"});
    const Outcome r = run(dir, args, [] {
        const rlimit limit{60000 * 1024, 60000 * 1024};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(127);
    });
    EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r.status) << "\n" << r.err;
    EXPECT_EQ(r.err.rfind(kNoMemory + "\n", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(kCorrupted), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(kQuestion), std::string::npos) << r.err;
    const auto out = readBytes(folder + "/out");
    EXPECT_TRUE(out == kOld) << shown(out);
    EXPECT_EQ(names(folder), std::vector<std::string>{"out"});
}

INSTANTIATE_TEST_SUITE_P(Input, MemoryExhausted,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--keep-partial"}),
                         [](const auto& info) {
                             return std::string(info.param.empty() ? "Default" : "KeepPartial");
                         });

// ---- A folder that only grows -----------------------------------------------------------------

class AppendOnlyFolder : public ::testing::TestWithParam<bool> {};

// A file can be made there but never renamed or removed. A new file could never take the name
// of an existing output, nor be taken away: that output is refused before anything is
// converted. A new output is linked straight under its name from a file without one, as `touch`
// or `cp` would make it, and converts.
TEST_P(AppendOnlyFolder, RefusesAReplacementAndTakesANewOutput) {
    const bool existing = GetParam();
    TempDir dir;
    const std::string folder = dir / "log";
    fs::create_directory(folder);
    writeBytes(dir / "in.idx", kIndex);
    if (existing)
        writeBytes(folder + "/out", kOld);
    AppendOnly appendOnly(folder);
    if (const std::string why = appendOnly.set(); !why.empty())
        GTEST_SKIP() << why;

    const Outcome r = run(dir, {dir / "in.idx", folder + "/out"});
    const auto out = readBytes(folder + "/out");
    EXPECT_EQ(names(folder), std::vector<std::string>{"out"});
    if (existing) {
        EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r.status) << "\n" << r.err;
        EXPECT_EQ(r.err.rfind(kOutputNotCorrect, 0), 0u) << r.err;
        EXPECT_TRUE(out == kOld) << shown(out);
    } else {
        EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r.status) << "\n" << r.err;
        EXPECT_TRUE(out == kIndexFixed) << shown(out);
    }
}

INSTANTIATE_TEST_SUITE_P(Output, AppendOnlyFolder, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "ExistingOutput" : "NewName");
});

} // namespace
} // namespace quillmere
