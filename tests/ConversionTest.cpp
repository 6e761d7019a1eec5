/*
 * Runs convertIndex on small index files written to a temporary directory and compares its return
 * value, the events it reports and the bytes it writes with hand-built expectations. Most checks
 * are rows of Case, which the Conversion fixture runs under three ways of reading the input. The
 * string builders at the top make input lines with fixed columns and the output lines expected
 * from them, so a change of column layout has to be made in both. The later tests cover what a row
 * cannot express: long generated inputs, progress, cancelling, files cut short, FIFOs, links and
 * devices.
 */
#include "FakeEvents.h"
#include "Fixture.h"
#include "SystemOnly.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <quillmere/Conversion.h>
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#endif
#include <future>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillmere {
namespace {

using testing::dos;
using testing::FakeEvents;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;
namespace fs = std::filesystem;

// ---- Building fixtures ----------------------------------------------------------------------

const std::string kStars(40, '*');

// Text already as wide as asked comes back whole and is never cut. The rows with names wider than
// their column rely on this: padded("abc", 5) gives "abc" and two spaces, padded("abcdef", 5)
// gives "abcdef".
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width)
        out.resize(width, ' ');
    return out;
}

// The header of a directory block naming `name` (which starts with "win").
std::string block(std::string_view name) {
    // The part "ftp/pub/pc/" stands only in the input. Captions and records are expected to show
    // the name alone, so block("win95/sounds") goes with an expected "win95/sounds".
    return dos({kStars, "** Directory: ftp/pub/pc/" + std::string(name), kStars});
}

// A directory-index entry line: file name in 1-12, an 8-character field in 20-27, a
// 6-character field right-aligned in 31-36, then the rest.
std::string entry(std::string_view file, std::string_view field8, std::string_view field6,
                  std::string_view rest = "  ") {
    // The columns follow from the widths: 12 for the name and 7 spaces make 19, so the second
    // field starts in column 20. Its 8 characters and 3 more spaces make 30, so the third field
    // starts in column 31.
    std::string line = padded(file, 12) + std::string(7, ' ') + padded(field8, 8) + "   ";
    // Right-aligns the field: "9876" gets two spaces in front and "456789" none. The size is
    // unsigned, so without the min a field longer than six would wrap the subtraction round to a
    // huge count; with it the field merely runs on to the right.
    line += std::string(6 - std::min<std::size_t>(6, field6.size()), ' ');
    line += field6;
    line += rest;
    return line;
}

const std::string kBeep = entry("BEEP.ZIP", "01/02/96", "12345");
// Spaces on both sides tell the two styles apart: Fixed Width copies them, while the
// comma-delimited output is expected to hold "A short beep." without them.
const std::string kBeepDesc = "  A short beep.  ";
// The "x" stands beyond the size column, in column 39. Fixed Width keeps it as part of the line;
// the comma-delimited record has no field for it and drops it.
const std::string kDing = entry("DING.ZIP", "03/04/96", "9876", "  x");
// The comma inside the text shows that a field is held together by its quotes and not split at
// commas.
const std::string kDingDesc = "Ding, dong";
// Six digits fill columns 31 to 36 completely, so this size has no space to trim.
const std::string kPong = entry("PONG.ZIP", "05/06/96", "456789");
const std::string kPongDesc = "Bats and a ball";

// ---- Expected output ------------------------------------------------------------------------

std::string fixedLine(std::string_view dir, std::string_view line, std::string_view desc) {
    // The directory takes columns 1 to 28 and the entry line follows unchanged from column 29:
    // "win95/sounds" has 12 characters and gets 16 spaces. A directory longer than 28 pushes the
    // rest to the right instead of being cut.
    return padded(dir, 28) + std::string(line) + std::string(desc) + "\r\n";
}

// Puts fields between quotes but does not double a quote inside one. A caller whose field contains
// a quote must double it first, as the quoted lambda further down does, or spell the whole line
// out.
std::string csv(std::initializer_list<std::string_view> fields) {
    std::string out;
    for (std::string_view field : fields) {
        // An empty string marks the first field reliably, because even an empty first field leaves
        // its two quotes in the string. csv({"", "a"}) therefore gives "","a" with the comma in
        // place.
        out += out.empty() ? "\"" : ",\"";
        out += field;
        out += '"';
    }
    return out + "\r\n";
}

using testing::failedEvent;
using testing::kFinishedEvent;
using testing::kKeepPartialEvent;
using testing::kStartedEvent;

const std::string kLast100Caption = testing::blockEvent("Converting last100uploads...");

std::string caption(std::string_view dir) {
    return testing::blockEvent("Converting directory: " + std::string(dir) + "...");
}

// A successful conversion of a directory index announces each named block, in order.
std::vector<std::string> converted(std::initializer_list<std::string_view> dirs) {
    // A block is announced even if it has no entries, so the list follows the headers and not the
    // records. Two names give four calls: started, two captions, finished.
    std::vector<std::string> calls{kStartedEvent};
    for (std::string_view dir : dirs)
        calls.push_back(caption(dir));
    calls.push_back(kFinishedEvent);
    return calls;
}
// Has to stay below kLast100Caption. Strings at namespace scope are initialised from top to bottom
// within a source file, and this list copies that one.
const std::vector<std::string> kLast100Converted{kStartedEvent, kLast100Caption, kFinishedEvent};
// The started event comes first here, while the rows that fail with NotDosText or InputNotFound
// expect the failure alone. The check for DOS text therefore has to come before the start is
// announced, and the search for a marker after it.
const std::vector<std::string> kNotAnIndexCalls{kStartedEvent, failedEvent(Failure::NotAnIndex)};

// Sets the style only. Everything else keeps its default, and the tests then change the reading
// mode, buffer size or code page on the returned copy.
ConversionOptions styled(bool fixedWidth) {
    ConversionOptions options;
    options.style = fixedWidth ? OutputStyle::FixedWidth : OutputStyle::CommaDelimited;
    return options;
}

// Short names that keep the tables readable. They never reach the converter: styled() turns them
// into an OutputStyle.
enum Style { Fixed, Comma };

// Rows fill this aggregate by position, so reordering or inserting a field changes the meaning of
// every row. New fields belong at the end with a default, as keep has.
struct Case {
    const char* name;
    std::optional<std::string> input; // nothing: the input file does not exist
    Style style;
    bool result;
    // The complete list in order. An event too many, too few or out of place fails the row.
    std::vector<std::string> calls;
    // An empty string is different from nothing: HeaderRunsToTheEnd expects an output file that
    // exists and holds no bytes, whereas {} expects no file.
    std::optional<std::string> output; // nothing: no output file afterwards
    // True expects the records written so far to stay in the output, false expects no output at
    // all; the conversion returns false either way. The Yes and No in the row names run opposite
    // to this flag: BlockWithoutMarkerAnswerYes is the row with false.
    bool keep = false;                 // the answer to the damaged-file question
};

// GoogleTest finds this function through the namespace of its argument, so it must stay in the
// same namespace as Case. Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Open file descriptors of this process: a conversion must leave none behind, whatever the path.
std::size_t openDescriptors() {
#ifdef _WIN32
    // The C library's descriptors, which every file of the engine is opened as.
    std::size_t open = 0;
    // There is no list of open descriptors to ask for here, so each number in the range is tried
    // in turn.
    for (int fd = 0; fd < 2048; ++fd) {
        const intptr_t handle = ::_get_osfhandle(fd);
        // The call returns -1 for a number that is not open and -2 for a standard stream with
        // nothing behind it. Neither counts; for others the comparison adds 1.
        open += handle != -1 && handle != -2;
    }
    return open;
#else
    // Listing the directory opens a descriptor of its own, which is counted too. The result is
    // therefore only good for comparing two calls, where that extra one cancels out.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
#endif
}

// Has no state of its own; each INSTANTIATE_TEST_SUITE_P below adds a table of rows to the same
// test body. Row names may recur between tables, such as QuotesAreDoubled, because the table's
// prefix is part of the full test name.
class Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Conversion, ConvertsOrRefuses) {
    const Case& c = GetParam();
    TempDir dir;
    const std::string input = dir / "in.idx";
    const std::string output = dir / "out.idx";
    // A row without input writes no file, so the converter is given a path that really does not
    // exist, which is not the same as an empty file.
    if (c.input)
        writeBytes(input, *c.input);
    // Read into the buffer, and through views of the file in the smallest windows: the same.
    for (const auto reading :
         {ConversionOptions::Reading::Automatic, ConversionOptions::Reading::Buffered,
          ConversionOptions::Reading::Mapped}) {
        SCOPED_TRACE(static_cast<int>(reading));
        // The three rounds share one output path. Without this, a file left by the round before
        // could pass for the output of a conversion that wrote nothing, or fail a row that expects
        // no file. Removing a file that is not there is no error.
        fs::remove(output);
        // New for every round, so the recorded calls start empty and can be compared with the
        // whole expected list.
        FakeEvents events;
        events.keep = c.keep;
        // Counted directly before the conversion and compared directly after it, so a descriptor
        // left open on a refusal is caught as well as one left after a success.
        const std::size_t descriptors = openDescriptors();
        ConversionOptions options = styled(c.style == Fixed);
        options.reading = reading;
        if (reading == ConversionOptions::Reading::Mapped)
            options.bufferSize = 64;

        EXPECT_EQ(convertIndex(events, input, output, options), c.result);
        EXPECT_EQ(openDescriptors(), descriptors) << "a file was left open";
        EXPECT_EQ(events.calls, c.calls);
        // Both sides are optional strings, so a missing file only equals nothing and an empty file
        // only equals "".
        EXPECT_EQ(readBytes(output), c.output);
        if (c.input) {
            EXPECT_EQ(readBytes(input), c.input) << "the input must never change";
        }
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique
// within its table. Both rules therefore bind the name field of a Case.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---- Refusals -------------------------------------------------------------------------------

const std::string kSoundsIndex = block("win95/sounds") + dos({kBeep, kBeepDesc});

// Some rows sit at a limit. Forty stars put the first line end early enough to be seen as DOS
// text; 85 stars put it too late. In Last100MarkerBeyondColumn255 one star and 255 spaces make the
// marker start in column 257, which is refused, while the matching row under Recognition has 253
// spaces, so column 255, and is accepted. In the two BlockWithoutMarker rows entries follow a
// header that names no directory, which is what leads to the question about the partial file.
INSTANTIATE_TEST_SUITE_P(
    Refusals, Conversion,
    ::testing::Values(
        Case{"MissingInput", std::nullopt, Fixed, false, {failedEvent(Failure::InputNotFound)}, {}},
        Case{"EmptyInput", "", Fixed, false, {failedEvent(Failure::NotDosText)}, {}},
        // Shorter than the probe, it is probed whole: without a carriage return it is no DOS file.
        Case{"ShortInputWithoutCarriageReturn",
             "** Directory: ftp/pub/pc/win95/x\nA.ZIP\na\n",
             Fixed,
             false,
             {failedEvent(Failure::NotDosText)},
             {}},
        Case{"LineFeedLineEnds",
             "*****\n** Directory: ftp/pub/pc/win95/sounds\n*****\n" + kBeep + "\n" + kBeepDesc +
                 "\n",
             Fixed,
             false,
             {failedEvent(Failure::NotDosText)},
             {}},
        Case{"FirstLineBeyondProbe",
             dos({std::string(85, '*'), "** Directory: ftp/pub/pc/win95/x", kBeep, kBeepDesc}),
             Fixed,
             false,
             {failedEvent(Failure::NotDosText)},
             {}},
        Case{"NoMarker",
             dos({kStars, kStars, kStars, kBeep, kBeepDesc}),
             Fixed,
             false,
             kNotAnIndexCalls,
             {}},
        Case{"FirstLineNotAHeader",
             dos({kBeep, kBeepDesc}) + kSoundsIndex,
             Fixed,
             false,
             kNotAnIndexCalls,
             {}},
        Case{"LineOfSpacesIsNotAHeader",
             dos({"    "}) + kSoundsIndex,
             Fixed,
             false,
             kNotAnIndexCalls,
             {}},
        Case{"MarkerOnlyInLastLine",
             dos({kStars, kStars, kStars, "** Directory: ftp/pub/pc/win95/x"}),
             Fixed,
             false,
             kNotAnIndexCalls,
             {}},
        Case{"MarkerInOtherCase",
             dos({kStars, "** directory: ftp/pub/pc/win95/x", kStars, kBeep, kBeepDesc}),
             Fixed,
             false,
             kNotAnIndexCalls,
             {}},
        Case{"Last100MarkerBeyondColumn255",
             dos({kStars, "*" + std::string(255, ' ') + "WinSite (tm) Last 100 Uploads", kStars,
                  kBeep, kBeepDesc}),
             Fixed,
             false,
             kNotAnIndexCalls,
             {}},
        Case{"BlockWithoutMarkerAnswerYes",
             kSoundsIndex + dos({kStars, "** no directory here", kStars, kDing, kDingDesc}),
             Fixed,
             false,
             {kStartedEvent, caption("win95/sounds"), kKeepPartialEvent},
             {},
             false},
        Case{"BlockWithoutMarkerAnswerNo",
             kSoundsIndex + dos({kStars, "** no directory here", kStars, kDing, kDingDesc}),
             Fixed,
             false,
             {kStartedEvent, caption("win95/sounds"), kKeepPartialEvent},
             fixedLine("win95/sounds", kBeep, kBeepDesc),
             true}),
    caseName);

// ---- Directory indexes ----------------------------------------------------------------------

const std::string kCompleteIndex =
    block("win95/sounds") + dos({kBeep, kBeepDesc, kDing, kDingDesc}) + block("win95/games") +
    dos({kPong, kPongDesc}) + block("win3/misc") + dos({kDing, kDingDesc});

// Lines are read in pairs, an entry line and then its description, and only a line in the entry
// position can open a header. That is why "*** new ***" passes as a description, why one empty
// line at the end gives no record while two give an empty one, and why a last entry line without a
// description is dropped. A star header with no directory name is accepted when nothing follows
// it. In comma-delimited output the 8-character field is not trimmed: "2/11/98 " keeps its space.
INSTANTIATE_TEST_SUITE_P(
    DirectoryIndexes, Conversion,
    ::testing::Values(
        // Shorter than the probe, it is probed whole and converts.
        Case{"ShortDosInput", dos({"** Directory: ftp/pub/pc/win95/x", "A.ZIP", "a"}), Fixed, true,
             converted({"win95/x"}), fixedLine("win95/x", "A.ZIP", "a")},
        Case{"OneDirectoryFixed", kSoundsIndex + dos({kDing, kDingDesc}), Fixed, true,
             converted({"win95/sounds"}),
             // The entry line lands whole from column 29; the description follows at once.
             "win95/sounds                BEEP.ZIP           01/02/96    12345    A short beep.  "
             "\r\n"
             "win95/sounds                DING.ZIP           03/04/96     9876  xDing, dong\r\n"},
        Case{"OneDirectoryComma", kSoundsIndex + dos({kDing, kDingDesc}), Comma, true,
             converted({"win95/sounds"}),
             "\"win95/sounds\",\"BEEP.ZIP\",\"01/02/96\",\"12345\",\"A short beep.\"\r\n"
             "\"win95/sounds\",\"DING.ZIP\",\"03/04/96\",\"9876\",\"Ding, dong\"\r\n"},
        Case{"CompleteIndexFixed", kCompleteIndex, Fixed, true,
             converted({"win95/sounds", "win95/games", "win3/misc"}),
             fixedLine("win95/sounds", kBeep, kBeepDesc) +
                 fixedLine("win95/sounds", kDing, kDingDesc) +
                 fixedLine("win95/games", kPong, kPongDesc) +
                 fixedLine("win3/misc", kDing, kDingDesc)},
        Case{"CompleteIndexComma", kCompleteIndex, Comma, true,
             converted({"win95/sounds", "win95/games", "win3/misc"}),
             csv({"win95/sounds", "BEEP.ZIP", "01/02/96", "12345", "A short beep."}) +
                 csv({"win95/sounds", "DING.ZIP", "03/04/96", "9876", "Ding, dong"}) +
                 csv({"win95/games", "PONG.ZIP", "05/06/96", "456789", "Bats and a ball"}) +
                 csv({"win3/misc", "DING.ZIP", "03/04/96", "9876", "Ding, dong"})},
        Case{"LastMarkerLineNamesTheBlock",
             dos({kStars, "** Directory: ftp/pub/pc/win95/old",
                  "** Directory: ftp/pub/pc/win95/new", kStars, kBeep, kBeepDesc}),
             Fixed, true, converted({"win95/new"}), fixedLine("win95/new", kBeep, kBeepDesc)},
        Case{"MarkerAnywhereInHeaderLine",
             dos({kStars, "*** Index of Directory: ftp/pub/pc/win3/util (old)", kStars, kBeep,
                  kBeepDesc}),
             Comma, true, converted({"win3/util (old)"}),
             csv({"win3/util (old)", "BEEP.ZIP", "01/02/96", "12345", "A short beep."})},
        Case{"TrailingSpacesBelongToTheName",
             dos({kStars, "** Directory: ftp/pub/pc/win95/sounds   ", kStars, kBeep, kBeepDesc}),
             Fixed, true, converted({"win95/sounds   "}),
             fixedLine("win95/sounds   ", kBeep, kBeepDesc)},
        Case{"TrailingSpacesBelongToTheNameComma",
             dos({kStars, "** Directory: ftp/pub/pc/win95/sounds   ", kStars, kBeep, kBeepDesc}),
             Comma, true, converted({"win95/sounds   "}),
             csv({"win95/sounds   ", "BEEP.ZIP", "01/02/96", "12345", "A short beep."})},
        Case{"HeaderAtEndWithMarker",
             kSoundsIndex + dos({kStars, "** Directory: ftp/pub/pc/win95/empty", kStars}), Fixed,
             true, converted({"win95/sounds", "win95/empty"}),
             fixedLine("win95/sounds", kBeep, kBeepDesc)},
        Case{"HeaderAtEndWithoutMarker",
             kSoundsIndex + dos({kStars, kStars}),
             Fixed,
             true,
             {kStartedEvent, caption("win95/sounds"), kFinishedEvent},
             fixedLine("win95/sounds", kBeep, kBeepDesc)},
        Case{"LastDescriptionWithoutLineEnd",
             block("win95/sounds") + dos({kBeep, kBeepDesc, kDing, kDingDesc}, false), Comma, true,
             converted({"win95/sounds"}),
             csv({"win95/sounds", "BEEP.ZIP", "01/02/96", "12345", "A short beep."}) +
                 csv({"win95/sounds", "DING.ZIP", "03/04/96", "9876", "Ding, dong"})},
        Case{"EntryLineIsTheLastLine", kSoundsIndex + dos({kDing}), Fixed, true,
             converted({"win95/sounds"}), fixedLine("win95/sounds", kBeep, kBeepDesc)},
        Case{"EmptyLineIsAnEntryFixed", kSoundsIndex + dos({"", "about nothing", kDing, kDingDesc}),
             Fixed, true, converted({"win95/sounds"}),
             fixedLine("win95/sounds", kBeep, kBeepDesc) +
                 fixedLine("win95/sounds", "", "about nothing") +
                 fixedLine("win95/sounds", kDing, kDingDesc)},
        Case{"EmptyLineIsAnEntryComma", kSoundsIndex + dos({"", "  about nothing "}), Comma, true,
             converted({"win95/sounds"}),
             csv({"win95/sounds", "BEEP.ZIP", "01/02/96", "12345", "A short beep."}) +
                 csv({"win95/sounds", "", "", "", "about nothing"})},
        Case{"OneEmptyLineAtTheEnd", kSoundsIndex + dos({""}), Fixed, true,
             converted({"win95/sounds"}), fixedLine("win95/sounds", kBeep, kBeepDesc)},
        Case{"TwoEmptyLinesAtTheEnd", kSoundsIndex + dos({"", ""}), Comma, true,
             converted({"win95/sounds"}),
             csv({"win95/sounds", "BEEP.ZIP", "01/02/96", "12345", "A short beep."}) +
                 csv({"win95/sounds", "", "", "", ""})},
        Case{"DescriptionBeginningWithStar",
             kSoundsIndex + dos({kDing, "*** new ***", kPong, kPongDesc}), Fixed, true,
             converted({"win95/sounds"}),
             fixedLine("win95/sounds", kBeep, kBeepDesc) +
                 fixedLine("win95/sounds", kDing, "*** new ***") +
                 fixedLine("win95/sounds", kPong, kPongDesc)},
        Case{"DirectoryNameOf28Characters",
             block("win95/abcdefghijklmnopqrstuv") + dos({kBeep, kBeepDesc}), Fixed, true,
             converted({"win95/abcdefghijklmnopqrstuv"}),
             "win95/abcdefghijklmnopqrstuv" + kBeep + kBeepDesc + "\r\n"},
        // Longer names are written whole, without a pad, and the conversion goes on.
        Case{"DirectoryNameLongerThan28Characters",
             block("win95/a-directory-name-of-forty-chars") +
                 dos({kBeep, kBeepDesc, kDing, kDingDesc}) + block("win95/sounds") +
                 dos({kPong, kPongDesc}),
             Fixed, true, converted({"win95/a-directory-name-of-forty-chars", "win95/sounds"}),
             "win95/a-directory-name-of-forty-chars" + kBeep + kBeepDesc + "\r\n" +
                 "win95/a-directory-name-of-forty-chars" + kDing + kDingDesc + "\r\n" +
                 fixedLine("win95/sounds", kPong, kPongDesc)},
        Case{"ShortEntryLines",
             kSoundsIndex + dos({"SHORT.ZIP", "tiny", "MEDIUM.ZIP         01/0", "mid"}), Comma,
             true, converted({"win95/sounds"}),
             csv({"win95/sounds", "BEEP.ZIP", "01/02/96", "12345", "A short beep."}) +
                 csv({"win95/sounds", "SHORT.ZIP", "", "", "tiny"}) +
                 csv({"win95/sounds", "MEDIUM.ZIP", "01/0", "", "mid"})},
        Case{"ShortEntryLinesFixed", kSoundsIndex + dos({"SHORT.ZIP", "tiny"}), Fixed, true,
             converted({"win95/sounds"}),
             fixedLine("win95/sounds", kBeep, kBeepDesc) +
                 fixedLine("win95/sounds", "SHORT.ZIP", "tiny")},
        Case{"QuotesAreDoubled",
             block("win95/\"q\"") + dos({entry("\"A\".ZIP", "01\"02\"96", "1\"2"), " say \"hi\" "}),
             Comma, true, converted({"win95/\"q\""}),
             "\"win95/\"\"q\"\"\",\"\"\"A\"\".ZIP\",\"01\"\"02\"\"96\",\"1\"\"2\",\"say "
             "\"\"hi\"\"\"\r\n"},
        Case{"EightBitCharactersPassThrough",
             block("win95/caf\xe9") + dos({entry("\xc0\x1a\x01.ZIP",
                                                 "\xff\xfe\x7f"
                                                 "12345",
                                                 "\x80"),
                                           std::string("\x1a d\xe9j\xe0 vu \x00\xff", 12)}),
             Fixed, true, converted({"win95/caf\xe9"}),
             fixedLine("win95/caf\xe9",
                       entry("\xc0\x1a\x01.ZIP",
                             "\xff\xfe\x7f"
                             "12345",
                             "\x80"),
                       std::string("\x1a d\xe9j\xe0 vu \x00\xff", 12))},
        // A size too long for its six columns runs left of them: kept whole when it starts
        // after a space in column 28 to 30, taken as ever otherwise; Fixed Width copies it as is.
        Case{"SizesOfSevenToNineDigitsAreWhole",
             block("win95/big") + dos({"bigfile1.zip       02/11/98  1234567", "seven",
                                       "bigfile2.zip       02/11/98 12345678", "eight",
                                       "bigfile3.zip       2/11/98 123456789", "nine"}),
             Comma, true, converted({"win95/big"}),
             csv({"win95/big", "bigfile1.zip", "02/11/98", "1234567", "seven"}) +
                 csv({"win95/big", "bigfile2.zip", "02/11/98", "12345678", "eight"}) +
                 csv({"win95/big", "bigfile3.zip", "2/11/98 ", "123456789", "nine"})},
        Case{"SizeRunningLeftIsCopiedInFixedWidth",
             block("win95/big") + dos({"bigfile1.zip       02/11/98  1234567", "seven"}), Fixed,
             true, converted({"win95/big"}),
             fixedLine("win95/big", "bigfile1.zip       02/11/98  1234567", "seven")},
        Case{"DigitsRunningIntoTheDateOrAMisalignedNameStayAsBefore",
             block("win95/big") + dos({"bigfile1.zip       02/11/98123456789", "date",
                                       "LONGERFILENAME1.ZIP   02/11/98123456", "long name",
                                       "AVERYLONGFILENAME.ZIP 02/11/98 1234567", "shifted"}),
             Comma, true, converted({"win95/big"}),
             csv({"win95/big", "bigfile1.zip", "02/11/98", "456789", "date"}) +
                 csv({"win95/big", "LONGERFILENA", "   02/11", "123456", "long name"}) +
                 csv({"win95/big", "AVERYLONGFIL", "IP 02/11", "12345", "shifted"})},
        Case{"EightBitCharactersPassThroughComma",
             block("win95/caf\xe9") + dos({entry("\xc0\x1a.ZIP",
                                                 "\xff\xfe\x7f"
                                                 "12345",
                                                 "\x80"),
                                           " \xe9t\xe9 "}),
             Comma, true, converted({"win95/caf\xe9"}),
             csv({"win95/caf\xe9", "\xc0\x1a.ZIP",
                  "\xff\xfe\x7f"
                  "12345",
                  "\x80", "\xe9t\xe9"})}),
    caseName);

// ---- Last100Uploads files -------------------------------------------------------------------

const std::string kLast100Marker = "*        WinSite (tm) Last 100 Uploads";

// A Last100Uploads entry line: the path in columns 1-48, an 8-character field in 49-56, then
// the trailing field from column 60.
std::string upload(std::string_view path, std::string_view field8 = "12/06/96",
                   std::string_view tail = " 123456  ") {
    // 48 and 8 characters and 3 spaces make 59, so the tail starts in column 60. A path longer
    // than 48 is not cut and moves the later fields right, which FixedWidthOverflow makes use of.
    return padded(path, 48) + padded(field8, 8) + "   " + std::string(tail);
}

// The header argument supplies the lines between the marker and the closing row of stars. An empty
// list gives a file without an area marker, whose directories then come out without a prefix.
std::string last100(std::initializer_list<std::string_view> header,
                    std::initializer_list<std::string_view> entries) {
    return dos({kStars, kLast100Marker}) + dos(header) + dos({kStars}) + dos(entries);
}

// What follows "pub/pc/" is put in front of each path, so "sounds/beep.zip" comes out under
// "win95/sounds/". The spaces round that text are dropped: "pub/pc/  nt  " gives "nt/".
const std::string kAreaWin95 = "*   Last 100 Uploads for pub/pc/win95";
const std::string kBeepUpload = upload("sounds/beep.zip");
// The path is split after its last slash, and the slash stays with the directory:
// "win95/games/arcade/" and "pong.zip". The uneven spaces in the tail show that Fixed Width copies
// them and the comma-delimited style trims to "42".
const std::string kPongUpload = upload("games/arcade/pong.zip", "11/30/96", "  42 ");

// Fixed Width pads the directory to 28 and the file name to 19, then copies the entry line from
// column 49 on, which is why expectations use substr(48). 28 and 19 make 47, so the date starts in
// column 48, the same place as in a directory index, where it is 28 plus column 20. Unlike there,
// a star line in the entry position ends the reading for good. As there, a star at the start of a
// description means nothing.
INSTANTIATE_TEST_SUITE_P(
    Last100Uploads, Conversion,
    ::testing::Values(
        Case{"AreaAndSeveralLevelsFixed",
             last100({kAreaWin95}, {kBeepUpload, " Beeps ", kPongUpload, "Pong"}), Fixed, true,
             kLast100Converted,
             "win95/sounds/               beep.zip           12/06/96    123456   Beeps \r\n"
             "win95/games/arcade/         pong.zip           11/30/96     42 Pong\r\n"},
        Case{"AreaAndSeveralLevelsComma",
             last100({kAreaWin95}, {kBeepUpload, " Beeps ", kPongUpload, "Pong"}), Comma, true,
             kLast100Converted,
             csv({"win95/sounds/", "beep.zip", "12/06/96", "123456", "Beeps"}) +
                 csv({"win95/games/arcade/", "pong.zip", "11/30/96", "42", "Pong"})},
        Case{"NoAreaMarker", last100({}, {kBeepUpload, "Beeps"}), Comma, true, kLast100Converted,
             csv({"sounds/", "beep.zip", "12/06/96", "123456", "Beeps"})},
        Case{"NoAreaMarkerFixed", last100({}, {kBeepUpload, "Beeps"}), Fixed, true,
             kLast100Converted,
             padded("sounds/", 28) + padded("beep.zip", 19) + kBeepUpload.substr(48) + "Beeps\r\n"},
        Case{"LaterAreaMarkerWins",
             last100({"* Last 100 Uploads for pub/pc/win3", "* Last 100 Uploads for pub/pc/  nt  "},
                     {kBeepUpload, "Beeps"}),
             Comma, true, kLast100Converted,
             csv({"nt/sounds/", "beep.zip", "12/06/96", "123456", "Beeps"})},
        Case{"AreaMarkerInOtherCase",
             last100({"* LAST 100 UPLOADS FOR PUB/PC/win95"}, {kBeepUpload, "Beeps"}), Comma, true,
             kLast100Converted, csv({"sounds/", "beep.zip", "12/06/96", "123456", "Beeps"})},
        Case{"NothingAfterAreaMarker",
             last100({"* Last 100 Uploads for pub/pc/   "}, {kBeepUpload, "Beeps"}), Comma, true,
             kLast100Converted, csv({"/sounds/", "beep.zip", "12/06/96", "123456", "Beeps"})},
        Case{"PathOf48Characters",
             last100({kAreaWin95},
                     {"a-rather-long-directory/and-a-longer-file-name.z12/06/96ABC  99", "d"}),
             Comma, true, kLast100Converted,
             csv({"win95/a-rather-long-directory/", "and-a-longer-file-name.z", "12/06/96", "99",
                  "d"})},
        Case{"DirectoryPathOf28AndFileNameOf19",
             last100({kAreaWin95}, {upload("abcdefghijklmnopqrstu/file-name-of-19-chr"), "d"}),
             Fixed, true, kLast100Converted,
             "win95/abcdefghijklmnopqrstu/file-name-of-19-chr12/06/96    123456  d\r\n"},
        Case{"PathEndingWithSlash", last100({kAreaWin95}, {upload("sounds/"), "d"}), Fixed, true,
             kLast100Converted,
             padded("win95/sounds/", 28) + std::string(19, ' ') + upload("").substr(48) + "d\r\n"},
        Case{"PathEndingWithSlashComma", last100({kAreaWin95}, {upload("sounds/"), "d"}), Comma,
             true, kLast100Converted, csv({"win95/sounds/", "", "12/06/96", "123456", "d"})},
        Case{"ShortEntryLineFixed", last100({kAreaWin95}, {"sounds/beep.zip", "Beeps"}), Fixed,
             true, kLast100Converted,
             padded("win95/sounds/", 28) + padded("beep.zip", 19) + "Beeps\r\n"},
        Case{"ShortEntryLineComma",
             last100({kAreaWin95}, {"sounds/beep.zip", "Beeps", padded("x/y", 48) + "12/0", "z"}),
             Comma, true, kLast100Converted,
             csv({"win95/sounds/", "beep.zip", "", "", "Beeps"}) +
                 csv({"win95/x/", "y", "12/0", "", "z"})},
        Case{"DescriptionBeginningWithStar",
             last100({kAreaWin95}, {kBeepUpload, "*new*", kPongUpload, "Pong"}), Comma, true,
             kLast100Converted,
             csv({"win95/sounds/", "beep.zip", "12/06/96", "123456", "*new*"}) +
                 csv({"win95/games/arcade/", "pong.zip", "11/30/96", "42", "Pong"})},
        Case{"LinesAfterAStarLineAreNotRead",
             last100({kAreaWin95}, {kBeepUpload, "Beeps", "* end of list", kPongUpload, "Pong"}),
             Comma, true, kLast100Converted,
             csv({"win95/sounds/", "beep.zip", "12/06/96", "123456", "Beeps"})},
        Case{"LastDescriptionWithoutLineEnd",
             dos({kStars, kLast100Marker, kAreaWin95, kStars}) + dos({kBeepUpload, "Beeps"}, false),
             Comma, true, kLast100Converted,
             csv({"win95/sounds/", "beep.zip", "12/06/96", "123456", "Beeps"})},
        Case{"EntryLineIsTheLastLine", last100({kAreaWin95}, {kBeepUpload, "Beeps", kPongUpload}),
             Comma, true, kLast100Converted,
             csv({"win95/sounds/", "beep.zip", "12/06/96", "123456", "Beeps"})},
        Case{"HeaderRunsToTheEnd", dos({kStars, kLast100Marker, kAreaWin95, kStars}), Fixed, true,
             kLast100Converted, ""},
        // A path without "/" is filed under the area alone, and the entries after it follow.
        Case{"PathWithoutSlash",
             last100({kAreaWin95}, {upload("readme.txt"), "Read me", kBeepUpload, "Beeps"}), Comma,
             true, kLast100Converted,
             csv({"win95/", "readme.txt", "12/06/96", "123456", "Read me"}) +
                 csv({"win95/sounds/", "beep.zip", "12/06/96", "123456", "Beeps"})},
        Case{"BlankEntryLineFollowedByMore",
             last100({kAreaWin95}, {kBeepUpload, "Beeps", "", "", kPongUpload, "Pong"}), Fixed,
             true, kLast100Converted,
             padded("win95/sounds/", 28) + padded("beep.zip", 19) + kBeepUpload.substr(48) +
                 "Beeps\r\n" + padded("win95/", 28) + std::string(19, ' ') + "\r\n" +
                 padded("win95/games/arcade/", 28) + padded("pong.zip", 19) +
                 kPongUpload.substr(48) + "Pong\r\n"},
        // Fields too wide for their columns are written whole, and the conversion goes on.
        Case{"FixedWidthOverflow",
             last100({kAreaWin95}, {upload("a-directory-too-long-for-it/a-file-name-much-too-long"),
                                    "d", kBeepUpload, "Beeps"}),
             Fixed, true, kLast100Converted,
             "win95/a-directory-too-long-for-it/a-file-name-much-too-long" + upload("").substr(48) +
                 "d\r\n" + padded("win95/sounds/", 28) + padded("beep.zip", 19) +
                 kBeepUpload.substr(48) + "Beeps\r\n"},
        Case{"QuotesAreDoubled",
             last100({kAreaWin95}, {upload("a\"b/c\"d", "1\"2", "\"x\""), "\"y\""}), Comma, true,
             kLast100Converted,
             "\"win95/a\"\"b/\",\"c\"\"d\",\"1\"\"2     \",\"\"\"x\"\"\",\"\"\"y\"\"\"\r\n"}),
    caseName);

// ---- Recognition ----------------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Recognition, Conversion,
    ::testing::Values(
        Case{"BothMarkersOnOneLineMeanLast100",
             dos({kStars, "* Directory: ftp/pub/pc/win95 WinSite (tm) Last 100 Uploads", kStars,
                  kBeepUpload, "Beeps"}),
             Comma, true, kLast100Converted,
             csv({"sounds/", "beep.zip", "12/06/96", "123456", "Beeps"})},
        Case{"DirectoryMarkerBeforeLast100Marker",
             dos({kStars, "** Directory: ftp/pub/pc/win95/sounds", kLast100Marker, kStars, kBeep,
                  kBeepDesc}),
             Fixed, true, converted({"win95/sounds"}), fixedLine("win95/sounds", kBeep, kBeepDesc)},
        Case{"Last100MarkerAtColumn255",
             dos({kStars, "*" + std::string(253, ' ') + "WinSite (tm) Last 100 Uploads", kStars,
                  kBeepUpload, "Beeps"}),
             Comma, true, kLast100Converted,
             csv({"sounds/", "beep.zip", "12/06/96", "123456", "Beeps"})}),
    caseName);

// ---- Spaces around the fields ---------------------------------------------------------------

// Spaces removed a byte at a time from the back of `s`, and from its front when `left`: what the
// conversion's trims must give.
std::string_view trimmed(std::string_view s, bool left) {
    // Only the space character counts, not tabs or line ends. The test for an empty view has to
    // come first, since front() and back() need at least one character.
    while (left && !s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    // After the first loop a field of spaces only is already empty and this one does nothing. With
    // left false this loop alone empties it. The view returned still points into the caller's
    // string.
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Spaces are removed several bytes at a time: runs of every length, short and long fields, and
// fields of spaces only must come out as a byte-by-byte trim gives them.
TEST(CommaDelimited, RemovesRunsOfSpacesOfEveryLength) {
    std::string entries;
    std::string expected;
    // The two loops give 21 times 21, so 441 records, all written to one file and converted in a
    // single run. Each record therefore also starts at a different offset in the input than it
    // would alone.
    for (std::size_t spaces = 0; spaces <= 20; ++spaces) {
        for (std::size_t length = 0; length <= 20; ++length) {
            // The "x" stops a trim from the front. At every third length the rest is spaces
            // instead of "y": length 3 gives "x" and two spaces, so the trim from the back has to
            // cross these as well as the ones added around the text.
            const std::string text =
                length == 0 ? "" : "x" + std::string(length - 1, length % 3 ? 'y' : ' ');
            // The two runs grow at different rates, so they are mostly unequal: with spaces at 10
            // there are ten in front and one behind.
            const std::string around =
                std::string(spaces, ' ') + text + std::string(spaces % 9, ' ');
            // The name gets shorter as the run gets longer, from 12 characters down to none when
            // spaces is 12. The entry line pads it again, so every amount of padding after a name
            // occurs.
            const std::string name = text.substr(0, 12 - std::min<std::size_t>(12, spaces % 13));
            // Gives sizes of 0 to 6 characters. For length 9 it is "x" and one space, which
            // entry() moves right by four, so the field has spaces on both sides and must come out
            // as "x".
            const std::string field6 = text.substr(0, std::min<std::size_t>(6, length % 7));
            const std::string line = entry(name, "01/02/96", field6);
            entries += dos({line, around});
            // The name is trimmed at its end only, the size and the description at both ends. The
            // 8-character field is given as it is, because it is not trimmed.
            expected += csv({"win95/sounds", trimmed(name, false), "01/02/96",
                             trimmed(field6, true), trimmed(around, true)});
        }
    }
    TempDir dir;
    writeBytes(dir / "in.idx", block("win95/sounds") + entries);
    FakeEvents events;
    ASSERT_TRUE(convertIndex(events, dir / "in.idx", dir / "out.idx", styled(false)));
    EXPECT_EQ(readBytes(dir / "out.idx"), expected);
}

// The usual entry line is taken whole, a few words at a time, and any other field by field: a
// quote or a letter in any column, entry lines of every length, sizes of every length, and
// descriptions of every length up to and past the longest taken in one go, near the end of the
// input too, must come out as the fields taken one byte at a time give them.
TEST(CommaDelimited, EveryEntryLineGivesItsFieldsQuoted) {
    // Doubles the quotes within a field and leaves the surrounding ones to csv().
    const auto quoted = [](std::string_view s) {
        std::string out;
        for (char c : s)
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out;
    };
    const auto column = [](std::string_view line, std::size_t first, std::size_t count) {
        // Columns count from 1, as in the comments on entry lines. A field that starts beyond the
        // end of a short line is empty; without the check substr would throw once the start lies
        // past the end. A field cut off by the line's end gives what is there.
        return first > line.size() ? std::string_view{} : line.substr(first - 1, count);
    };
    const std::string usual = entry("BEEP12.ZIP", "01/02/96", "12345");
    std::vector<std::pair<std::string, std::string>> entries;
    // The usual line has 38 characters and the loop runs up to and including 38. That last round
    // changes nothing and adds the line whole, so the unchanged line is tested beside the changed
    // ones. Together this gives 39 times 3, so 117 entries.
    for (std::size_t at = 0; at <= usual.size(); ++at) {
        for (char c : {'"', 'z'}) {
            std::string changed = usual;
            if (at < usual.size())
                changed[at] = c;
            entries.emplace_back(changed, "x");
        }
        // The first so many characters of the line, from none to all 38, each with a description
        // of the same length. This covers lines that end inside every field and in every gap.
        entries.emplace_back(usual.substr(0, at), std::string(at, 'd'));
    }
    for (std::size_t length = 0; length <= 140; ++length) {
        std::string text(length, 'y');
        // Lengths 1, 4, 7 and so on get a quote in the middle: index 0 for length 1, index 2 for
        // length 4. These lengths are never 0, so the index is always inside the text.
        if (length % 3 == 1)
            text[length / 2] = '"';
        // The spaces on both sides must be gone from the result, also when the text between them
        // is empty.
        entries.emplace_back(usual, "  " + text + " ");
    }
    // Runs of digits of every length that end at the size's last column, after a space, a
    // letter or a quote, with a line end right after them or not.
    for (std::size_t digits = 1; digits <= 12; ++digits) {
        for (char before : {' ', 'z', '"'}) {
            // Cuts the line right after the size column, so that the digits put in next end
            // exactly in column 36.
            std::string line = usual.substr(0, 36);
            // Writes the run backwards from column 36. Seven digits take indexes 29 to 35, so
            // columns 30 to 36, and the character set after that goes to index 28, column 29.
            line.replace(36 - digits, digits, std::string("9876543210987").substr(0, digits));
            if (digits < 36)
                line[35 - digits] = before;
            // Twice the same size: once as the very end of the line, once with text after it. The
            // result must not depend on which it is.
            entries.emplace_back(line, "x");
            entries.emplace_back(line + "  x", "x");
        }
    }
    // The size: columns 31-36 trimmed, or the whole run of digits that ends at column 36 when it
    // starts in column 28, 29 or 30 right after a space.
    const auto size = [&](std::string_view line) {
        // A start of 28, 29 or 30 stands for a run of 9, 8 or 7 digits. At most one of them can
        // match, because the column before the start must be a space. Ten digits or more reach
        // column 27 and match none, so they fall back to columns 31 to 36, as do six or fewer.
        for (std::size_t start : {28, 29, 30}) {
            const std::string_view run = column(line, start, 37 - start);
            // The length is tested first because some lines are shorter than the column looked at
            // by line[start - 2]. The size of the run then makes sure that it reaches column 36.
            if (line.size() >= 36 && line[start - 2] == ' ' && run.size() == 37 - start &&
                run.find_first_not_of("0123456789") == std::string_view::npos)
                return run;
        }
        return trimmed(column(line, 31, 6), true);
    };
    std::string input = block("win95/sounds");
    std::string expected;
    // Input and expectation grow together from the same pair, so they cannot get out of step. The
    // expected fields come from column() and the trims, never from the converter.
    for (const auto& [line, description] : entries) {
        input += dos({line, description});
        expected += csv({"win95/sounds", quoted(trimmed(column(line, 1, 12), false)),
                         quoted(column(line, 20, 8)), quoted(size(line)),
                         quoted(trimmed(description, true))});
    }
    TempDir dir;
    writeBytes(dir / "in.idx", input);
    FakeEvents events;
    ASSERT_TRUE(convertIndex(events, dir / "in.idx", dir / "out.idx", styled(false)));
    EXPECT_EQ(readBytes(dir / "out.idx"), expected);
}

// In UTF-8 a record whose bytes are all ASCII is written as it is and any other is translated: a
// byte above 127 in any column of the entry line or anywhere in descriptions of every length up to
// and past the longest looked at in one go, must come out as the plain output with that byte
// translated.
class Utf8Records : public ::testing::TestWithParam<Style> {};

TEST_P(Utf8Records, AreThePlainRecordsTranslated) {
    const std::string usual = entry("BEEP12.ZIP", "01/02/96", "12345", "  title");
    std::string entries;
    for (std::size_t at = 0; at <= usual.size(); ++at) {
        std::string changed = usual;
        if (at < usual.size())
            changed[at] = '\xe9';
        entries += dos({changed, "x"});
    }
    for (std::size_t length = 0; length <= 140; ++length) {
        std::string text(length, 'y');
        if (length % 2 == 1)
            text[length * 7 % length] = '\xe9';
        entries += dos({usual, " " + text});
    }
    TempDir dir;
    writeBytes(dir / "in.idx", block("win95/sounds") + entries);
    ConversionOptions options = styled(GetParam() == Fixed);
    FakeEvents events;
    // This run has to come before the code page is set: its plain output is the reference that the
    // second run is compared with. Events are shared by both runs, since only the output files
    // matter here.
    ASSERT_TRUE(convertIndex(events, dir / "in.idx", dir / "plain.idx", options));
    std::string why;
    options.utf8 = loadCodePage("windows-1252", why);
    ASSERT_TRUE(options.utf8) << why;
    ASSERT_TRUE(convertIndex(events, dir / "in.idx", dir / "utf8.idx", options));
    const std::optional<std::string> plain = readBytes(dir / "plain.idx");
    ASSERT_TRUE(plain);
    std::string expected;
    // Byte E9 is "é" in windows-1252, U+00E9, which UTF-8 writes as the two bytes C3 A9. Every
    // other byte in these records is ASCII and stays the same, so replacing that one byte is the
    // whole translation.
    for (char c : *plain)
        expected += c == '\xe9' ? std::string("\xc3\xa9") : std::string(1, c);
    EXPECT_EQ(readBytes(dir / "utf8.idx"), expected);
}

// Without the lambda GoogleTest would number the two runs 0 and 1.
INSTANTIATE_TEST_SUITE_P(BothStyles, Utf8Records, ::testing::Values(Fixed, Comma),
                         [](const auto& info) {
                             return std::string(info.param == Fixed ? "Fixed" : "Comma");
                         });

// ---- A long block ---------------------------------------------------------------------------

// Every few thousand entries the program hears how far the conversion has come, also within one
// long block, and how many records were written in the end.
TEST(LongBlock, ProgressIsToldWithinABlock) {
    struct Seen {
        std::string directory; // the event's view lasts only as long as the event
        unsigned long long bytesRead;
        unsigned long long bytesTotal;
    };
    struct RecordingEvents : FakeEvents {
        std::vector<Seen> seen;
        void progress(const Progress& progress) override {
            // The base is called first so that what FakeEvents itself records is still recorded;
            // this class only adds its own list.
            FakeEvents::progress(progress);
            seen.push_back(
                {std::string(progress.directory), progress.bytesRead, progress.bytesTotal});
        }
    };
    std::string entries;
    for (int i = 0; i < 10000; ++i)
        entries += dos({kBeep, kBeepDesc});
    TempDir dir;
    const std::string input = block("win95/sounds") + entries;
    writeBytes(dir / "in.idx", input);
    for (const auto reading :
         {ConversionOptions::Reading::Buffered, ConversionOptions::Reading::Mapped}) {
        SCOPED_TRACE(static_cast<int>(reading));
        // The default style will do, as the output is not looked at. What matters is the small
        // buffer, which makes the input take many reads or views.
        ConversionOptions options;
        options.reading = reading;
        options.bufferSize = 4096;
        RecordingEvents events;
        ASSERT_TRUE(convertIndex(events, dir / "in.idx", dir / "out.idx", options));
        EXPECT_GT(events.seen.back().bytesRead, 0u);
        // The beat is checked only roughly, so its exact interval may change. An even beat every n
        // records passes for n from 2501 to 5000: 10000 records give 3 beats at 2501 and 2 at
        // 5000.
        EXPECT_GE(events.beats, 2);
        EXPECT_LE(events.beats, 3);
        // An entry line and its description count as one record, so the total is the number of
        // pairs and not of lines.
        EXPECT_EQ(events.records, 10000u);
        // Starts again for each reading mode, because each conversion counts its bytes from the
        // beginning of the file.
        unsigned long long before = 0;
        for (const Seen& p : events.seen) {
            EXPECT_EQ(p.directory, "win95/sounds");
            EXPECT_EQ(p.bytesTotal, input.size());
            // Equal values are allowed: two events may report the same position.
            EXPECT_GE(p.bytesRead, before) << "never backwards";
            EXPECT_LE(p.bytesRead, p.bytesTotal);
            before = p.bytesRead;
        }
    }
}

// ---- Cancelling
// ----------------------------------------------------------------------------------

// A conversion asked to stop stops at its next block or its next read of the input, wherever it
// is: the new file goes, the old output stays as it was, and nothing else is left.
TEST(Cancel, KeepsTheOldOutputAndLeavesNothing) {
    struct Case {
        const char* name;
        std::string input;
        bool atBlock; // stop when a block begins; otherwise at the first beat within a block
    };
    // A single header, so after the first event there is no further block at which to stop. The
    // 20000 entries are enough for several beats within the block.
    std::string oneLongBlock = block("win95/sounds");
    for (int i = 0; i < 20000; ++i)
        oneLongBlock += dos({kBeep, kBeepDesc});
    // One entry to a block, too few for a beat within it. A request to stop can be noticed here
    // only when the next block begins.
    std::string manyBlocks;
    for (int i = 0; i < 50; ++i)
        manyBlocks += block("win95/dir" + std::to_string(i)) + dos({kBeep, kBeepDesc});
    const Case cases[] = {
        {"at a block", manyBlocks, true},
        {"at a refill", oneLongBlock, false},
    };
    for (const auto reading :
         {ConversionOptions::Reading::Buffered, ConversionOptions::Reading::Mapped})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(static_cast<int>(reading));
            struct CancellingEvents : FakeEvents {
                // Points to the same flag as options.cancel and does not own it. The flag is a
                // local of the round and outlives the conversion.
                std::atomic<bool>* cancel = nullptr;
                bool atBlock = false;
                int blocks = 0;
                void progress(const Progress& progress) override {
                    FakeEvents::progress(progress);
                    // When a block begins, the left side counts, but only in the at-block case,
                    // and asks for a stop at the third. Otherwise the event is a beat and asks for
                    // a stop only in the long-block case. This gives exactly five calls in the
                    // at-block case: started, three captions and cancelled.
                    if (progress.blockBegins ? atBlock && ++blocks == 3 : !atBlock)
                        cancel->store(true);
                }
            };
            TempDir dir;
            writeBytes(dir / "in.idx", c.input);
            // An output that exists already, with content no conversion would write, so that any
            // change to it shows.
            writeBytes(dir / "out", "the old output\r\n");
            std::atomic<bool> cancel{false};
            CancellingEvents events;
            events.cancel = &cancel;
            events.atBlock = c.atBlock;
            ConversionOptions options;
            options.cancel = &cancel;
            options.bufferSize = 4096; // many refills, or views, within the long block
            options.reading = reading;

            EXPECT_FALSE(convertIndex(events, dir / "in.idx", dir / "out", options));
            ASSERT_FALSE(events.calls.empty());
            EXPECT_EQ(events.calls.back(), testing::kCancelledEvent);
            if (c.atBlock) {
                EXPECT_EQ(events.calls.size(), 5u) << "started, three blocks, cancelled";
            }
            EXPECT_EQ(readBytes(dir / "out"), "the old output\r\n");
            // The two files are the input and the old output. A temporary file left behind would
            // make three.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}),
                      2);
        }
}

// Asked to stop before it began, it makes nothing at all.
TEST(Cancel, BeforeTheStartMakesNothing) {
    TempDir dir;
    writeBytes(dir / "in.idx", kSoundsIndex);
    std::atomic<bool> cancel{true};
    ConversionOptions options;
    options.cancel = &cancel;
    FakeEvents events;
    EXPECT_FALSE(convertIndex(events, dir / "in.idx", dir / "out", options));
    // The cancelled event is the only one: not even the start is announced.
    EXPECT_EQ(events.calls, std::vector<std::string>{testing::kCancelledEvent});
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// ---- A file cut short beneath its views -------------------------------------------------------

// Another program cuts the input short while it is read through views of it: the pages it no
// longer holds must not end the program, and the conversion fails as for any input that changed
// while it was read, keeping nothing. It is cut within the view being read, and before it.
TEST(MappedInput, FileCutShortBeneathItsViewIsAChangedInput) {
    POSIX_ONLY("lets a mapped file shrink");
    std::string entries;
    for (int i = 0; i < 20000; ++i)
        entries += dos({kBeep, kBeepDesc});
    const std::string input = block("win95/sounds") + entries;
    // The header made by block() takes 123 bytes with its line ends, so a cut at 100 falls in
    // lines already read when the block begins. A record takes 59 bytes, so a cut at 5000 falls in
    // the 83rd one, with most of the view still to be read.
    for (const std::size_t cutTo : {std::size_t{5000}, std::size_t{100}}) {
        SCOPED_TRACE(cutTo);
        struct CuttingEvents : FakeEvents {
            std::string name;
            std::size_t cutTo = 0;
            void progress(const Progress& progress) override {
                FakeEvents::progress(progress);
                // The file is cut from within the event, so it happens at the same point in every
                // run, after the header and before the entries. There is only one block, so it
                // happens once.
                if (progress.blockBegins)
                    fs::resize_file(name, cutTo);
            }
        };
        TempDir dir;
        writeBytes(dir / "in.idx", input);
        writeBytes(dir / "out", "the old output\r\n");
        CuttingEvents events;
        events.name = dir / "in.idx";
        events.cutTo = cutTo;
        ConversionOptions options;
        options.reading = ConversionOptions::Reading::Mapped;
        options.bufferSize = 16384; // views of 64 KiB: the cut falls inside the first

        EXPECT_FALSE(convertIndex(events, dir / "in.idx", dir / "out", options));
        ASSERT_FALSE(events.calls.empty());
        EXPECT_EQ(events.calls.back(), failedEvent(Failure::InputChanged));
        ASSERT_FALSE(events.reasons.empty());
        EXPECT_EQ(events.reasons.back().kind, Reason::Kind::Changed);
        // As with cancelling, the failure must not touch an output that was there before, although
        // records had been converted by then.
        EXPECT_EQ(readBytes(dir / "out"), "the old output\r\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
    }
}

// A FIFO whose other end is open but never served holds a conversion in a write or a read that
// nothing ends. Asked to stop meanwhile, it stops all the same and leaves nothing; an input FIFO
// is refused before anything waits on it.
TEST(Cancel, StopsWhileAFifoIsNotServed) {
    POSIX_ONLY("FIFOs");
#ifndef _WIN32
    struct Case {
        const char* name;
        bool fifoIsInput;
        // The second case ends with a refusal and not with a cancellation: the FIFO is turned down
        // as input at once, long before the flag is set.
        std::string lastEvent;
    };
    const Case cases[] = {
        {"output read by nobody", false, testing::kCancelledEvent},
        {"input written by nobody", true, failedEvent(Failure::InputNotFound)},
    };
    std::string index = block("win95/sounds");
    for (int i = 0; i < 20000; ++i) // far more than a FIFO holds
        index += dos({kBeep, kBeepDesc});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string fifo = dir / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The other end, held open and never read or written.
        const int otherEnd = ::open(fifo.c_str(), (c.fifoIsInput ? O_RDWR : O_RDONLY) | O_NONBLOCK);
        // Both opens above return without waiting. A read-only open with O_NONBLOCK succeeds with
        // no writer, but a write-only one would fail with ENXIO while nobody reads, so the input
        // case opens for both.
        ASSERT_NE(otherEnd, -1);
        writeBytes(dir / "in.idx", index);
        const std::string input = c.fifoIsInput ? fifo : dir / "in.idx";
        const std::string output = c.fifoIsInput ? dir / "out" : fifo;

        std::atomic<bool> cancel{false};
        ConversionOptions options;
        options.cancel = &cancel;
        FakeEvents events;
        // A real second thread is needed, since this one has to set the flag while the conversion
        // waits. The lambda uses the locals by reference; the future is declared after them, so
        // its destructor, which waits for the thread, runs before they are destroyed.
        auto converting = std::async(std::launch::async,
                                     [&] { return convertIndex(events, input, output, options); });
        // Time for the conversion to fill the FIFO and get stuck in a write, so that the flag
        // arrives while it is waiting and not before.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.store(true);
        // A conversion that does not stop would hang the suite: the FIFO is served instead, so
        // that it ends, and the test fails.
        if (converting.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting on the FIFO long after it was asked to stop";
            ::fcntl(otherEnd, F_SETFL, 0);
            // The flags were cleared just before so that read waits for data. Still non-blocking,
            // it would return -1 on an empty FIFO and end the loop too soon. At the end of the
            // data it returns 0, once the conversion has closed its side.
            char drain[65536];
            while (!c.fifoIsInput && ::read(otherEnd, drain, sizeof drain) > 0) {
            }
        }
        ::close(otherEnd);
        // Has to come before the events are looked at: the other thread writes them, and only
        // get() makes sure that it has finished.
        EXPECT_FALSE(converting.get());
        ASSERT_FALSE(events.calls.empty());
        EXPECT_EQ(events.calls.back(), c.lastEvent);
        std::vector<std::string> left;
        for (const auto& file : fs::directory_iterator(dir.path()))
            left.push_back(file.path().filename().string());
        // A directory is listed in no particular order. Both cases expect the same two names: the
        // FIFO given as output stays, and no "out" appears when the FIFO was the input.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"fifo", "in.idx"}));
    }
#endif
}

// ---- Files that are not plain input and output ----------------------------------------------

class NamedFiles : public ::testing::Test {
protected:
    // Must be declared before input, which is built from it: members are initialised in the order
    // of their declaration.
    TempDir dir;
    const std::string input = dir / "in.idx";
    // Shared by all conversions of a test, so the loops clear its calls before each round.
    // Otherwise a comparison with the full list would also see the events of earlier rounds.
    FakeEvents events;
};

TEST_F(NamedFiles, InputThatIsNotARegularFileIsNotFound) {
    POSIX_ONLY("FIFOs and devices");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A directory, a FIFO that nobody writes to and a device that never ends. An ordinary blocking
    // open of the FIFO, or reading the device to its end, would hang the test instead of failing
    // it.
    for (const std::string& name : {dir.path().string(), dir / "fifo", std::string("/dev/zero")}) {
        SCOPED_TRACE(name);
        events.calls.clear();
        EXPECT_FALSE(convertIndex(events, name, dir / "out"));
        EXPECT_EQ(events.calls, std::vector<std::string>{failedEvent(Failure::InputNotFound)});
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
#endif
}

TEST_F(NamedFiles, OutputThatIsTheInputUnderAnyNameIsRefused) {
    POSIX_ONLY("symbolic and hard links");
#ifndef _WIN32
    writeBytes(input, kSoundsIndex);
    ASSERT_EQ(::symlink(input.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), (dir / "hard").c_str()), 0);
    // Comparing names would not be enough. The second has an extra "." in its path, the third is a
    // symbolic link, and the hard link is a second name of the same file that no resolving of
    // paths leads back to the first.
    for (const std::string& name :
         {input, (dir.path() / "." / "in.idx").string(), dir / "link", dir / "hard"}) {
        SCOPED_TRACE(name);
        events.calls.clear();
        EXPECT_FALSE(convertIndex(events, input, name));
        EXPECT_EQ(events.calls, std::vector<std::string>{failedEvent(Failure::OutputNotCorrect)});
        // Opening the output for writing before the check would have emptied the input, so its
        // content is looked at after every refusal.
        EXPECT_EQ(readBytes(input), kSoundsIndex);
    }
    // Nothing was left open: the same input converts at once.
    events.calls.clear();
    EXPECT_TRUE(convertIndex(events, input, dir / "out"));
#endif
}

TEST_F(NamedFiles, OutputNameThatCannotBeCreated) {
    writeBytes(input, kSoundsIndex);
    ASSERT_TRUE(fs::create_directory(dir / "sub"));
    // The last two are a file in a directory that does not exist and a name already taken by a
    // directory. All four fail before the start is announced.
    for (const std::string& name :
         {std::string(""), std::string("   "), dir / "missing/out", dir / "sub"}) {
        SCOPED_TRACE("'" + name + "'");
        events.calls.clear();
        EXPECT_FALSE(convertIndex(events, input, name));
        EXPECT_EQ(events.calls, std::vector<std::string>{failedEvent(Failure::OutputNotCorrect)});
    }
    // Clearing up after the refusal must not remove the directory that has the output's name.
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
}

TEST_F(NamedFiles, FailedWriteIsReportedNeverSuccess) {
    POSIX_ONLY("/dev/full");
#ifndef _WIN32
    // Enough records to fill the write buffer several times over.
    std::string big = block("win95/sounds");
    for (int i = 0; i < 5000; ++i)
        big += dos({kBeep, kBeepDesc});
    writeBytes(input, big);
    // Every write to /dev/full fails for lack of space. With this much input the error comes up
    // while records are still being written, after the start and the caption have been reported.
    for (Style style : {Fixed, Comma}) {
        events.calls.clear();
        EXPECT_FALSE(convertIndex(events, input, "/dev/full", styled(style == Fixed)));
        EXPECT_EQ(events.calls, (std::vector<std::string>{kStartedEvent, caption("win95/sounds"),
                                                          failedEvent(Failure::WriteError)}));
    }
    // A failure in the last, still buffered records shows when the output is closed.
    writeBytes(input, kSoundsIndex);
    events.calls.clear();
    EXPECT_FALSE(convertIndex(events, input, "/dev/full"));
    EXPECT_EQ(events.calls.back(), failedEvent(Failure::WriteError));
    // A failed conversion gives up its output, but a device named as output must still be there
    // afterwards.
    EXPECT_TRUE(fs::exists("/dev/full"));
#endif
}

TEST_F(NamedFiles, DeviceOutputIsNeverRemoved) {
    // An input without a marker, so the conversion fails after it has started, which is when an
    // output would be cleared away.
    writeBytes(input, dos({kStars, kStars, kStars, kBeep, kBeepDesc}));
    const std::string device = testing::kOnWindows ? "NUL" : "/dev/null";
    EXPECT_FALSE(convertIndex(events, input, device));
    EXPECT_EQ(events.calls, kNotAnIndexCalls);
    EXPECT_TRUE(testing::kOnWindows || fs::exists(device));
}

TEST_F(NamedFiles, SecondRunReplacesTheOutput) {
    // The first run writes four records and the second only one. If the file were overwritten
    // without being shortened, the tail of the longer output would remain and the comparison would
    // fail.
    writeBytes(input, kCompleteIndex);
    const std::string output = dir / "out";
    ASSERT_TRUE(convertIndex(events, input, output));
    const auto first = readBytes(output);
    writeBytes(input, kSoundsIndex);
    ASSERT_TRUE(convertIndex(events, input, output));
    EXPECT_EQ(readBytes(output), fixedLine("win95/sounds", kBeep, kBeepDesc));
    // Makes sure the two inputs really give different outputs, since otherwise a second run that
    // did nothing would pass.
    EXPECT_NE(readBytes(output), first);
}

} // namespace
} // namespace quillmere
