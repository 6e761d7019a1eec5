#include "Fixture.h"
#include "SystemOnly.h"
#include "files/InputFile.h"
#include "files/NewFile.h"
#include "files/OutputFile.h"
#include "text/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <optional>
#include <quillmere/Messages.h>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace quillmere {
namespace {

using testing::dos;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

constexpr std::size_t kBufferSize = InputFile::kBufferSize;

using Reading = InputFile::Reading;

std::unique_ptr<InputFile> openInput(const std::string& name, bool lineFeedEnds = false,
                                     std::size_t bufferSize = kBufferSize,
                                     Reading reading = Reading::Buffered) {
    Reason reason;
    std::unique_ptr<InputFile> input =
        InputFile::open(name, lineFeedEnds, bufferSize, reason, reading);
    EXPECT_TRUE(input) << name << ": " << messages::reason(reason, "");
    return input;
}

// Unused where the tests of the input refused as the output under another name do not apply.
[[maybe_unused]] FileIdentity identityOf(const InputFile& input) {
    return {input.device(), input.inode()};
}

// Every line that the reader gives, until its first failure.
std::vector<std::string> readAllLines(InputFile& input) {
    std::vector<std::string> lines;
    std::string_view line;
    while (input.readLine(line) == ReadResult::Read)
        lines.emplace_back(line);
    return lines;
}

std::vector<std::string> entriesOf(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : testing::fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The new file `dir/out`, written through `write` and committed; its bytes afterwards.
template <typename Write>
std::optional<std::string> writeNewFile(const TempDir& dir, std::size_t bufferSize,
                                        std::shared_ptr<const CodePage> utf8, Write write) {
    NewFile file(bufferSize, std::move(utf8));
    if (!file.create(dir / "out", {})) {
        ADD_FAILURE() << messages::reason(file.reason(), "");
        return std::nullopt;
    }
    write(file.writer());
    EXPECT_EQ(file.writer().error(), 0);
    EXPECT_TRUE(file.commit()) << messages::reason(file.reason(), "");
    return readBytes(dir / "out");
}

struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    // The same bytes read with line-feed ends accepted.
    std::vector<std::string> lineFeedLines;
};

class LineRules : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRules, ReadsLinesEndedByCarriageReturn) {
    TempDir dir;
    writeBytes(dir / "in", GetParam().bytes);
    const auto input = openInput(dir / "in");
    ASSERT_TRUE(input);

    EXPECT_EQ(readAllLines(*input), GetParam().lines);
    EXPECT_TRUE(input->atEnd());
    EXPECT_FALSE(input->failed());
}

TEST_P(LineRules, WithLineFeedEndsAlsoEndsLinesAtALineFeed) {
    TempDir dir;
    writeBytes(dir / "in", GetParam().bytes);
    const auto input = openInput(dir / "in", true);
    ASSERT_TRUE(input);

    EXPECT_EQ(readAllLines(*input), GetParam().lineFeedLines);
    EXPECT_TRUE(input->atEnd());
    EXPECT_FALSE(input->failed());
}

const std::string kEveryByteButCr = [] {
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        if (c != '\r')
            bytes += static_cast<char>(c);
    return bytes;
}();

INSTANTIATE_TEST_SUITE_P(
    InputFile, LineRules,
    ::testing::Values(
        LineCase{"CrLfWithoutFinalLineEnd", "a\r\nb", {"a", "b"}, {"a", "b"}},
        LineCase{"LoneLineFeedsAreOrdinary", "a\nb\n", {"a\nb\n"}, {"a", "b"}},
        LineCase{"LoneCarriageReturnEndsLine", "a\rb", {"a", "b"}, {"a", "b"}},
        LineCase{"EmptyLineBetween", "a\r\n\r\nb", {"a", "", "b"}, {"a", "", "b"}},
        LineCase{"CrCrLf", "a\r\r\n", {"a", ""}, {"a", ""}},
        LineCase{"LineFeedAfterEmptyLine", "\r\n\nx", {"", "\nx"}, {"", "", "x"}},
        // Only a line feed right after a carriage return belongs to it.
        LineCase{"LineFeedThenCarriageReturn", "a\n\rb", {"a\n", "b"}, {"a", "", "b"}},
        // A line feed that ends a line takes no second one with it.
        LineCase{"LineFeedThenEmptyLine", "a\n\nb", {"a\n\nb"}, {"a", "", "b"}},
        LineCase{"FinalLineEnd", "a\r\n", {"a"}, {"a"}},
        LineCase{"OnlyCarriageReturn", "\r", {""}, {""}},
        LineCase{"OnlyLineFeed", "\n", {"\n"}, {""}}, LineCase{"EmptyFile", "", {}, {}},
        LineCase{"EightBitAndControlCharactersPassThrough",
                 kEveryByteButCr + "\r\n" + kEveryByteButCr,
                 {kEveryByteButCr, kEveryByteButCr},
                 {kEveryByteButCr.substr(0, 10), kEveryByteButCr.substr(11),
                  kEveryByteButCr.substr(0, 10), kEveryByteButCr.substr(11)}},
        // The line end straddles the reader's buffer: its line feed must still be consumed.
        LineCase{"LineEndAcrossBuffers",
                 std::string(kBufferSize - 1, 'x') + "\r\nnext",
                 {std::string(kBufferSize - 1, 'x'), "next"},
                 {std::string(kBufferSize - 1, 'x'), "next"}},
        LineCase{"LineFeedEndAtBufferEnd",
                 std::string(kBufferSize - 1, 'x') + "\nnext",
                 {std::string(kBufferSize - 1, 'x') + "\nnext"},
                 {std::string(kBufferSize - 1, 'x'), "next"}},
        LineCase{"LineLongerThanBuffer",
                 std::string(3 * kBufferSize + 7, 'y') + "\r\n\r\n",
                 {std::string(3 * kBufferSize + 7, 'y'), ""},
                 {std::string(3 * kBufferSize + 7, 'y'), ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines of `bytes` as the rules above have them, found the slow way.
std::vector<std::string> splitLines(std::string_view bytes, bool lineFeedEnds) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || (lineFeedEnds && bytes[i] == '\n')) {
            lines.emplace_back(bytes.substr(start, i - start));
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < bytes.size())
        lines.emplace_back(bytes.substr(start));
    return lines;
}

// Line ends are looked for many bytes ahead of the reader, a block at a time: every line end must
// be found wherever it stands in a block, in the stretch searched at once, and in a refill, with
// buffers of sizes that put refills everywhere.
// The views of a file that slide along it give the same lines, with windows as small as the
// system allows.
class LineEndsEverywhere : public ::testing::TestWithParam<std::tuple<std::size_t, bool, Reading>> {
};

TEST_P(LineEndsEverywhere, EveryLineIsReadWhole) {
    const auto [bufferSize, lineFeedEnds, reading] = GetParam();
    // Lines of lengths 0 to 150 in a scrambled order, with every kind of line end after them.
    std::string bytes;
    const char* const ends[] = {"\r\n", "\r", "\n", "\r\r\n", "\n\r"};
    for (std::size_t i = 0; i < 600; ++i)
        bytes += std::string(i * 37 % 151, static_cast<char>('a' + i % 26)) + ends[i % 5];
    bytes += "no line end";
    TempDir dir;
    writeBytes(dir / "in", bytes);
    const auto input = openInput(dir / "in", lineFeedEnds, bufferSize, reading);
    ASSERT_TRUE(input);

    EXPECT_EQ(readAllLines(*input), splitLines(bytes, lineFeedEnds));
    EXPECT_TRUE(input->atEnd());
    EXPECT_FALSE(input->changedWhileRead());
    // Read again from the start, as the conversion does after recognising the index.
    ASSERT_EQ(input->rewind(), ReadResult::Read);
    EXPECT_EQ(readAllLines(*input), splitLines(bytes, lineFeedEnds));
}

INSTANTIATE_TEST_SUITE_P(InputFile, LineEndsEverywhere,
                         ::testing::Combine(::testing::Values(kBufferSize, 4096, 1000, 129, 64),
                                            ::testing::Bool(),
                                            ::testing::Values(Reading::Buffered, Reading::Mapped)),
                         [](const auto& info) {
                             return "Buffer" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "LineFeedEnds" : "CrEnds") +
                                    (std::get<2>(info.param) == Reading::Mapped ? "Mapped" : "");
                         });

// A line handed out as a view must still hold its bytes after the next line has been read, also
// when that read refills or grows the buffer.
TEST(InputFile, LineViewStaysValidThroughTheNextRead) {
    const std::size_t buffer = kBufferSize;
    volatile int touched = 0;
    const std::vector<std::vector<std::string>> files{
        {std::string(buffer - 10, 'a'), "entry line", "its description", "next"},
        {"entry", std::string(buffer - 3, 'd'), "after"},
        {"entry", std::string(2 * buffer + 5, 'd'), "after", std::string(buffer, 'e'), "last"},
        {std::string(buffer / 2 + 1, 'a'), std::string(buffer / 2 + 1, 'b'), "c"},
        {std::string(3 * buffer, 'a'), std::string(3 * buffer, 'b'), std::string(5, 'c')},
    };
    for (const std::vector<std::string>& lines : files) {
        SCOPED_TRACE(lines.front().size());
        TempDir dir;
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\r\n";
        // Lines of many lengths ahead of these put their line ends at every offset of a refill.
        // Through views too, in windows of the file's size or a few of them, and in the
        // smallest, which a long line outgrows many times over.
        for (const auto& [reading, bufferSize] :
             {std::pair{Reading::Buffered, kBufferSize}, std::pair{Reading::Mapped, kBufferSize},
              std::pair{Reading::Mapped, std::size_t{1024}}})
            for (std::size_t shift : {0, 1, 2, 7}) {
                SCOPED_TRACE(shift);
                SCOPED_TRACE(reading == Reading::Mapped ? bufferSize : 0);
                writeBytes(dir / "in", std::string(shift, 's') + "\r\n" + bytes);
                const auto input = openInput(dir / "in", false, bufferSize, reading);
                ASSERT_TRUE(input);
                std::string_view previous;
                ASSERT_EQ(input->readLine(previous), ReadResult::Read);
                for (const std::string& line : lines) {
                    std::string_view current;
                    ASSERT_EQ(input->readLine(current), ReadResult::Read);
                    ASSERT_EQ(current, line);
                    if (&line != &lines.front()) {
                        ASSERT_EQ(previous, (&line)[-1]) << "the line before was moved";
                    }
                    // What the reader says can be read beyond a line is there to read: a read
                    // past a buffer or view shows under the address sanitizer, or faults.
                    EXPECT_TRUE(input->readable(current.data(), current.size()));
                    for (std::string_view held : {previous, current})
                        for (std::size_t count : {std::size_t{128}, std::size_t{4096}})
                            if (input->readable(held.data(), count))
                                touched =
                                    touched + std::accumulate(held.data(), held.data() + count, 0);
                    previous = current;
                }
                EXPECT_TRUE(input->atEnd());
            }
    }
}

// A line that a longer line after it left in an older buffer or view has no bytes after it that
// the reader can vouch for; the long line has its own.
TEST(InputFile, NothingIsReadableAfterALineLeftInAnOlderBuffer) {
    TempDir dir;
    // Longer than a buffer of 4096 bytes, and than the views of a few of them.
    constexpr std::size_t kSmallBuffer = 4096;
    const std::string longLine(16 * kSmallBuffer, 'd');
    writeBytes(dir / "in", "entry\r\n" + longLine + "\r\nafter\r\n");
    for (const Reading reading : {Reading::Buffered, Reading::Mapped}) {
        SCOPED_TRACE(reading == Reading::Mapped ? "views" : "buffer");
        const auto input = openInput(dir / "in", false, kSmallBuffer, reading);
        ASSERT_TRUE(input);
        std::string_view entry;
        std::string_view description;
        ASSERT_EQ(input->readLine(entry), ReadResult::Read);
        ASSERT_EQ(input->readLine(description), ReadResult::Read);
        ASSERT_EQ(description, longLine);
        EXPECT_FALSE(input->readable(entry.data(), 1));
        EXPECT_TRUE(input->readable(description.data(), description.size()));
    }
}

// Exact reads between lines pass over line ends the reader has already found ahead: the next line
// starts where they stopped, even between a carriage return and its line feed.
TEST(InputFile, ExactReadsBetweenLinesPassOverLineEndsFoundAhead) {
    TempDir dir;
    writeBytes(dir / "in", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\n");
    for (bool lineFeedEnds : {false, true}) {
        SCOPED_TRACE(lineFeedEnds);
        const auto input = openInput(dir / "in", lineFeedEnds);
        ASSERT_TRUE(input);
        std::string_view line;
        std::string chars;
        ASSERT_EQ(input->readLine(line), ReadResult::Read);
        EXPECT_EQ(line, "one");
        ASSERT_EQ(input->readChars(5, chars), ReadResult::Read);
        EXPECT_EQ(chars, "two\r\n");
        ASSERT_EQ(input->readLine(line), ReadResult::Read);
        EXPECT_EQ(line, "three");
        ASSERT_EQ(input->readChars(2, chars), ReadResult::Read);
        EXPECT_EQ(chars, "fo");
        ASSERT_EQ(input->readLine(line), ReadResult::Read);
        EXPECT_EQ(line, "ur");
        ASSERT_EQ(input->readChars(5, chars), ReadResult::Read);
        EXPECT_EQ(chars, "five\r");
        // The line feed left behind is a line end of its own only where a line feed ends lines.
        ASSERT_EQ(input->readLine(line), ReadResult::Read);
        EXPECT_EQ(line, lineFeedEnds ? "" : "\nsix");
        if (lineFeedEnds) {
            ASSERT_EQ(input->readLine(line), ReadResult::Read);
            EXPECT_EQ(line, "six");
        }
        EXPECT_TRUE(input->atEnd());
    }
}

TEST(InputFile, ReadPastEndFailsAndKeepsDestination) {
    TempDir dir;
    writeBytes(dir / "in", "a\r\nb");
    const auto input = openInput(dir / "in");
    ASSERT_TRUE(input);
    std::string_view line;
    ASSERT_EQ(input->readLine(line), ReadResult::Read);
    EXPECT_FALSE(input->atEnd());
    ASSERT_EQ(input->readLine(line), ReadResult::Read);
    EXPECT_EQ(line, "b");
    EXPECT_TRUE(input->atEnd());

    const std::string kept = "kept";
    line = kept;
    EXPECT_EQ(input->readLine(line), ReadResult::End);
    EXPECT_EQ(line.data(), kept.data());
    EXPECT_EQ(line.size(), kept.size());
    EXPECT_FALSE(input->failed());
}

TEST(InputFile, ReadCharsTakesExactCountOrNothing) {
    TempDir dir;
    const std::string bytes = dos({std::string(40, '*'), std::string(50, 'x')});
    writeBytes(dir / "in", bytes);
    const auto input = openInput(dir / "in");
    ASSERT_TRUE(input);

    std::string probe = "untouched";
    EXPECT_EQ(input->readChars(bytes.size() + 1, probe), ReadResult::End);
    EXPECT_EQ(probe, "untouched");

    ASSERT_EQ(input->readChars(85, probe), ReadResult::Read);
    EXPECT_EQ(probe, bytes.substr(0, 85)); // line ends included

    // Fewer than asked for remain: the probe of the conversion takes them all the same.
    ASSERT_EQ(input->readAtMost(100, probe), ReadResult::Read);
    EXPECT_EQ(probe, bytes.substr(85));
    EXPECT_TRUE(input->atEnd());

    ASSERT_EQ(input->rewind(), ReadResult::Read);
    std::string_view line;
    ASSERT_EQ(input->readLine(line), ReadResult::Read);
    EXPECT_EQ(line, std::string(40, '*'));
}

// A directory, FIFO or device could block or never end, so only a regular file is read; the
// reason says in the user's words what the name is instead.
struct RefusedInput {
    const char* name;
    std::string (*make)(const TempDir& dir);
    std::string reason;
};

class InputRefuses : public ::testing::TestWithParam<RefusedInput> {};

TEST_P(InputRefuses, WhatIsNotARegularFile) {
    TempDir dir;
    if (GetParam().name == std::string_view("Fifo") ||
        GetParam().name == std::string_view("Device"))
        POSIX_ONLY("FIFOs and devices");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
#endif
    const std::string name = GetParam().make(dir);
    Reason reason;
    EXPECT_FALSE(InputFile::open(name, false, kBufferSize, reason)); // and never blocks
    EXPECT_EQ(messages::reason(reason, ""), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    InputFile, InputRefuses,
    ::testing::Values(RefusedInput{"Missing", [](const TempDir& dir) { return dir / "missing"; },
                                   std::strerror(ENOENT)},
                      RefusedInput{"Directory",
                                   [](const TempDir& dir) { return dir.path().string(); },
                                   "this is a folder, not a file"},
                      RefusedInput{"Fifo", [](const TempDir& dir) { return dir / "fifo"; },
                                   "this is a pipe, which can be read only once"},
                      RefusedInput{"Device",
                                   [](const TempDir&) { return std::string("/dev/zero"); },
                                   "this is a device or another special file, not an index file"},
                      RefusedInput{"EmptyName", [](const TempDir&) { return std::string(); },
                                   std::strerror(ENOENT)}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard input is read through a copy of its descriptor, and only when it is a regular file.
TEST(InputFile, AdoptsACopyOfARegularFileOnly) {
    POSIX_ONLY("pipes and descriptor flags");
#ifndef _WIN32
    TempDir dir;
    writeBytes(dir / "in", "a\r\nb\r\n");
    const int fd = ::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(fd, -1);
    Reason reason;
    const auto input = InputFile::adopt(fd, false, kBufferSize, reason);
    ASSERT_TRUE(input) << messages::reason(reason, "");
    ::close(fd);
    EXPECT_EQ(readAllLines(*input), (std::vector<std::string>{"a", "b"}));

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(InputFile::adopt(ends[0], false, kBufferSize, reason));
    EXPECT_EQ(messages::reason(reason, ""), "this is a pipe, which can be read only once");
    EXPECT_NE(::fcntl(ends[0], F_GETFD), -1) << "the caller's descriptor stays open";
    ::close(ends[0]);
    ::close(ends[1]);
#endif
}

struct InvalidName {
    const char* name;
    std::string (*make)(const TempDir& dir);
    std::string reason;
};

class NewFileRefuses : public ::testing::TestWithParam<InvalidName> {};

TEST_P(NewFileRefuses, InvalidNamesAndMakesNothing) {
    TempDir dir;
    const std::string name = GetParam().make(dir);
    NewFile file(kBufferSize, nullptr);
    EXPECT_FALSE(file.create(name, {}));
    EXPECT_EQ(messages::reason(file.reason(), ""), GetParam().reason);
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(entriesOf(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(
    NewFile, NewFileRefuses,
    ::testing::Values(
        InvalidName{"Empty", [](const TempDir&) { return std::string(); }, std::strerror(ENOENT)},
        InvalidName{"Blank", [](const TempDir&) { return std::string("   "); },
                    "the file name is blank"},
        InvalidName{"MissingFolder", [](const TempDir& dir) { return dir / "missing-folder/out"; },
                    std::strerror(ENOENT)},
        InvalidName{"Directory", [](const TempDir& dir) { return dir.path().string(); },
                    std::strerror(EISDIR)}),
    [](const auto& info) { return std::string(info.param.name); });

// The new file is written beside the old one, which keeps its bytes until the new one is
// committed under its name; discarded, or never committed, the new one leaves no trace.
enum class Ending { Commit, Discard, Destroy };

class NewFileEnding : public ::testing::TestWithParam<std::tuple<Ending, bool>> {};

TEST_P(NewFileEnding, TakesTheNameOnlyOnCommit) {
    const auto [ending, existed] = GetParam();
    TempDir dir;
    const std::string old = "old contents that are longer";
    if (existed)
        writeBytes(dir / "out", old);
    const std::vector<std::string> before = entriesOf(dir);
    {
        NewFile file(kBufferSize, nullptr);
        ASSERT_TRUE(file.create(dir / "out", {})) << messages::reason(file.reason(), "");
        EXPECT_TRUE(file.removable());
        ASSERT_EQ(file.writer().writeLine({"new"}), 0);
        ASSERT_TRUE(file.finish()) << messages::reason(file.reason(), "");
        EXPECT_EQ(readBytes(dir / "out"), existed ? std::optional(old) : std::nullopt);
        // Unnamed until commit where the file system allows it, else under a hidden name.
        const std::vector<std::string> during = entriesOf(dir);
        ASSERT_LE(during.size(), before.size() + 1);
        for (const std::string& name : during) {
            if (name != "out") {
                EXPECT_TRUE(name.starts_with(".out.")) << name;
            }
        }

        if (ending == Ending::Commit) {
            ASSERT_TRUE(file.commit()) << messages::reason(file.reason(), "");
        }
        if (ending == Ending::Discard) {
            ASSERT_TRUE(file.discard()) << messages::reason(file.reason(), "");
        }
        if (ending != Ending::Destroy) {
            EXPECT_FALSE(file.removable());
        }
    }
    const std::optional<std::string> kept = existed ? std::optional(old) : std::nullopt;
    EXPECT_EQ(readBytes(dir / "out"), ending == Ending::Commit ? "new\r\n" : kept);
    EXPECT_EQ(entriesOf(dir), ending == Ending::Commit ? std::vector<std::string>{"out"} : before)
        << "no temporary file stays behind";
}

std::string endingName(const ::testing::TestParamInfo<std::tuple<Ending, bool>>& info) {
    const char* const endings[] = {"Committed", "Discarded", "Destroyed"};
    return endings[static_cast<int>(std::get<0>(info.param))] +
           std::string(std::get<1>(info.param) ? "OverOldFile" : "UnderNewName");
}

INSTANTIATE_TEST_SUITE_P(NewFile, NewFileEnding,
                         ::testing::Combine(::testing::Values(Ending::Commit, Ending::Discard,
                                                              Ending::Destroy),
                                            ::testing::Bool()),
                         endingName);

// The open input named again as the output, under any name, is refused before anything is
// written or made beside it.
TEST(NewFile, OpenInputIsRefusedUnderAnyName) {
    POSIX_ONLY("symbolic and hard links");
#ifndef _WIN32
    TempDir dir;
    const std::string input = dir / "in.txt";
    const std::string contents = dos({"keep me", "byte for byte"});
    writeBytes(input, contents);
    ASSERT_EQ(::symlink(input.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), (dir / "hard").c_str()), 0);
    const std::vector<std::string> before = entriesOf(dir);

    const auto in = openInput(input);
    ASSERT_TRUE(in);
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(fd, -1);
    const std::string other = (dir.path() / "." / "in.txt").string();
    for (const std::string& name :
         {input, other, dir / "link", dir / "hard", "/proc/self/fd/" + std::to_string(fd)}) {
        SCOPED_TRACE(name);
        NewFile file(kBufferSize, nullptr);
        EXPECT_FALSE(file.create(name, identityOf(*in)));
        EXPECT_EQ(messages::reason(file.reason(), ""),
                  "this is the input file itself; choose another name for the new index");
        EXPECT_EQ(readBytes(input), contents);
        EXPECT_EQ(entriesOf(dir), before);
    }
    NewFile file(kBufferSize, nullptr);
    EXPECT_FALSE(file.adopt(fd, identityOf(*in)));
    EXPECT_EQ(messages::reason(file.reason(), ""),
              "this is the input file itself; choose another name for the new index");
    ::close(fd);
#endif
}

// A FIFO or device is written as it stands, and a name for one of the program's own descriptors
// through that descriptor: none of them can be put in place by a rename.
TEST(NewFile, FifosAndDescriptorNamesAreWrittenInPlace) {
    POSIX_ONLY("FIFOs");
#ifndef _WIN32
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_NE(reader, -1);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    for (const auto& [name, from] : {std::pair{dir / "fifo", reader},
                                     std::pair{"/dev/fd/" + std::to_string(ends[1]), ends[0]}}) {
        SCOPED_TRACE(name);
        NewFile file(kBufferSize, nullptr);
        ASSERT_TRUE(file.create(name, {})) << messages::reason(file.reason(), "");
        EXPECT_FALSE(file.removable());
        ASSERT_EQ(file.writer().writeRecord("", {"a", "b"}), 0);
        ASSERT_TRUE(file.commit()) << messages::reason(file.reason(), "");
        char bytes[64];
        const ssize_t n = ::read(from, bytes, sizeof bytes);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string_view(bytes, static_cast<std::size_t>(n)), "\"a\",\"b\"\r\n");
    }
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"fifo"});
    EXPECT_NE(::fcntl(ends[1], F_GETFD), -1) << "the program's own descriptor stays open";
    ::close(reader);
    ::close(ends[0]);
    ::close(ends[1]);
#endif
}

TEST(OutputFile, WritesLinesAndQuotedRecords) {
    TempDir dir;
    EXPECT_EQ(
        writeNewFile(dir, kBufferSize, nullptr,
                     [](OutputFile& out) {
                         EXPECT_EQ(out.writeLine({"ab", "", "c\x1a\xff"}), 0);
                         EXPECT_EQ(out.writeLine({}), 0);
                         EXPECT_EQ(out.writeRecord("", {"a", "", "say \"hi\"", "\"", " x "}), 0);
                         EXPECT_EQ(out.writeRecord(records::quotedLead({"l\"", ""}), {}), 0);
                     }),
        "abc\x1a\xff\r\n\r\n\"a\",\"\",\"say \"\"hi\"\"\",\"\"\"\",\" x \"\r\n"
        "\"l\"\"\",\"\",\r\n");
}

// A piece too large for the output buffer goes straight to the file, after what the buffer
// already holds.
class LargePieces : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LargePieces, KeepTheirOrder) {
    const std::size_t bufferSize = GetParam();
    TempDir dir;
    const std::string large(bufferSize + 10, 'L');
    const std::string fill(bufferSize - 5, 'f');
    EXPECT_EQ(writeNewFile(dir, bufferSize, nullptr,
                           [&](OutputFile& out) {
                               ASSERT_EQ(out.writeLine({"first", large, "after"}), 0);
                               ASSERT_EQ(out.writeLine({fill, large}), 0);
                               ASSERT_EQ(out.writeRecord("", {"a", large, "b"}), 0);
                               ASSERT_EQ(out.writeRecord("\"lead\",", {fill}), 0);
                           }),
              "first" + large + "after\r\n" + fill + large + "\r\n\"a\",\"" + large +
                  "\",\"b\"\r\n\"lead\",\"" + fill + "\"\r\n");
}

INSTANTIATE_TEST_SUITE_P(OutputFile, LargePieces, ::testing::Values(kBufferSize, 16384, 1000),
                         [](const auto& info) { return "Buffer" + std::to_string(info.param); });

// Short fields are searched and copied a word at a time, long ones sixteen bytes at a time: every
// quote must be doubled wherever it stands, alone or after another, in fields of every length
// around those sizes.
TEST(OutputFile, QuotesAreDoubledAtEveryPositionOfFieldsOfEveryLength) {
    TempDir dir;
    const std::string lead = records::quotedLead({"a\"b", ""});
    std::string expected;
    const auto written = writeNewFile(dir, kBufferSize, nullptr, [&](OutputFile& out) {
        for (std::size_t length = 0; length <= 40; ++length) {
            // A position equal to the length puts no quote there: no quote at all, or only one.
            for (std::size_t first = 0; first <= length; ++first) {
                for (std::size_t second = first; second <= length; ++second) {
                    std::string field(length, 'x');
                    std::string doubled;
                    for (std::size_t i = 0; i < length; ++i) {
                        const bool quote = i == first || i == second;
                        field[i] = quote ? '"' : 'x';
                        doubled += quote ? "\"\"" : "x";
                    }
                    ASSERT_EQ(out.writeRecord(lead, {field, "y"}), 0);
                    expected += "\"a\"\"b\",\"\",\"" + doubled + "\",\"y\"\r\n";
                }
            }
        }
    });
    EXPECT_EQ(written, expected);
}

// The output buffer grows, keeps the bytes past the file's last whole page for the next write,
// and sends a piece larger than itself straight to the file: whatever the sizes, the file must
// hold every byte in order.
class LongOutput : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LongOutput, IsWrittenWholeAndInOrder) {
    const std::size_t bufferSize = GetParam();
    TempDir dir;
    std::string expected;
    const auto written = writeNewFile(dir, bufferSize, nullptr, [&](OutputFile& out) {
        std::size_t record = 0;
        while (expected.size() < std::max<std::size_t>(3 * bufferSize, 200000)) {
            const std::string piece(record * 37 % 1001, static_cast<char>('a' + record % 26));
            const std::string huge = record % 500 == 7 ? std::string(bufferSize + 3, 'H') : "";
            ASSERT_EQ(out.writeLine({piece, huge, "|"}), 0);
            expected += piece + huge + "|\r\n";
            ++record;
        }
    });
    EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(OutputFile, LongOutput, ::testing::Values(kBufferSize, 16384, 5000),
                         [](const auto& info) { return "Buffer" + std::to_string(info.param); });

// In UTF-8 a line or record is assembled behind the room its characters may take and translated
// in place; one too large for that goes out a piece at a time. Either way every byte must become
// its character, with 8-bit letters at every place of every size of piece, quotes doubled, and
// the buffer flushed in between.
class Utf8Output : public ::testing::TestWithParam<std::tuple<const char*, std::size_t>> {};

TEST_P(Utf8Output, TranslatesEveryByteOfLinesAndRecordsOfEverySize) {
    const auto [codePage, bufferSize] = GetParam();
    std::string why;
    const auto page = CodePage::load(codePage, why);
    ASSERT_TRUE(page) << why;
    const auto utf8 = [&](std::string_view bytes) {
        std::string out;
        for (char c : bytes) {
            const CodePage::Character& character = (*page)[static_cast<unsigned char>(c)];
            out.append(character.bytes, character.size);
        }
        return out;
    };
    // Characters of three bytes in UTF-8 (the euro sign, box drawing): the most a byte can grow.
    std::string widest;
    for (int c = 0x80; c < 256; ++c)
        if ((*page)[static_cast<unsigned char>(c)].size == 3)
            widest += static_cast<char>(c);
    ASSERT_FALSE(widest.empty());
    TempDir dir;
    std::string expected;
    const auto written = writeNewFile(dir, bufferSize, page, [&](OutputFile& out) {
        for (std::size_t record = 0; record < 400; ++record) {
            // Some pieces all widest characters: the most a record can grow.
            const std::string_view letters =
                record % 3 == 0 ? std::string_view(widest) : std::string_view("\xe9\x80\x81\"\xff");
            std::string piece(record * 7 % 1200, 'a');
            for (std::size_t i = record % 5; i < piece.size(); i += 1 + record % 13)
                piece[i] = letters[(record + i) % letters.size()];
            if (record % 2 == 0) {
                ASSERT_EQ(out.writeLine({"x\xfc", piece, ""}), 0);
                expected += utf8("x\xfc" + piece) + "\r\n";
            } else {
                ASSERT_EQ(out.writeRecord(records::quotedLead({"\xe4"}), {piece, "\x9f"}), 0);
                std::string doubled;
                for (char c : piece)
                    doubled += c == '"' ? std::string("\"\"") : std::string(1, c);
                expected += utf8("\"\xe4\",\"" + doubled + "\",\"\x9f\"") + "\r\n";
            }
        }
    });
    EXPECT_EQ(written, expected);
}

// With a buffer of 1000 bytes records of more than a few hundred take the piecewise way.
INSTANTIATE_TEST_SUITE_P(OutputFile, Utf8Output,
                         ::testing::Combine(::testing::Values("windows-1252", "cp437"),
                                            ::testing::Values(std::size_t{1000}, kBufferSize)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param);
                             std::erase(name, '-');
                             return name + "Buffer" + std::to_string(std::get<1>(info.param));
                         });

TEST(OutputFile, FailedWriteIsReported) {
    POSIX_ONLY("/dev/full");
#ifndef _WIN32
    NewFile file(kBufferSize, nullptr);
    ASSERT_TRUE(file.create("/dev/full", {})) << messages::reason(file.reason(), "");
    EXPECT_FALSE(file.removable());
    // Writes are buffered, so the failure shows at the latest when the file is finished.
    int result = 0;
    for (int i = 0; i < 20000 && result == 0; ++i)
        result = file.writer().writeLine({"some record"});
    if (result != 0) {
        // A write that failed once fails every later one.
        EXPECT_EQ(result, ENOSPC);
        EXPECT_EQ(file.writer().writeLine({"more"}), ENOSPC);
    }
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.writer().error(), ENOSPC);
    EXPECT_EQ(messages::reason(file.reason(), ""), std::strerror(ENOSPC));
#endif
}

} // namespace
} // namespace quillmere
