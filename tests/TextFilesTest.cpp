#include "TextFiles.h"

#include "CodePage.h"
#include "Fixture.h"

#include <gtest/gtest.h>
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

constexpr int kIn = 1;
constexpr int kOut = 2;

// Every line that the reader gives, until its first failure.
std::vector<std::string> readAllLines(TextFiles& files) {
    std::vector<std::string> lines;
    std::string line;
    while (files.readLine(kIn, line) == err::kOk)
        lines.push_back(line);
    return lines;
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
    TextFiles files;
    ASSERT_EQ(files.openForReading(dir / "in", kIn), err::kOk);

    EXPECT_EQ(readAllLines(files), GetParam().lines);
    EXPECT_TRUE(files.atEnd(kIn));
}

TEST_P(LineRules, WithLineFeedEndsAlsoEndsLinesAtALineFeed) {
    TempDir dir;
    writeBytes(dir / "in", GetParam().bytes);
    TextFiles files;
    files.acceptLineFeedEnds(true);
    ASSERT_EQ(files.openForReading(dir / "in", kIn), err::kOk);

    EXPECT_EQ(readAllLines(files), GetParam().lineFeedLines);
    EXPECT_TRUE(files.atEnd(kIn));
}

const std::string kEveryByteButCr = [] {
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        if (c != '\r')
            bytes += static_cast<char>(c);
    return bytes;
}();

INSTANTIATE_TEST_SUITE_P(
    TextFiles, LineRules,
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
                 std::string(TextFiles::kBufferSize - 1, 'x') + "\r\nnext",
                 {std::string(TextFiles::kBufferSize - 1, 'x'), "next"},
                 {std::string(TextFiles::kBufferSize - 1, 'x'), "next"}},
        LineCase{"LineFeedEndAtBufferEnd",
                 std::string(TextFiles::kBufferSize - 1, 'x') + "\nnext",
                 {std::string(TextFiles::kBufferSize - 1, 'x') + "\nnext"},
                 {std::string(TextFiles::kBufferSize - 1, 'x'), "next"}},
        LineCase{"LineLongerThanBuffer",
                 std::string(3 * TextFiles::kBufferSize + 7, 'y') + "\r\n\r\n",
                 {std::string(3 * TextFiles::kBufferSize + 7, 'y'), ""},
                 {std::string(3 * TextFiles::kBufferSize + 7, 'y'), ""}}),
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
class LineEndsEverywhere : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(LineEndsEverywhere, EveryLineIsReadWhole) {
    const auto [bufferSize, lineFeedEnds] = GetParam();
    // Lines of lengths 0 to 150 in a scrambled order, with every kind of line end after them.
    std::string bytes;
    const char* const ends[] = {"\r\n", "\r", "\n", "\r\r\n", "\n\r"};
    for (std::size_t i = 0; i < 600; ++i)
        bytes += std::string(i * 37 % 151, static_cast<char>('a' + i % 26)) + ends[i % 5];
    bytes += "no line end";
    TempDir dir;
    writeBytes(dir / "in", bytes);
    TextFiles files(bufferSize);
    files.acceptLineFeedEnds(lineFeedEnds);
    ASSERT_EQ(files.openForReading(dir / "in", kIn), err::kOk);

    EXPECT_EQ(readAllLines(files), splitLines(bytes, lineFeedEnds));
    EXPECT_TRUE(files.atEnd(kIn));
}

INSTANTIATE_TEST_SUITE_P(TextFiles, LineEndsEverywhere,
                         ::testing::Combine(::testing::Values(TextFiles::kBufferSize, 4096, 1000,
                                                              129, 64),
                                            ::testing::Bool()));

// A line handed out as a view must still hold its bytes after the next line has been read, also
// when that read refills or grows the buffer.
TEST(TextFiles, LineViewStaysValidThroughTheNextRead) {
    const std::size_t buffer = TextFiles::kBufferSize;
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
        for (std::size_t shift : {0, 1, 2, 7}) {
            SCOPED_TRACE(shift);
            writeBytes(dir / "in", std::string(shift, 's') + "\r\n" + bytes);
            TextFiles files;
            ASSERT_EQ(files.openForReading(dir / "in", kIn), err::kOk);
            std::string_view previous;
            ASSERT_EQ(files.readLine(kIn, previous), err::kOk);
            for (const std::string& line : lines) {
                std::string_view current;
                ASSERT_EQ(files.readLine(kIn, current), err::kOk);
                ASSERT_EQ(current, line);
                if (&line != &lines.front()) {
                    ASSERT_EQ(previous, (&line)[-1]) << "the line before was moved";
                }
                previous = current;
            }
            EXPECT_TRUE(files.atEnd(kIn));
        }
    }
}

// Exact reads between lines pass over line ends the reader has already found ahead: the next line
// starts where they stopped, even between a carriage return and its line feed.
TEST(TextFiles, ExactReadsBetweenLinesPassOverLineEndsFoundAhead) {
    TempDir dir;
    writeBytes(dir / "in", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\n");
    for (bool lineFeedEnds : {false, true}) {
        SCOPED_TRACE(lineFeedEnds);
        TextFiles files;
        files.acceptLineFeedEnds(lineFeedEnds);
        ASSERT_EQ(files.openForReading(dir / "in", kIn), err::kOk);
        std::string_view line;
        std::string chars;
        ASSERT_EQ(files.readLine(kIn, line), err::kOk);
        EXPECT_EQ(line, "one");
        ASSERT_EQ(files.readChars(kIn, 5, chars), err::kOk);
        EXPECT_EQ(chars, "two\r\n");
        ASSERT_EQ(files.readLine(kIn, line), err::kOk);
        EXPECT_EQ(line, "three");
        ASSERT_EQ(files.readChars(kIn, 2, chars), err::kOk);
        EXPECT_EQ(chars, "fo");
        ASSERT_EQ(files.readLine(kIn, line), err::kOk);
        EXPECT_EQ(line, "ur");
        ASSERT_EQ(files.readChars(kIn, 5, chars), err::kOk);
        EXPECT_EQ(chars, "five\r");
        // The line feed left behind is a line end of its own only where a line feed ends lines.
        ASSERT_EQ(files.readLine(kIn, line), err::kOk);
        EXPECT_EQ(line, lineFeedEnds ? "" : "\nsix");
        if (lineFeedEnds) {
            ASSERT_EQ(files.readLine(kIn, line), err::kOk);
            EXPECT_EQ(line, "six");
        }
        EXPECT_TRUE(files.atEnd(kIn));
    }
}

TEST(TextFiles, ReadPastEndFailsAndKeepsDestination) {
    TempDir dir;
    writeBytes(dir / "in", "a\r\nb");
    TextFiles files;
    ASSERT_EQ(files.openForReading(dir / "in", kIn), err::kOk);
    std::string line;
    ASSERT_EQ(files.readLine(kIn, line), err::kOk);
    EXPECT_FALSE(files.atEnd(kIn));
    ASSERT_EQ(files.readLine(kIn, line), err::kOk);
    EXPECT_TRUE(files.atEnd(kIn));

    line = "kept";
    EXPECT_EQ(files.readLine(kIn, line), err::kInputPastEnd);
    EXPECT_EQ(line, "kept");
}

TEST(TextFiles, ReadCharsTakesExactCountOrNothing) {
    TempDir dir;
    const std::string bytes = dos({std::string(40, '*'), std::string(50, 'x')});
    writeBytes(dir / "in", bytes);
    TextFiles files;
    ASSERT_EQ(files.openForReading(dir / "in", kIn), err::kOk);

    std::string probe = "untouched";
    EXPECT_GT(files.readChars(kIn, bytes.size() + 1, probe), 0);
    EXPECT_EQ(probe, "untouched");

    ASSERT_EQ(files.readChars(kIn, 85, probe), err::kOk);
    EXPECT_EQ(probe, bytes.substr(0, 85)); // line ends included

    ASSERT_EQ(files.rewind(kIn), err::kOk);
    std::string line;
    ASSERT_EQ(files.readLine(kIn, line), err::kOk);
    EXPECT_EQ(line, std::string(40, '*'));
}

TEST(TextFiles, NumbersAreTakenUntilClosed) {
    TempDir dir;
    writeBytes(dir / "in", "x\r\n");
    TextFiles files;
    EXPECT_GT(files.openForReading(dir / "in", 0), 0);
    EXPECT_GT(files.openForReading(dir / "in", 3), 0);
    ASSERT_EQ(files.openForReading(dir / "in", kIn), err::kOk);
    EXPECT_EQ(files.openForReading(dir / "in", kIn), err::kFileAlreadyOpen);
    EXPECT_EQ(files.openForWriting(dir / "out", kIn), err::kFileAlreadyOpen);
    EXPECT_EQ(files.close(kIn), err::kOk);
    EXPECT_GT(files.close(kIn), 0);
    EXPECT_EQ(files.openForReading(dir / "in", kIn), err::kOk);
}

TEST(TextFiles, OpenForReadingRefusesWhatIsNotARegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    TextFiles files;
    for (const std::string& name : {dir / "missing", dir.path().string(), dir / "fifo",
                                    std::string("/dev/zero"), std::string("")}) {
        SCOPED_TRACE(name);
        EXPECT_GT(files.openForReading(name, kIn), 0); // and never blocks
    }
}

TEST(TextFiles, OpenForWritingRefusesInvalidNames) {
    TempDir dir;
    TextFiles files;
    for (const std::string& name :
         {std::string(""), std::string("   "), dir / "missing-folder/out", dir.path().string()}) {
        SCOPED_TRACE("'" + name + "'");
        EXPECT_GT(files.openForWriting(name, kOut), 0);
    }
    EXPECT_FALSE(testing::fs::exists(dir / "missing-folder"));
}

// The new file is written beside the old one, which keeps its bytes until the new one is
// published under its name, or is removed.
TEST(TextFiles, NewFileTakesTheNameOnlyWhenPublished) {
    TempDir dir;
    for (bool publish : {true, false}) {
        SCOPED_TRACE(publish ? "published" : "removed");
        writeBytes(dir / "out", "old contents that are longer");
        TextFiles files;
        ASSERT_EQ(files.openForWriting(dir / "out", kOut), err::kOk);
        ASSERT_EQ(files.writeLine(kOut, {"new"}), err::kOk);
        ASSERT_EQ(files.close(kOut), err::kOk);
        EXPECT_EQ(readBytes(dir / "out"), "old contents that are longer");
        std::string reason;
        ASSERT_EQ(publish ? files.publishOutput() : files.removeOutput(reason), err::kOk);
        EXPECT_EQ(readBytes(dir / "out"), publish ? "new\r\n" : "old contents that are longer");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : testing::fs::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 1u) << "no temporary file stays behind";
    }
}

// The open input named again as the output, under any name, is refused before it is emptied.
TEST(TextFiles, OpenInputCannotBeOpenedForWritingUnderAnyName) {
    TempDir dir;
    const std::string input = dir / "in.txt";
    const std::string contents = dos({"keep me", "byte for byte"});
    writeBytes(input, contents);
    ASSERT_EQ(::symlink(input.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), (dir / "hard").c_str()), 0);

    TextFiles files;
    ASSERT_EQ(files.openForReading(input, kIn), err::kOk);
    const std::string other = (dir.path() / "." / "in.txt").string();
    for (const std::string& name : {input, other, dir / "link", dir / "hard"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(files.openForWriting(name, kOut), 0);
        EXPECT_EQ(readBytes(input), contents);
    }
}

TEST(TextFiles, WritesLinesAndQuotedRecords) {
    TempDir dir;
    TextFiles files;
    ASSERT_EQ(files.openForWriting(dir / "out", kOut), err::kOk);
    EXPECT_EQ(files.writeLine(kOut, {"ab", "", "c\x1a\xff"}), err::kOk);
    EXPECT_EQ(files.writeLine(kOut, {}), err::kOk);
    EXPECT_EQ(files.writeRecord(kOut, {"a", "", "say \"hi\"", "\"", " x "}), err::kOk);
    ASSERT_EQ(files.close(kOut), err::kOk);
    ASSERT_EQ(files.publishOutput(), err::kOk);
    EXPECT_EQ(readBytes(dir / "out"),
              "abc\x1a\xff\r\n\r\n\"a\",\"\",\"say \"\"hi\"\"\",\"\"\"\",\" x \"\r\n");
}

// A piece too large for the output buffer goes straight to the file, after what the buffer
// already holds.
TEST(TextFiles, PiecesLargerThanTheBufferKeepTheirOrder) {
    TempDir dir;
    const std::string large(TextFiles::kBufferSize + 10, 'L');
    const std::string fill(TextFiles::kBufferSize - 5, 'f');
    TextFiles files;
    ASSERT_EQ(files.openForWriting(dir / "out", kOut), err::kOk);
    ASSERT_EQ(files.writeLine(kOut, {"first", large, "after"}), err::kOk);
    ASSERT_EQ(files.writeLine(kOut, {fill, large}), err::kOk);
    ASSERT_EQ(files.writeRecord(kOut, {"a", large, "b"}), err::kOk);
    ASSERT_EQ(files.close(kOut), err::kOk);
    ASSERT_EQ(files.publishOutput(), err::kOk);
    EXPECT_EQ(readBytes(dir / "out"), "first" + large + "after\r\n" + fill + large +
                                          "\r\n\"a\",\"" + large + "\",\"b\"\r\n");
}

// Short fields are searched and copied a word at a time, long ones sixteen bytes at a time: every
// quote must be doubled wherever it stands, alone or after another, in fields of every length
// around those sizes.
TEST(TextFiles, QuotesAreDoubledAtEveryPositionOfFieldsOfEveryLength) {
    TempDir dir;
    TextFiles files;
    ASSERT_EQ(files.openForWriting(dir / "out", kOut), err::kOk);
    const std::string lead = TextFiles::recordLead({"a\"b", ""});
    std::string expected;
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
                ASSERT_EQ(files.writeRecord(kOut, lead, {field, "y"}), err::kOk);
                expected += "\"a\"\"b\",\"\",\"" + doubled + "\",\"y\"\r\n";
            }
        }
    }
    ASSERT_EQ(files.close(kOut), err::kOk);
    ASSERT_EQ(files.publishOutput(), err::kOk);
    EXPECT_EQ(readBytes(dir / "out"), expected);
}

// The output buffer grows, keeps the bytes past the file's last whole page for the next write,
// and sends a piece larger than itself straight to the file: whatever the sizes, the file must
// hold every byte in order.
TEST(TextFiles, LongOutputIsWrittenWholeAndInOrder) {
    TempDir dir;
    TextFiles files;
    ASSERT_EQ(files.openForWriting(dir / "out", kOut), err::kOk);
    std::string expected;
    std::size_t record = 0;
    while (expected.size() < 3 * TextFiles::kBufferSize) {
        const std::string piece(record * 37 % 1001, static_cast<char>('a' + record % 26));
        const std::string huge =
            record % 500 == 7 ? std::string(TextFiles::kBufferSize + 3, 'H') : "";
        ASSERT_EQ(files.writeLine(kOut, {piece, huge, "|"}), err::kOk);
        expected += piece + huge + "|\r\n";
        ++record;
    }
    ASSERT_EQ(files.close(kOut), err::kOk);
    ASSERT_EQ(files.publishOutput(), err::kOk);
    EXPECT_EQ(readBytes(dir / "out"), expected);
}

// In UTF-8 a line or record is assembled behind the room its characters may take and translated
// in place; one too large for that goes out a piece at a time. Either way every byte must become
// its character, with 8-bit letters at every place of every size of piece, quotes doubled, and
// the buffer flushed in between.
TEST(TextFiles, Utf8OutputTranslatesEveryByteOfLinesAndRecordsOfEverySize) {
    std::string why;
    const auto page = CodePage::load("windows-1252", why);
    ASSERT_TRUE(page) << why;
    const auto utf8 = [&](std::string_view bytes) {
        std::string out;
        for (char c : bytes) {
            const CodePage::Character& character = (*page)[static_cast<unsigned char>(c)];
            out.append(character.bytes, character.size);
        }
        return out;
    };
    TempDir dir;
    TextFiles files(1000); // records of more than a few hundred bytes take the piecewise way
    files.writeUtf8(page);
    ASSERT_EQ(files.openForWriting(dir / "out", kOut), err::kOk);
    std::string expected;
    for (std::size_t record = 0; record < 400; ++record) {
        // Some pieces all euro signs, three bytes each in UTF-8: the most a record can grow.
        const std::string_view letters = record % 3 == 0 ? "\x80" : "\xe9\x80\x81\"\xff";
        std::string piece(record * 7 % 1200, 'a');
        for (std::size_t i = record % 5; i < piece.size(); i += 1 + record % 13)
            piece[i] = letters[(record + i) % letters.size()];
        if (record % 2 == 0) {
            ASSERT_EQ(files.writeLine(kOut, {"x\xfc", piece, ""}), err::kOk);
            expected += utf8("x\xfc" + piece) + "\r\n";
        } else {
            ASSERT_EQ(files.writeRecord(kOut, TextFiles::recordLead({"\xe4"}), {piece, "\x9f"}),
                      err::kOk);
            std::string doubled;
            for (char c : piece)
                doubled += c == '"' ? std::string("\"\"") : std::string(1, c);
            expected += utf8("\"\xe4\",\"" + doubled + "\",\"\x9f\"") + "\r\n";
        }
    }
    ASSERT_EQ(files.close(kOut), err::kOk);
    ASSERT_EQ(files.publishOutput(), err::kOk);
    EXPECT_EQ(readBytes(dir / "out"), expected);
}

TEST(TextFiles, FailedWriteIsReported) {
    TextFiles files;
    ASSERT_EQ(files.openForWriting("/dev/full", kOut), err::kOk);
    // Writes are buffered, so the failure shows at the latest when the file is closed.
    int result = err::kOk;
    for (int i = 0; i < 20000 && result == err::kOk; ++i)
        result = files.writeLine(kOut, {"some record"});
    if (result == err::kOk)
        result = files.close(kOut);
    EXPECT_EQ(result, err::kDiskFull);
}

TEST(TextFiles, RemoveDeletesOnlyRegularFiles) {
    TempDir dir;
    writeBytes(dir / "file", "x");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);

    EXPECT_EQ(TextFiles::remove(dir / "file"), err::kOk);
    EXPECT_FALSE(testing::fs::exists(dir / "file"));
    for (const std::string& name : {dir / "fifo", dir / "sub", std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        EXPECT_GT(TextFiles::remove(name), 0);
        EXPECT_TRUE(testing::fs::exists(name));
    }
    EXPECT_GT(TextFiles::remove(dir / "missing"), 0);
}

TEST(TextFiles, RemoveKeepsALinkAndEmptiesItsFile) {
    TempDir dir;
    writeBytes(dir / "target", "half-written");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(TextFiles::remove(dir / "link"), err::kOk);
    EXPECT_TRUE(testing::fs::is_symlink(dir / "link"));
    EXPECT_EQ(readBytes(dir / "target"), "");
}

} // namespace
} // namespace quillmere
