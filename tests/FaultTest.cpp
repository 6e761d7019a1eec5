// quillmere-convert against hostile files: names that are not plain files, devices, a full
// disk, the input under another name, and bytes of every value; and the conversion against a
// read error. A fault must end in the conversion's own message and exit status, never in a
// hang, a lost input, a removed device or link, or success after lost records.
#include "ConverterRun.h"
#include "FakeEvents.h"
#include "Fixture.h"
#include "SampleIndex.h"
#include "files/InputFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Read errors on demand: while armed, a read() of the file with the given device and inode
// fails with `error` when it starts at or beyond `failAt`, as a bad sector there would (EIO), or
// a kernel short of memory (ENOMEM). Every
// other read goes through, however the reader divides the file into reads.
namespace {
struct ReadFault {
    std::atomic<bool> armed{false};
    dev_t device = 0;
    ino_t inode = 0;
    off_t failAt = 0;
    int error = EIO;
} readFault;
} // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read realRead = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    struct stat st {};
    if (readFault.armed && ::fstat(fd, &st) == 0 && st.st_dev == readFault.device &&
        st.st_ino == readFault.inode && ::lseek(fd, 0, SEEK_CUR) >= readFault.failAt) {
        errno = readFault.error;
        return -1;
    }
    return realRead(fd, buffer, count);
}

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
using namespace std::string_literals;

const std::string kLast100 =
    dos({kStars, "*     WinSite (tm) Last 100 Uploads", "*   Last 100 Uploads for pub/pc/win95",
         kStars, "sounds/beep.zip                                 12/06/96    42", "A beep"});

// The window's message, without the line that explains it.
const std::string kInputNotFound = "Input file not found!\n";
const std::string kOutputNotCorrect = "Output file name is not correct!\n";
const std::string kQuestionYes = "Error reading index file. File is probably corrupted.\n"
                                 "Delete new index file created? Yes\n";
// The answer for an output whose records cannot be taken back: a stream, a device, a FIFO.
std::string questionNothingDeleted(const std::string& output) {
    return "Error reading index file. File is probably corrupted.\n"
           "Delete new index file created? No: the records went to " +
           output + "; nothing was deleted\n";
}

// What a failed run prints: the message, the file and the reason, and the final word.
std::string failure(const std::string& message, const std::string& file, const std::string& reason,
                    const std::string& remedy = {}) {
    return message + "quillmere-convert: " + file + ": " + reason + "\n" +
           (remedy.empty() ? "" : "quillmere-convert: " + remedy + "\n") +
           "Transformation aborted.\n";
}

bool isCharDevice(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// ---- Files that are not what they seem ------------------------------------------------------

// Each case prepares its files in `dir` (the input, if it writes one, is dir/in.idx), names
// the converter's arguments, and checks what must hold afterwards besides status and stderr.
// The file a message names: the input or the output argument.
enum class Named { Input, Output };

struct FaultCase {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> prepare;
    int status;
    std::string message; // empty: nothing is printed
    Named named;
    std::string reason;
    std::function<void(const TempDir&)> check = [](const TempDir&) {};
    // What to do about it, on a line of its own, for the file the message names.
    std::function<std::string(const std::string&)> remedy = {};
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, EndInTheConversionsOwnMessage) {
    const FaultCase& c = GetParam();
    TempDir dir;
    const std::vector<std::string> args = c.prepare(dir);
    const Result r = runConverter(dir, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    const std::string& file = c.named == Named::Input ? args[args.size() - 2] : args.back();
    EXPECT_EQ(r.err, c.message.empty()
                         ? ""
                         : failure(c.message, file, c.reason, c.remedy ? c.remedy(file) : ""));
    c.check(dir);
}

// The valid index as input and `output` as the output name, in the default style.
std::function<std::vector<std::string>(const TempDir&)>
toOutput(std::function<std::string(const TempDir&)> output, const std::string& input = kIndex,
         std::vector<std::string> options = {}) {
    return [=](const TempDir& dir) {
        writeBytes(dir / "in.idx", input);
        std::vector<std::string> args = options;
        args.push_back(dir / "in.idx");
        args.push_back(output(dir));
        return args;
    };
}

// `input` as the input name, a fresh name in `dir` as the output.
std::function<std::vector<std::string>(const TempDir&)>
fromInput(std::function<std::string(const TempDir&)> input) {
    return [=](const TempDir& dir) { return std::vector<std::string>{input(dir), dir / "out"}; };
}

void noOutput(const TempDir& dir) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out")));
}

void makeFifo(const std::string& name) {
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Output, Faults,
    ::testing::Values(
        FaultCase{"InMissingFolder", toOutput([](auto& d) { return d / "missing/out"; }), 1,
                  kOutputNotCorrect, Named::Output, "No such file or directory",
                  [](auto& d) { EXPECT_FALSE(fs::exists(d / "missing")); },
                  [](const std::string& file) {
                      return "the folder " + fs::path(file).parent_path().string() +
                             " does not exist";
                  }},
        FaultCase{"NamingADirectory", toOutput([](auto& d) {
                      fs::create_directory(d / "sub");
                      return d / "sub";
                  }),
                  1, kOutputNotCorrect, Named::Output, "Is a directory",
                  [](auto& d) {
                      EXPECT_TRUE(fs::is_directory(d / "sub"));
                      EXPECT_TRUE(fs::is_empty(d / "sub"));
                  }},
        FaultCase{"EndingInSlash", toOutput([](auto& d) { return d / "new/"; }), 1,
                  kOutputNotCorrect, Named::Output, "Is a directory",
                  [](auto& d) { EXPECT_FALSE(fs::exists(d / "new")); }},
        FaultCase{"UnderARegularFile", toOutput([](auto& d) { return d / "in.idx/out"; }), 1,
                  kOutputNotCorrect, Named::Output, "Not a directory",
                  [](auto& d) { EXPECT_EQ(readBytes(d / "in.idx"), kIndex); }},
        FaultCase{"NameTooLong", toOutput([](auto& d) { return d / std::string(300, 'n'); }), 1,
                  kOutputNotCorrect, Named::Output, "File name too long"},
        // No reader on the other end: refused at once rather than waiting for one.
        FaultCase{"FifoWithoutReader", toOutput([](auto& d) {
                      makeFifo(d / "fifo");
                      return d / "fifo";
                  }),
                  1, kOutputNotCorrect, Named::Output, "No such device or address",
                  [](auto& d) { EXPECT_TRUE(fs::is_fifo(d / "fifo")); }},
        FaultCase{"DevNullWithAnIndex", toOutput([](auto&) { return "/dev/null"; }), 0, "",
                  Named::Output, "", [](auto&) { EXPECT_TRUE(isCharDevice("/dev/null")); }},
        FaultCase{"DevNullWithAFileThatIsNoIndex",
                  toOutput([](auto&) { return "/dev/null"; }, kNotAnIndex), 1, kNotIndex,
                  Named::Input,
                  "this file is not an index of the archive: its first lines name no directory and "
                  "no Last100Uploads list",
                  [](auto&) { EXPECT_TRUE(isCharDevice("/dev/null")); }},
        // Nothing sent to a device can be taken back, so nothing is said to be deleted.
        FaultCase{"DevNullWithADamagedIndex", toOutput([](auto&) { return "/dev/null"; }, kDamaged),
                  1, questionNothingDeleted("/dev/null"), Named::Input,
                  "some of its entries have no directory line above them",
                  [](auto&) { EXPECT_TRUE(isCharDevice("/dev/null")); }},
        FaultCase{"SymlinkToDevNullWithAFileThatIsNoIndex",
                  toOutput(
                      [](auto& d) {
                          fs::create_symlink("/dev/null", d / "null-link");
                          return d / "null-link";
                      },
                      kNotAnIndex),
                  1, kNotIndex, Named::Input,
                  "this file is not an index of the archive: its first lines name no directory and "
                  "no Last100Uploads list",
                  [](auto& d) {
                      EXPECT_TRUE(isCharDevice("/dev/null"));
                      EXPECT_TRUE(fs::is_symlink(d / "null-link"));
                  }},
        // Like /dev/stdout with stdout sent to a file: the link leads to a regular file, but
        // the link is not the converter's to remove.
        FaultCase{"LinkToStdoutWithAFileThatIsNoIndex",
                  toOutput(
                      [](auto& d) {
                          fs::create_symlink("/proc/self/fd/1", d / "stdout-link");
                          return d / "stdout-link";
                      },
                      kNotAnIndex),
                  1, kNotIndex, Named::Input,
                  "this file is not an index of the archive: its first lines name no directory and "
                  "no Last100Uploads list",
                  [](auto& d) {
                      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / "stdout-link")));
                      EXPECT_TRUE(fs::is_regular_file(d / "stdout"));
                  }},
        FaultCase{"FullDiskCommaStyle",
                  toOutput([](auto&) { return "/dev/full"; }, kIndex, {"--style", "comma"}), 1,
                  kWriteError, Named::Output, "No space left on device",
                  [](auto&) { EXPECT_TRUE(isCharDevice("/dev/full")); }},
        FaultCase{"FullDiskLast100Fixed", toOutput([](auto&) { return "/dev/full"; }, kLast100), 1,
                  kWriteError, Named::Output, "No space left on device",
                  [](auto&) { EXPECT_TRUE(isCharDevice("/dev/full")); }},
        FaultCase{"FullDiskLast100Comma",
                  toOutput([](auto&) { return "/dev/full"; }, kLast100, {"--style", "comma"}), 1,
                  kWriteError, Named::Output, "No space left on device",
                  [](auto&) { EXPECT_TRUE(isCharDevice("/dev/full")); }},
        // With the damaged-file question to come, records already lost must still be reported.
        FaultCase{"FullDiskBeforeADamagedBlock",
                  toOutput([](auto&) { return "/dev/full"; }, kDamaged, {"--keep-partial"}), 1,
                  kWriteError, Named::Output, "No space left on device",
                  [](auto&) { EXPECT_TRUE(isCharDevice("/dev/full")); }},
        // Nothing to write: a full disk loses nothing.
        FaultCase{"FullDiskWithNothingToWrite",
                  toOutput([](auto&) { return "/dev/full"; },
                           dos({kStars, "** Directory: ftp/pub/pc/win95/empty", kStars})),
                  0, "", Named::Output, ""}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Input, Faults,
    ::testing::Values(
        FaultCase{"Directory", fromInput([](auto& d) { return d.path().string(); }), 1,
                  kInputNotFound, Named::Input, "this is a folder, not a file", noOutput},
        // Nobody writes to it: the converter must not wait for a writer.
        FaultCase{"FifoWithoutWriter", fromInput([](auto& d) {
                      makeFifo(d / "fifo");
                      return d / "fifo";
                  }),
                  1, kInputNotFound, Named::Input, "this is a pipe, which can be read only once",
                  noOutput, [](const std::string&) { return "give - to read standard input"; }},
        FaultCase{"DevZero", fromInput([](auto&) { return "/dev/zero"; }), 1, kInputNotFound,
                  Named::Input, "this is a device or another special file, not an index file",
                  noOutput},
        FaultCase{"DevNull", fromInput([](auto&) { return "/dev/null"; }), 1, kInputNotFound,
                  Named::Input, "this is a device or another special file, not an index file",
                  noOutput},
        FaultCase{"EmptyName", fromInput([](auto&) { return ""; }), 1, kInputNotFound, Named::Input,
                  "No such file or directory", noOutput},
        FaultCase{"NameTooLong", fromInput([](auto& d) { return d / std::string(300, 'n'); }), 1,
                  kInputNotFound, Named::Input, "File name too long", noOutput},
        FaultCase{"DanglingSymlink", fromInput([](auto& d) {
                      fs::create_symlink(d / "nowhere", d / "link");
                      return d / "link";
                  }),
                  1, kInputNotFound, Named::Input, "No such file or directory", noOutput},
        FaultCase{"SymlinkToADirectory", fromInput([](auto& d) {
                      fs::create_symlink(d.path(), d / "link");
                      return d / "link";
                  }),
                  1, kInputNotFound, Named::Input, "this is a folder, not a file", noOutput},
        FaultCase{"SymlinkToAnIndexConverts", fromInput([](auto& d) {
                      writeBytes(d / "in.idx", kIndex);
                      fs::create_symlink(d / "in.idx", d / "link");
                      return d / "link";
                  }),
                  0, "", Named::Input, "",
                  [](auto& d) { EXPECT_EQ(readBytes(d / "out"), kIndexFixed); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A damaged index where nothing can be deleted --------------------------------------------

// The records before the damage went where they cannot be taken back: the answer line says
// so instead of "Yes", with or without --keep-partial, and names the output as given.
TEST(DamagedIndex, IntoAFifoOrADescriptorNothingIsDeleted) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool toStdout;
    };
    const Case cases[] = {
        {"FIFO", {}, false},
        {"FIFO, --keep-partial", {"--keep-partial"}, false},
        {"/dev/stdout", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir / "in.idx", kDamaged);
        const std::string output = c.toStdout ? "/dev/stdout" : dir / "fifo";
        int reader = -1;
        struct stat before {};
        if (c.toStdout) {
            writeBytes(dir / "stdout", "");
            ASSERT_EQ(::stat((dir / "stdout").c_str(), &before), 0);
        } else {
            makeFifo(output);
            // A reader that is there before the converter opens the FIFO, and never blocks.
            reader = ::open(output.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_NE(reader, -1);
        }
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {dir / "in.idx", output});
        const Result r = runConverter(dir, args);
        std::string records = r.out;
        if (reader != -1) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
                records.append(buffer, static_cast<std::size_t>(n));
            ::close(reader);
            EXPECT_TRUE(fs::is_fifo(output));
        } else {
            struct stat after {};
            ASSERT_EQ(::stat((dir / "stdout").c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino)
                << "written through the descriptor, not replaced";
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, questionNothingDeleted(output) + "quillmere-convert: " + (dir / "in.idx") +
                             ": some of its entries have no directory line above them\n"
                             "Transformation aborted.\n");
        EXPECT_EQ(records, kIndexFixed);
    }
}

// ---- The input named again as the output ----------------------------------------------------

// The output names the input under another spelling or another link: refused before anything
// is emptied, so the input stays byte for byte, and no other file appears.
TEST(SameFile, InputUnderAnotherNameIsNeverTheOutput) {
    struct Alias {
        const char* name;
        std::string input;
        std::string output;
        std::string workDir;
    };
    TempDir dir;
    fs::create_directory(dir / "sub");
    const std::string input = dir / "in.idx";
    writeBytes(input, kIndex);
    fs::create_symlink(input, dir / "link");
    fs::create_symlink(dir / "link", dir / "link-to-link");
    fs::create_hard_link(input, dir / "hard");
    const Alias aliases[] = {
        {"same name", input, input, ""},
        {"./name", "in.idx", "./in.idx", dir.path().string()},
        {"name and ./name", "./in.idx", "in.idx", dir.path().string()},
        {"through ..", input, dir / "sub/../in.idx", ""},
        {"doubled slash", input, dir.path().string() + "//in.idx", ""},
        {"symlink", input, dir / "link", ""},
        {"symlink to a symlink", input, dir / "link-to-link", ""},
        {"symlink as input", dir / "link", input, ""},
        {"hard link", input, dir / "hard", ""},
    };
    for (const Alias& a : aliases) {
        SCOPED_TRACE(a.name);
        const Result r = runConverter(dir, {a.input, a.output}, a.workDir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  failure(kOutputNotCorrect, a.output,
                          "this is the input file itself; choose another name for the new index"));
        EXPECT_EQ(readBytes(input), kIndex);
    }
    EXPECT_EQ(fs::hard_link_count(input), 2u);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    // Nothing else was created: the folder holds what the test made, and the captured output.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hard", "in.idx", "link", "link-to-link", "stderr",
                                               "stdout", "sub"}));
}

// ---- Bytes of every value -------------------------------------------------------------------

// Every byte but the carriage return, which ends a line. A line feed is an ordinary character
// except right after a carriage return, so these texts never start with one.
std::string everyByte() {
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        if (c != '\r')
            bytes += static_cast<char>(c);
    return bytes;
}

std::string quoted(std::string_view field) {
    std::string out = "\"";
    for (char c : field) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::string record(std::initializer_list<std::string_view> fields) {
    std::string out;
    for (std::string_view f : fields)
        out += (out.empty() ? "" : ",") + quoted(f);
    return out + "\r\n";
}

struct EightBitCase {
    const char* name;
    std::string input;
    const char* style;
    std::string output;
};

void PrintTo(const EightBitCase& c, std::ostream* os) {
    *os << c.name;
}

class EightBit : public ::testing::TestWithParam<EightBitCase> {};

// The file names themselves are not UTF-8 either: names are bytes, passed on as given.
TEST_P(EightBit, EveryByteValuePassesThroughUnchanged) {
    const EightBitCase& c = GetParam();
    TempDir dir;
    const std::string input = dir / "in-\xe9\xff\x80.idx";
    const std::string output = dir / "out-\xfe\x01.idx";
    writeBytes(input, c.input);
    const Result r = runConverter(dir, {"--style", c.style, input, output});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes(output), c.output);
    EXPECT_EQ(readBytes(input), c.input);
}

// A directory name, entry line and description line that hold every byte value. The entry
// line keeps its fields where they belong (8-bit file name in 1-12, 8-bit fields in 20-27 and
// 31-36) and carries every byte value after column 37.
const std::string kName = "win\xe9t\xe9/" + everyByte();
const std::string kEntry = "\x80\xff\x01\x1a\"\x7f\x00\xa0\xe9.Z "s +
                           "\x90\x91\x92\x93\x94\x95\x96"s + "\xc0\"\x00\xfe\x1b\x1a,\xa0"s +
                           "   "s + " \xff\"\x00\x81 "s + everyByte();
const std::string kDescription = "D" + everyByte() + "  ";
const std::string kEightBitIndex =
    dos({kStars, "** Directory: ftp/pub/pc/" + kName, kStars, kEntry, kDescription});

// A Last100Uploads entry of 8-bit bytes: an area, a path split at its last "/", the
// 8-character field in 49-56 and every byte value in the tail from column 60.
const std::string kArea = "\xe9\xff\"\x01";
const std::string kPath = "\xc0\x00\xe9/\xff\"\x1a/\x80\x00.\xfe"s;
const std::string kUpload = kPath + std::string(36, ' ') + "\xa0\"\x00\xff\x1a,\x7f\x80"s +
                            "\x01\x02\x03 "s + everyByte() + " ";
const std::string kEightBitLast100 =
    dos({kStars, "* WinSite (tm) Last 100 Uploads", "* Last 100 Uploads for pub/pc/" + kArea,
         kStars, kUpload, kDescription});

INSTANTIATE_TEST_SUITE_P(
    Files, EightBit,
    ::testing::Values(
        // A name longer than 28 columns stands whole, then the lines unchanged.
        EightBitCase{"DirectoryIndexFixed", kEightBitIndex, "fixed",
                     kName + kEntry + kDescription + "\r\n"},
        EightBitCase{"DirectoryIndexComma", kEightBitIndex, "comma",
                     record({kName, kEntry.substr(0, 11), kEntry.substr(19, 8), "\xff\"\x00\x81"s,
                             "D" + everyByte()})},
        EightBitCase{"Last100Fixed", kEightBitLast100, "fixed",
                     kArea + "/" + kPath.substr(0, 8) +
                         std::string(28 - kArea.size() - 1 - 8, ' ') + kPath.substr(8) +
                         std::string(19 - 4, ' ') + kUpload.substr(48) + kDescription + "\r\n"},
        EightBitCase{"Last100Comma", kEightBitLast100, "comma",
                     record({kArea + "/" + kPath.substr(0, 8), kPath.substr(8),
                             kUpload.substr(48, 8), everyByte(), "D" + everyByte()})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A full disk under a regular output file -------------------------------------------------

// Records that fill the output buffer several times over.
std::string bigIndex(std::size_t entries) {
    std::string index = dos({kStars, "** Directory: ftp/pub/pc/win95/sounds", kStars});
    for (std::size_t i = 0; i < entries; ++i)
        index += dos({"BEEP" + std::to_string(i) + ".ZIP      01/02/96    12345  x",
                      "A beep, number " + std::to_string(i)});
    return index;
}

std::string bigLast100(std::size_t entries) {
    std::string index = dos({kStars, "* WinSite (tm) Last 100 Uploads", kStars});
    for (std::size_t i = 0; i < entries; ++i)
        index += dos(
            {"sounds/beep" + std::to_string(i) + ".zip                           12/06/96    42",
             "A beep"});
    return index;
}

// The disk fills in the middle of the records, or only with the last ones, written at close:
// either way the run fails with the write error and leaves no truncated output behind.
TEST(FullDisk, RegularOutputIsRemovedWhenAWriteFails) {
    struct Case {
        const char* name;
        std::string input;
        const char* style;
        rlim_t limit;
    };
    const Case cases[] = {
        {"records beyond the limit, fixed", bigIndex(5000), "fixed", 100000},
        {"records beyond the limit, comma", bigIndex(5000), "comma", 100000},
        {"last100 beyond the limit", bigLast100(5000), "comma", 100000},
        {"only the close fails", bigIndex(10), "fixed", 200},
        {"only the close fails, last100", bigLast100(10), "comma", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir / "in.idx", c.input);
        const Result r =
            runConverter(dir, {"--style", c.style, dir / "in.idx", dir / "out"}, {}, c.limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, failure(kWriteError, dir / "out", "File too large"));
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_EQ(readBytes(dir / "in.idx"), c.input);
    }
}

// ---- A read error in the input ----------------------------------------------------------------

// A read error is not the end of the input: a conversion that stopped at one has lost the rest
// of the index. Among the records it asks the damaged-file question, and Yes removes the new
// file; while the header is being scanned there is nothing to keep, so nothing is asked.
TEST(ReadError, IsADamagedIndexNeverSuccess) {
    struct Case {
        const char* name;
        std::string input;
        bool fixedWidth;
        off_t failAt;
        bool asked = true;
    };
    // A header longer than the conversion's read buffer, so that its scan needs a read beyond
    // the first.
    const std::size_t buffer = ConversionOptions{}.bufferSize;
    std::string longHeader;
    while (longHeader.size() <= buffer)
        longHeader += dos({kStars});
    longHeader += bigIndex(10);
    const off_t inTheRecords = 5 * static_cast<off_t>(buffer) + 100;
    const Case cases[] = {
        {"directory index, fixed", bigIndex(80000), true, inTheRecords},
        {"directory index, comma", bigIndex(80000), false, inTheRecords},
        {"last100, fixed", bigLast100(80000), true, inTheRecords},
        {"header scan", longHeader, true, static_cast<off_t>(buffer), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = dir / "in.idx";
        const std::string output = dir / "out.idx";
        writeBytes(input, c.input);
        ASSERT_GT(static_cast<off_t>(c.input.size()), c.failAt);
        struct stat st {};
        ASSERT_EQ(::stat(input.c_str(), &st), 0);
        readFault.device = st.st_dev;
        readFault.inode = st.st_ino;
        readFault.failAt = c.failAt;
        readFault.armed = true;
        testing::FakeEvents window;
        ConversionOptions options;
        options.style = c.fixedWidth ? OutputStyle::FixedWidth : OutputStyle::CommaDelimited;
        const bool result = convertIndex(window, input, output, options);
        readFault.armed = false;

        EXPECT_FALSE(result);
        ASSERT_FALSE(window.calls.empty());
        EXPECT_EQ(window.calls.back(),
                  c.asked ? testing::kKeepPartialEvent : testing::failedEvent(Failure::Damaged));
        EXPECT_FALSE(fs::exists(output));
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 1u) << "only the input is left";
        EXPECT_EQ(readBytes(input), c.input);
    }
}

// A read that fails for want of memory is memory running out, as the conversion says it, and no
// line of the input is blamed: every line of it is short.
TEST(ReadError, OutOfMemoryBlamesNoLine) {
    TempDir dir;
    const std::string input = dir / "in.idx";
    const std::string output = dir / "out.idx";
    writeBytes(input, bigIndex(80000));
    struct stat st {};
    ASSERT_EQ(::stat(input.c_str(), &st), 0);
    readFault.device = st.st_dev;
    readFault.inode = st.st_ino;
    readFault.failAt = 5 * static_cast<off_t>(ConversionOptions{}.bufferSize) + 100;
    readFault.error = ENOMEM;
    readFault.armed = true;
    testing::FakeEvents window;
    const bool result = convertIndex(window, input, output);
    readFault.armed = false;
    readFault.error = EIO;

    EXPECT_FALSE(result);
    ASSERT_FALSE(window.calls.empty());
    EXPECT_EQ(window.calls.back(), testing::failedEvent(Failure::OutOfMemory));
    ASSERT_FALSE(window.reasons.empty());
    EXPECT_EQ(window.reasons.back().kind, Reason::Kind::None);
    EXPECT_FALSE(fs::exists(output));
}

} // namespace
} // namespace quillmere
