// Where the output meets other users and other mounts: a replaced file keeps who may read it or
// is refused, another user's link or FIFO in a shared folder is never used, a new file that a
// killed run left behind goes at the next run (and nothing else does), an output that a rename
// could never replace is refused before converting, the input seen through another mount is
// still the input, and memory running out at any step is said as such. quillmere-convert runs as
// a user or a script would start it; cases that need root, FUSE, strace or chattr skip where
// these cannot be had.
#include "ConverterRun.h"
#include "Fixture.h"
#include "SampleIndex.h"
#include "SystemTools.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quillmere {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;
using namespace testing::sample;
using namespace testing::tools;

const std::string kOld = "last week's good conversion\r\n";
const std::string kOutputNotCorrect = "Output file name is not correct!\n";
const std::string kNoMemory = "Not enough memory to convert the index file!\n";
constexpr uid_t kNobody = 65534;

// Replaces every `from` in `text` with `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to), at += to.size();
    return text;
}

// In the child: another user, with only the group given.
void become(uid_t user, gid_t group) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
        ::_exit(127);
}

// Ages a file's last write by two minutes, as time passing would.
void age(const std::string& name) {
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
    const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 120, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
}

struct Owned {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::optional<std::string> bytes;
    bool operator==(const Owned&) const = default;
};

void PrintTo(const Owned& o, std::ostream* os) {
    *os << o.owner << ":" << o.group << " " << std::oct << o.mode << std::dec << " "
        << (o.bytes ? ::testing::PrintToString(*o.bytes) : "absent");
}

Owned ownedOf(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return {};
    return {st.st_uid, st.st_gid, st.st_mode & 07777, readBytes(name)};
}

// ---- Who may read a replaced file -------------------------------------------------------------

// Two users, bob and carol, both of the group users, and a group of bob's alone, made for one
// test and removed with it.
class Accounts {
public:
    ~Accounts() {
        for (const std::string& user : m_users)
            command("userdel " + user);
        for (const std::string& group : m_groups)
            command("groupdel " + group);
    }
    // Empty, or why they cannot be made here.
    std::string make() {
        if (::geteuid() != 0)
            return "needs root, to make users";
        if (!installed("useradd") || !installed("groupadd"))
            return "no useradd or groupadd (package passwd)";
        const group* users = ::getgrnam("users");
        if (!users)
            return "no group users";
        usersGroup = users->gr_gid;
        const std::string tag = std::to_string(::getpid());
        bobName = "qmbob" + tag;
        carolName = "qmcarol" + tag;
        bobsGroupName = "qmbobs" + tag;
        if (const Command c = command("groupadd " + bobsGroupName); c.status != 0)
            return "groupadd failed: " + c.output;
        m_groups.push_back(bobsGroupName);
        for (const std::string& user : {bobName, carolName}) {
            const Command c =
                command("useradd -M -N -g users -s /usr/sbin/nologin " + shellQuoted(user));
            if (c.status != 0)
                return "useradd failed: " + c.output;
            m_users.push_back(user);
        }
        bob = ::getpwnam(bobName.c_str())->pw_uid;
        carol = ::getpwnam(carolName.c_str())->pw_uid;
        bobsGroup = ::getgrnam(bobsGroupName.c_str())->gr_gid;
        return {};
    }

    std::string bobName, carolName, bobsGroupName;
    uid_t bob = 0, carol = 0;
    gid_t usersGroup = 0, bobsGroup = 0;

private:
    std::vector<std::string> m_users;
    std::vector<std::string> m_groups;
};

struct OwnerCase {
    const char* name;
    bool bobsFile;      // the old file is bob's, else carol's
    bool bobsGroup;     // its group is bob's own, else users
    mode_t mode;        // its mode
    bool asCarol;       // carol converts, else root
    std::string reason; // the reason line when refused (BOB, GROUP for their names); else empty
};

void PrintTo(const OwnerCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplacedFile : public ::testing::TestWithParam<OwnerCase> {};

// In a folder that everyone may write (0777, not sticky), the new file takes the old one's owner
// and group, or the output is refused before anything is converted, with the old file as it
// was: never the converting user's file with the old file's mode.
TEST_P(ReplacedFile, KeepsItsOwnerAndGroupOrIsRefused) {
    const OwnerCase& c = GetParam();
    Accounts accounts;
    if (const std::string why = accounts.make(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    writeBytes(dir / "in.idx", kIndex);
    ASSERT_EQ(::chmod((dir / "in.idx").c_str(), 0644), 0);
    const std::string output = shared + "/d.txt";
    writeBytes(output, kOld);
    const uid_t owner = c.bobsFile ? accounts.bob : accounts.carol;
    const gid_t group = c.bobsGroup ? accounts.bobsGroup : accounts.usersGroup;
    ASSERT_EQ(::chown(output.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(output.c_str(), c.mode), 0);
    const Owned before = ownedOf(output);

    const Outcome r = run(dir, {dir / "in.idx", output}, [&] {
        if (c.asCarol)
            become(accounts.carol, accounts.usersGroup);
    });
    const Owned after = ownedOf(output);
    EXPECT_EQ(names(shared), std::vector<std::string>{"d.txt"});
    if (c.reason.empty()) {
        EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r.status) << "\n" << r.err;
        EXPECT_EQ(after, (Owned{owner, group, c.mode, kIndexFixed}));
        return;
    }
    EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r.status) << "\n" << r.err;
    const std::string reason =
        replaced(replaced(c.reason, "BOB", accounts.bobName), "GROUP", accounts.bobsGroupName);
    EXPECT_EQ(r.err, kOutputNotCorrect + "quillmere-convert: " + output + ": " + reason +
                         "\nTransformation aborted.\n");
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Output, ReplacedFile,
    ::testing::Values(
        OwnerCase{"AnotherUsersFile", true, true, 0662, true,
                  "it belongs to BOB; a new file would belong to you. Delete it first or choose "
                  "another name"},
        OwnerCase{"OwnFileOfAGroupNotOurs", false, true, 0660, true,
                  "it belongs to the group GROUP; a new file would belong to another group. "
                  "Delete it first or choose another name"},
        OwnerCase{"OwnFile", false, false, 0640, true, ""},
        OwnerCase{"AnotherUsersFileReplacedByRoot", true, true, 0662, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Another user's link or FIFO in a shared folder -------------------------------------------

// A kernel setting for one test, set back whatever the outcome.
class KernelSetting {
public:
    explicit KernelSetting(std::string name) : m_file("/proc/sys/fs/" + std::move(name)) {}
    ~KernelSetting() {
        if (m_before)
            writeBytes(m_file, *m_before);
    }
    // Empty, or why it cannot be set here.
    std::string set(const std::string& value) {
        const std::optional<std::string> before = readBytes(m_file);
        if (!before)
            return "no " + m_file;
        std::ofstream file(m_file);
        file << value << '\n';
        file.close();
        if (!file || readBytes(m_file) != value + "\n")
            return "cannot set " + m_file + " here (it needs root outside a container)";
        m_before = before;
        return {};
    }

private:
    std::string m_file;
    std::optional<std::string> m_before;
};

struct PlantedCase {
    const char* name;
    const char* setting; // the kernel's protection of its kind
    const char* value;   // set for the test
    // Plants `planted` in the shared folder, leading to `victim` where it is a link.
    std::function<void(const std::string& planted, const std::string& victim)> plant;
    uid_t owner;        // who it belongs to
    std::string reason; // the reason line when refused; empty when it is used
};

void PrintTo(const PlantedCase& c, std::ostream* os) {
    *os << c.name;
}

void link(const std::string& planted, const std::string& victim) {
    fs::create_symlink(victim, planted);
}

void linkNowhere(const std::string& planted, const std::string& victim) {
    fs::remove(victim);
    fs::create_symlink(victim, planted);
}

void fifo(const std::string& planted, const std::string&) {
    ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
}

const std::string kForeignLink =
    "this is a link another user made in a shared folder; it is not followed. Choose another name";
const std::string kForeignFifo =
    "this is a pipe another user made in a shared folder; it is not written. Choose another name";

class Planted : public ::testing::TestWithParam<PlantedCase> {};

// Root converts to a name in a sticky folder that everyone may write, as /tmp, where another
// user planted a link or a FIFO. Whatever the kernel's protection says, the link is not followed
// (its target neither replaced nor made) and the FIFO is not written; the user's own link is
// followed as before.
TEST_P(Planted, StrangersLinkOrFifoIsNeverUsed) {
    const PlantedCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to plant a file of another user and set the kernel's rule";
    KernelSetting setting(c.setting);
    if (const std::string why = setting.set(c.value); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    const std::string shared = dir / "tmp";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string victim = dir / "victim.txt";
    writeBytes(victim, kOld);
    writeBytes(dir / "in.idx", kIndex);
    const std::string output = shared + "/out.txt";
    c.plant(output, victim);
    ASSERT_EQ(::lchown(output.c_str(), c.owner, c.owner), 0);
    const std::optional<std::string> victimBefore = readBytes(victim);

    const Outcome r = run(dir, {dir / "in.idx", output});
    if (c.reason.empty()) {
        EXPECT_TRUE(exitedWith(r.status, 0)) << describe(r.status) << "\n" << r.err;
        EXPECT_EQ(readBytes(victim), kIndexFixed);
        return;
    }
    EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r.status) << "\n" << r.err;
    EXPECT_EQ(r.err, kOutputNotCorrect + "quillmere-convert: " + output + ": " + c.reason +
                         "\nTransformation aborted.\n");
    EXPECT_EQ(readBytes(victim), victimBefore);
    EXPECT_EQ(names(shared), std::vector<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Output, Planted,
    ::testing::Values(
        PlantedCase{"LinkUnprotected", "protected_symlinks", "0", link, kNobody, kForeignLink},
        PlantedCase{"LinkProtected", "protected_symlinks", "1", link, kNobody, kForeignLink},
        PlantedCase{"LinkToNothingUnprotected", "protected_symlinks", "0", linkNowhere, kNobody,
                    kForeignLink},
        PlantedCase{"FifoUnprotected", "protected_fifos", "0", fifo, kNobody, kForeignFifo},
        PlantedCase{"FifoProtected", "protected_fifos", "1", fifo, kNobody, kForeignFifo},
        PlantedCase{"OwnLinkIsFollowed", "protected_symlinks", "0", link, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- New files that a killed run left behind ---------------------------------------------------

// Runs the converter under strace, which kills it with SIGKILL as it enters any of `calls`.
Command killedAt(const std::string& calls, const Args& args) {
    std::string line = "strace -f -o /dev/null -e inject=" + calls + ":signal=KILL " +
                       shellQuoted(QUILLMERE_CONVERT);
    for (const std::string& arg : args)
        line += " " + shellQuoted(arg);
    return command(line);
}

// Whether `name` is the program's own hidden name for a new file of `output`.
bool hiddenNameOf(const std::string& name, const std::string& output) {
    const std::string prefix = "." + output + ".quillmere-";
    return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

class LeftBehind : public OnAFileSystem {
protected:
    void SetUp() override {
        if (!installed("strace"))
            GTEST_SKIP() << "no strace (package strace)";
        OnAFileSystem::SetUp();
        if (IsSkipped())
            return;
        writeBytes(dir / "in.idx", kIndex);
    }
};

// Killed at the rename that would replace the output: the old output stays, and so does the
// new file under its hidden name. The next run leaves it while it could still be a live run's
// (written within the last minute), and removes it, saying so, once it is older. Another tool's
// hidden file, a file of the pattern that a live process holds locked, and another user's are
// never touched.
TEST_P(LeftBehind, KilledAtTheRenameIsRemovedByALaterRun) {
    const std::string output = folder + "/out";
    writeBytes(output, kOld);
    const Command killed = killedAt("rename,renameat,renameat2", {dir / "in.idx", output});
    ASSERT_NE(killed.status, 0) << killed.output;
    EXPECT_EQ(readBytes(output), kOld);
    std::vector<std::string> left = names(folder);
    ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
    const std::string stray = left[0] == "out" ? left[1] : left[0];
    ASSERT_TRUE(hiddenNameOf(stray, "out")) << stray;
    EXPECT_EQ(readBytes(folder + "/" + stray), kIndexFixed);

    // rsync's pattern, a live run's file, and (where root can make one) another user's: all old
    // enough.
    const std::string rsyncs = ".out.AbCdEf";
    const std::string held = ".out.quillmere-Held00";
    const std::string strangers = ".out.quillmere-Other0";
    std::vector<std::string> others = {rsyncs, held};
    if (::geteuid() == 0)
        others.push_back(strangers);
    for (const std::string& name : others)
        writeBytes(folder + "/" + name, kOld);
    if (::geteuid() == 0)
        ASSERT_EQ(::chown((folder + "/" + strangers).c_str(), kNobody, kNobody), 0);
    const int holder = ::open((folder + "/" + held).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_NE(holder, -1);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
    for (const std::string& name : others)
        age(folder + "/" + name);

    const Outcome fresh = run(dir, {dir / "in.idx", output});
    EXPECT_TRUE(exitedWith(fresh.status, 0)) << describe(fresh.status) << "\n" << fresh.err;
    EXPECT_EQ(fresh.err, "");
    EXPECT_TRUE(fs::exists(folder + "/" + stray)) << "removed within its first minute";

    age(folder + "/" + stray);
    const Outcome later = run(dir, {dir / "in.idx", output});
    EXPECT_TRUE(exitedWith(later.status, 0)) << describe(later.status) << "\n" << later.err;
    EXPECT_EQ(later.err, "quillmere-convert: removed " + folder + "/" + stray +
                             ", a new index file that an interrupted run left behind\n");
    EXPECT_EQ(readBytes(output), kIndexFixed);
    others.push_back("out");
    EXPECT_EQ(names(folder), others);
    ::close(holder);
}

// Where the new file has a name from the start (no unnamed files), another run beside the same
// output finds it while the first run is still converting, however old it looks: the lock the
// first run holds keeps it. Both runs end well, and nothing is left.
TEST_P(LeftBehind, ALiveRunsFileIsNeverTaken) {
    if (std::string_view(GetParam().name) != "Fuse")
        GTEST_SKIP() << "a live run's file has no name here";
    const std::string output = folder + "/out";
    writeBytes(dir / "big.idx", bigIndex(40, 300, 1000));
    HeldRun first(dir, {dir / "big.idx", output});
    ASSERT_TRUE(first.held()) << first.err();
    const std::vector<std::string> during = names(folder);
    ASSERT_EQ(during.size(), 1u) << ::testing::PrintToString(during);
    ASSERT_TRUE(hiddenNameOf(during[0], "out")) << during[0];
    age(folder + "/" + during[0]);

    const Outcome second = run(dir, {dir / "in.idx", output});
    EXPECT_TRUE(exitedWith(second.status, 0)) << describe(second.status) << "\n" << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(names(folder), (std::vector<std::string>{during[0], "out"}));
    const int status = first.finish();
    EXPECT_TRUE(exitedWith(status, 0)) << describe(status) << "\n" << first.err();
    EXPECT_EQ(names(folder), std::vector<std::string>{"out"});
}

// Killed as the new output is linked under its name: there was never another name, so nothing
// is left, or the whole new output.
TEST_P(LeftBehind, KilledAtTheLinkOfANewOutputLeavesNothingNamed) {
    if (std::string_view(GetParam().name) == "Fuse")
        GTEST_SKIP() << "FUSE has no file without a name: a new output there is made under its "
                        "hidden name and renamed, as a replacement is";
    const std::string output = folder + "/out";
    const Command killed = killedAt("link,linkat", {dir / "in.idx", output});
    ASSERT_NE(killed.status, 0) << killed.output;
    const std::vector<std::string> left = names(folder);
    EXPECT_TRUE(left.empty() ||
                (left == std::vector<std::string>{"out"} && readBytes(output) == kIndexFixed))
        << ::testing::PrintToString(left);
}

INSTANTIATE_TEST_SUITE_P(
    Output, LeftBehind,
    ::testing::Values(
        MountedPlace{"TemporaryFolder",
                     [](Mounted&, const TempDir&, const std::string&) { return std::string{}; }},
        // FUSE has no file without a name: the new file is made under its hidden name.
        MountedPlace{"Fuse",
                     [](Mounted& m, const TempDir& dir, const std::string& point) {
                         fs::create_directory(dir / "real");
                         return ::geteuid() != 0 ? std::string("needs root, to mount with bindfs")
                                                 : m.bindfs(dir / "real", point);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Outputs refused before converting --------------------------------------------------------

struct UpFrontCase {
    const char* name;
    // Makes `output` one that must be refused, the input being `input`; empty, or why it cannot
    // be had here. What it mounts or marks goes with `mounted` and `marked`.
    std::function<std::string(const TempDir&, std::string& input, std::string& output,
                              Mounted& mounted, std::optional<AppendOnly>& marked)>
        make;
    std::string reason;
};

void PrintTo(const UpFrontCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedUpFront : public ::testing::TestWithParam<UpFrontCase> {};

// Nothing is converted: the message comes first, and the output and the input are as they were.
TEST_P(RefusedUpFront, BeforeAnythingIsConverted) {
    const UpFrontCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount or mark the output";
    TempDir dir;
    std::string input = dir / "in.idx";
    std::string output = dir / "out.txt";
    writeBytes(input, kIndex);
    writeBytes(output, kOld);
    Mounted mounted;
    std::optional<AppendOnly> marked;
    if (const std::string why = c.make(dir, input, output, mounted, marked); !why.empty())
        GTEST_SKIP() << why;
    const std::optional<std::string> inputBefore = readBytes(input);
    const std::optional<std::string> outputBefore = readBytes(output);

    const Outcome r = run(dir, {input, output});
    EXPECT_TRUE(exitedWith(r.status, 1)) << describe(r.status) << "\n" << r.err;
    EXPECT_EQ(r.err, kOutputNotCorrect + "quillmere-convert: " + output + ": " + c.reason +
                         "\nTransformation aborted.\n");
    EXPECT_EQ(readBytes(input), inputBefore);
    EXPECT_EQ(readBytes(output), outputBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Output, RefusedUpFront,
    ::testing::Values(
        // The input through a FUSE view of its folder: another device, the same file.
        UpFrontCase{"InputSeenThroughBindfs",
                    [](const TempDir& dir, std::string& input, std::string& output,
                       Mounted& mounted, std::optional<AppendOnly>&) {
                        fs::create_directory(dir / "real");
                        fs::create_directory(dir / "view");
                        input = dir / "real/in.idx";
                        output = dir / "view/in.idx";
                        writeBytes(input, kIndex);
                        return mounted.bindfs(dir / "real", dir / "view");
                    },
                    "this is the input file itself; choose another name for the new index"},
        UpFrontCase{"FileMountedOverTheOutput",
                    [](const TempDir& dir, std::string&, std::string& output, Mounted& mounted,
                       std::optional<AppendOnly>&) {
                        writeBytes(dir / "mounted.txt", "mounted over\r\n");
                        return mounted.bind(dir / "mounted.txt", output);
                    },
                    "another file is mounted over this name, so a new file cannot take its "
                    "place; choose another name"},
        UpFrontCase{"AppendOnlyOutput",
                    [](const TempDir&, std::string&, std::string& output, Mounted&,
                       std::optional<AppendOnly>& marked) {
                        marked.emplace(output);
                        return marked->set();
                    },
                    "this file is append-only, so a new file cannot take its place; choose "
                    "another name"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Memory at every step ----------------------------------------------------------------------

// Under every limit on the address space from just too little to start to enough to convert, in
// steps of 100 KiB, the run converts or says that memory ran out: never an abort, and never a line
// blamed in an input whose lines are all short. A limit under which the system's loader cannot
// even map the program's libraries ends it before any of its code runs (exit 127).
TEST(MemoryLimits, NeverAnAbortNorALineBlamedWithoutOne) {
#ifdef QUILLMERE_TEST_SANITIZED
    GTEST_SKIP() << "the converter is built with AddressSanitizer, which reserves more address "
                    "space than any of these limits";
#endif
    TempDir dir;
    // More than the reader's and the writer's buffers, so that both fill.
    writeBytes(dir / "in.idx", bigIndex(8, 3000));
    for (rlim_t kib = 5600; kib <= 7400; kib += 100) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        fs::remove(dir / "out");
        const Outcome r = run(dir, {dir / "in.idx", dir / "out"}, [kib] {
            const rlimit limit{kib * 1024, kib * 1024};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(126);
        });
        ASSERT_TRUE(WIFEXITED(r.status)) << describe(r.status) << "\n" << r.err;
        const int code = WEXITSTATUS(r.status);
        EXPECT_TRUE(code == 0 || code == 1 || code == 127) << code << "\n" << r.err;
        if (code == 1) {
            EXPECT_EQ(r.err.rfind(kNoMemory, 0), 0u) << r.err;
            EXPECT_EQ(names(dir.path().string()),
                      (std::vector<std::string>{"in.idx", "stderr", "stdout"}));
        }
        EXPECT_EQ(r.err.find("too long"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace quillmere
