// quillmere-convert's options for pipelines and data tools, each against what the default
// conversion writes for the same fixture, transformed the way the option says.
#include "ConverterRun.h"
#include "SystemOnly.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace quillmere {
namespace {

using testing::dos;
using testing::readBytes;
using testing::Result;
using testing::runConverter;
using testing::TempDir;
using testing::writeBytes;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;
using Transform = std::function<std::string(const std::string&)>;

const std::string kFixtures = QUILLMERE_FIXTURES;
const std::string kHeader = "\"Directory\",\"File\",\"Date\",\"Size\",\"Description\"\r\n";

std::string fixture(const std::string& name) {
    return readBytes(kFixtures + "/" + name).value_or("");
}

std::string same(const std::string& bytes) {
    return bytes;
}

// CR LF to LF alone, as a text-mode transfer leaves an index.
std::string unixLineEnds(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            out += bytes[i];
    return out;
}

std::string withHeader(const std::string& records) {
    return kHeader + records;
}

// The date field of every record, "MM/DD/YY" in quotes, as "YYYY-MM-DD". The fixtures hold
// valid dates of the 1990s only; the edge cases are in the tables of their own.
std::string isoDates(const std::string& records) {
    static const std::regex date(R"re(,"(\d\d)/(\d\d)/(9\d)",)re");
    return std::regex_replace(records, date, ",\"19$3-$1-$2\",");
}

Transform both(Transform first, Transform second) {
    return [=](const std::string& s) { return second(first(s)); };
}

struct PipelineCase {
    std::string name;
    std::string fixture;
    std::string style;
    Args options;
    bool fromStdin = false;
    bool toStdout = false;
    Transform input = same;
    Transform output = same;
};

void PrintTo(const PipelineCase& c, std::ostream* os) {
    *os << c.name;
}

class Pipeline : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(Pipeline, WritesTheDefaultConversionTransformed) {
    const PipelineCase& c = GetParam();
    TempDir dir;
    const std::string original = fixture(c.fixture);
    ASSERT_FALSE(original.empty()) << c.fixture;
    writeBytes(dir / "in.idx", original);
    Result r = runConverter(dir, {"--style", c.style, dir / "in.idx", dir / "default"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string converted = readBytes(dir / "default").value_or("");

    writeBytes(dir / "option.idx", c.input(original));
    Args args = c.options;
    args.insert(args.end(), {"--style", c.style, c.fromStdin ? "-" : dir / "option.idx",
                             c.toStdout ? "-" : dir / "out"});
    r = runConverter(dir, args, {}, RLIM_INFINITY, RLIM_INFINITY,
                     c.fromStdin ? dir / "option.idx" : std::string("/dev/null"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(c.toStdout ? r.out : readBytes(dir / "out").value_or("?"), c.output(converted));
    EXPECT_EQ(readBytes(dir / "option.idx"), c.input(original));
}

std::vector<PipelineCase> pipelineCases() {
    std::vector<PipelineCase> cases;
    for (const std::string fixtureName : {"complete-index", "directory-index", "last100uploads"}) {
        std::string prefix = fixtureName;
        prefix.erase(std::remove(prefix.begin(), prefix.end(), '-'), prefix.end());
        for (const std::string style : {"fixed", "comma"}) {
            const std::string base = prefix + "_" + style + "_";
            cases.push_back({base + "StdinToFile", fixtureName, style, {}, true, false});
            cases.push_back({base + "FileToStdout", fixtureName, style, {}, false, true});
            cases.push_back({base + "StdinToStdout", fixtureName, style, {}, true, true});
            cases.push_back(
                {base + "LineFeedEnds", fixtureName, style, {"--lf"}, false, false, unixLineEnds});
            // DOS line ends stay as they were with --lf.
            cases.push_back({base + "LineFeedEndsOnDosText", fixtureName, style, {"--lf"}});
            // The fixtures are ASCII, which reads the same in every accepted code page.
            cases.push_back({base + "Utf8", fixtureName, style, {"--utf8"}});
            cases.push_back(
                {base + "Utf8Cp437", fixtureName, style, {"--utf8", "--code-page=cp437"}});
        }
        const std::string base = prefix + "_comma_";
        cases.push_back(
            {base + "Header", fixtureName, "comma", {"--header"}, false, false, same, withHeader});
        cases.push_back({base + "IsoDates",
                         fixtureName,
                         "comma",
                         {"--iso-dates"},
                         false,
                         false,
                         same,
                         isoDates});
        cases.push_back({base + "AllThroughPipes",
                         fixtureName,
                         "comma",
                         {"--lf", "--utf8", "--header", "--iso-dates"},
                         true,
                         true,
                         unixLineEnds,
                         both(isoDates, withHeader)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Pipeline, ::testing::ValuesIn(pipelineCases()),
                         [](const auto& info) { return info.param.name; });

// ---- UTF-8 from 8-bit code pages ------------------------------------------------------------

// A directory name and a description in 8-bit bytes, with the five bytes that windows-1252
// leaves undefined.
const std::string kStars(40, '*');
const std::string kEightBitIndex =
    dos({kStars, "** Directory: ftp/pub/pc/win95/caf\xe9", kStars,
         "BEEP.ZIP           01/02/96    12345  x", "\x80 \x81\x8d\x8f\x90\x9d \xe9\xb0\xff"});

struct Utf8Case {
    const char* name;
    Args options;
    std::string output;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, EveryByteBecomesItsCharacter) {
    TempDir dir;
    writeBytes(dir / "in.idx", kEightBitIndex);
    Args args = GetParam().options;
    args.insert(args.end(), {"--utf8", dir / "in.idx", "-"});
    const Result r = runConverter(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, GetParam().output);
}

// The directory "win95/café" is 10 characters and 11 bytes in UTF-8: the Fixed Width pad
// counts characters, so the entry still begins in column 29.
INSTANTIATE_TEST_SUITE_P(
    CodePages, Utf8,
    ::testing::Values(
        Utf8Case{
            "Windows1252Fixed",
            {},
            "win95/caf\xc3\xa9" + std::string(18, ' ') +
                "BEEP.ZIP           01/02/96    12345  x"
                "\xe2\x82\xac \xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d \xc3\xa9\xc2\xb0\xc3\xbf"
                "\r\n"},
        Utf8Case{"Windows1252Comma",
                 {"--style=comma"},
                 "\"win95/caf\xc3\xa9\",\"BEEP.ZIP\",\"01/02/96\",\"12345\",\""
                 "\xe2\x82\xac \xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d \xc3\xa9\xc2\xb0\xc3\xbf"
                 "\"\r\n"},
        Utf8Case{"Cp437Comma",
                 {"--style=comma", "--code-page", "cp437"},
                 "\"win95/caf\xce\x98\",\"BEEP.ZIP\",\"01/02/96\",\"12345\",\""
                 "\xc3\x87 \xc3\xbc\xc3\xac\xc3\x85\xc3\x89\xc2\xa5 \xce\x98\xe2\x96\x91\xc2\xa0"
                 "\"\r\n"},
        Utf8Case{"Latin1Comma",
                 {"--style=comma", "--code-page=latin1"},
                 "\"win95/caf\xc3\xa9\",\"BEEP.ZIP\",\"01/02/96\",\"12345\",\""
                 "\xc2\x80 \xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d \xc3\xa9\xc2\xb0\xc3\xbf"
                 "\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- ISO dates in both kinds of index --------------------------------------------------------

TEST(IsoDates, OnlyValidDatesAreRewritten) {
    TempDir dir;
    const std::string directoryIndex =
        dos({kStars, "** Directory: ftp/pub/pc/win95/dates", kStars,
             "VALID.ZIP          02/29/00       42", "a", "INVALID.ZIP        02/30/97       42",
             "b", "NODATE.ZIP         n/a            42", "c"});
    const std::string last100 =
        dos({kStars, "* WinSite (tm) Last 100 Uploads", kStars,
             "a/valid.zip                                     12/31/69    1", "a",
             "a/invalid.zip                                   13/01/97    1", "b"});
    writeBytes(dir / "index", directoryIndex);
    writeBytes(dir / "last100", last100);
    Result r = runConverter(dir, {"--style=comma", "--iso", dir / "index", "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\"win95/dates\",\"VALID.ZIP\",\"2000-02-29\",\"42\",\"a\"\r\n"
                     "\"win95/dates\",\"INVALID.ZIP\",\"02/30/97\",\"42\",\"b\"\r\n"
                     "\"win95/dates\",\"NODATE.ZIP\",\"n/a     \",\"42\",\"c\"\r\n");
    r = runConverter(dir, {"--style=comma", "--iso", dir / "last100", "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\"a/\",\"valid.zip\",\"2069-12-31\",\"1\",\"a\"\r\n"
                     "\"a/\",\"invalid.zip\",\"13/01/97\",\"1\",\"b\"\r\n");
}

// ---- The Fixed Width schema ------------------------------------------------------------------

#ifndef _WIN32
// The lines that `command` writes on its standard output, without their line ends.
std::vector<std::string> linesOf(const std::string& command) {
    std::vector<std::string> lines;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
    }
    return lines;
}
#endif

// docs/fixed-width-schema.csv, given to csvkit's in2csv with a Fixed Width index of directories,
// reads back the directory, file name, date and size of every entry as the Comma Delimited index
// has them (both through csvkit, so that they are quoted alike). An empty entry line is the one
// known difference: its description stands where the name would.
TEST(FixedWidthSchema, ReadsBackTheCommaDelimitedFields) {
    POSIX_ONLY("shell pipelines");
#ifndef _WIN32
    if (std::system("command -v in2csv csvcut >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "csvkit (in2csv, csvcut) is not installed";
    const std::regex emptyName(R"re(^("[^"]*"|[^,]*),,)re");
    for (const char* name : {"directory-index", "complete-index"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string input = kFixtures + "/" + name;
        ASSERT_EQ(runConverter(dir, {input, dir / "fixed.txt"}).status, 0);
        ASSERT_EQ(runConverter(dir, {"--style=comma", input, dir / "comma.csv"}).status, 0);
        const std::vector<std::string> fixed =
            linesOf("in2csv -e latin1 -f fixed -s " QUILLMERE_FIXED_WIDTH_SCHEMA " '" +
                    (dir / "fixed.txt") + "' | csvcut -c 1-4");
        const std::vector<std::string> comma =
            linesOf("csvcut -e latin1 -H -c 1-4 '" + (dir / "comma.csv") + "'");
        ASSERT_FALSE(fixed.empty());
        ASSERT_EQ(fixed.size(), comma.size());
        EXPECT_EQ(fixed[0], "directory,file,date,size");
        std::size_t compared = 0;
        for (std::size_t i = 1; i < fixed.size(); ++i) {
            if (std::regex_search(comma[i], emptyName))
                continue;
            EXPECT_EQ(fixed[i], comma[i]) << "record " << i;
            ++compared;
        }
        EXPECT_GE(compared, 2u);
    }
#endif
}

// ---- Standard output --------------------------------------------------------------------------

// `for f in */index; do quillmere-convert --style comma "$f" -; done >> all.csv`
TEST(StandardOutput, CollectsEveryFile) {
    TempDir dir;
    std::string expected = "already there\n";
    writeBytes(dir / "all.csv", expected);
    for (const char* name : {"complete-index", "directory-index", "last100uploads"}) {
        const Result r = runConverter(dir, {"--style", "comma", kFixtures + "/" + name, "-"}, {},
                                      RLIM_INFINITY, RLIM_INFINITY, "/dev/null", dir / "all.csv");
        EXPECT_EQ(r.status, 0) << r.err;
        runConverter(dir, {"--style", "comma", kFixtures + "/" + name, dir / "one"});
        expected += readBytes(dir / "one").value_or("?");
    }
    EXPECT_EQ(readBytes(dir / "all.csv"), expected);
}

// Nothing written there can be taken back: a damaged index keeps the records before the
// damage, a refused input writes nothing, and nothing is ever deleted.
TEST(StandardOutput, FailuresKeepWhatWasWritten) {
    struct Case {
        const char* fixture;
        Args options;
        std::string err;
        std::string out;
    };
    const std::string damaged = kFixtures + "/damaged-index";
    const Case cases[] = {
        {"damaged-index",
         {},
         "Error reading index file. File is probably corrupted.\n"
         "Delete new index file created? No: the records went to standard output; nothing was "
         "deleted\nquillmere-convert: standard input: some of its entries have no directory line "
         "above them\nTransformation aborted.\n",
         "\"win95/sounds\",\"BEEP.ZIP\",\"01/02/96\",\"12345\",\"Beep\"\r\n"},
        {"not-an-index",
         {"--header"},
         "Input file is not a Winsite index!\nquillmere-convert: standard input: this file is not "
         "an index of the archive: its first lines name no directory and no Last100Uploads "
         "list\nTransformation aborted.\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        Args args = c.options;
        args.insert(args.end(), {"--style=comma", "-", "-"});
        const Result r = runConverter(dir, args, dir.path().string(), RLIM_INFINITY, RLIM_INFINITY,
                                      kFixtures + "/" + c.fixture);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(readBytes(dir / "-"));
    }
}

// Standard output appended to the input itself would feed the conversion its own records.
TEST(StandardOutput, ThatIsTheInputIsRefused) {
    TempDir dir;
    const std::string original = fixture("directory-index");
    writeBytes(dir / "in.idx", original);
    const Result r = runConverter(dir, {dir / "in.idx", "-"}, {}, RLIM_INFINITY, RLIM_INFINITY,
                                  "/dev/null", dir / "in.idx");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output file name is not correct!\nquillmere-convert: standard output: this "
                     "is the input file itself; choose another name for the new index\n"
                     "Transformation aborted.\n");
    EXPECT_EQ(readBytes(dir / "in.idx"), original);
}

// A file redirected to standard input is read where it is, so it is recognised as the input
// when it is also named as the output, and left as it was.
TEST(StandardInput, RedirectedFileThatIsTheOutputIsRefused) {
    TempDir dir;
    const std::string original = fixture("directory-index");
    writeBytes(dir / "in.idx", original);
    const Result r =
        runConverter(dir, {"-", dir / "in.idx"}, {}, RLIM_INFINITY, RLIM_INFINITY, dir / "in.idx");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output file name is not correct!\nquillmere-convert: " + (dir / "in.idx") +
                         ": this is the input file itself; choose another name for the new "
                         "index\nTransformation aborted.\n");
    EXPECT_EQ(readBytes(dir / "in.idx"), original);
}

// `quillmere-convert INDEX - | head -c1`: a reader that has what it wants ends the conversion
// without a word and with the status of a program that SIGPIPE ended, as it ends cat. The same
// pipe named as /dev/stdout is an output like any other, whose failed write is told.
TEST(StandardOutput, AReaderThatStopsEarlyEndsItQuietly) {
    POSIX_ONLY("pipes and fork");
#ifndef _WIN32
    TempDir dir;
    // Far more than the writer's buffer and a pipe's, so that writes go on after the reader left.
    std::string index = dos({kStars, "** Directory: ftp/pub/pc/win95/sounds", kStars});
    for (int i = 0; i < 40000; ++i)
        index += dos({"BEEP" + std::to_string(i) + ".ZIP      01/02/96    12345  x", "A beep"});
    writeBytes(dir / "in.idx", index);
    struct Case {
        const char* output;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"-", 141, ""},
        {"/dev/stdout", 1,
         "Error writing new index file!\nquillmere-convert: /dev/stdout: Broken pipe\n"
         "Transformation aborted.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const std::string errName = dir / "stderr";
        const pid_t pid = testing::startConverter({dir / "in.idx", c.output}, [&] {
            const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err == -1 || ::dup2(ends[1], 1) == -1 || ::dup2(err, 2) == -1)
                ::_exit(127);
            ::close(ends[0]);
        });
        ::close(ends[1]);
        char first = 0;
        EXPECT_EQ(::read(ends[0], &first, 1), 1);
        ::close(ends[0]);
        const int raw = testing::waitForConverter(pid);
        ASSERT_TRUE(WIFEXITED(raw)) << raw;
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        EXPECT_EQ(readBytes(errName), c.err);
    }
#endif
}

// A real pipe, as `cat INDEX | quillmere-convert - OUTPUT` gives: read once, to its end, and
// converted as the same index read by name. Larger than the read buffer, so that the top of
// the input is read again after the buffer has moved on.
TEST(StandardInput, ThroughAPipe) {
    POSIX_ONLY("FIFOs");
#ifndef _WIN32
    TempDir dir;
    std::string index = dos({kStars, "** Directory: ftp/pub/pc/win95/sounds", kStars});
    for (int i = 0; i < 20000; ++i)
        index += dos({"BEEP" + std::to_string(i) + ".ZIP      01/02/96    12345  x", "A beep"});
    writeBytes(dir / "in.idx", index);
    ASSERT_EQ(runConverter(dir, {dir / "in.idx", dir / "by-name"}).status, 0);

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::thread writer([&] {
        std::ofstream(dir / "pipe", std::ios::binary)
            .write(index.data(), static_cast<std::streamsize>(index.size()));
    });
    const Result r =
        runConverter(dir, {"-", dir / "out"}, {}, RLIM_INFINITY, RLIM_INFINITY, dir / "pipe");
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes(dir / "out"), readBytes(dir / "by-name"));
#endif
}

// With no temporary folder to save a pipe in, standard input is held in memory, as large as it
// is: the converter says so once, and with --verbose how much it holds, and converts it.
TEST(StandardInput, HeldInMemoryIsSaidOnce) {
    POSIX_ONLY("FIFOs, O_TMPFILE and memfd");
#ifndef _WIN32
    TempDir dir;
    const std::string index = fixture("directory-index");
    writeBytes(dir / "in.idx", index);
    ASSERT_EQ(runConverter(dir, {dir / "in.idx", dir / "by-name"}).status, 0);
    const std::string unusable = dir / "missing-folder";
    const std::string heldInMemory = "quillmere-convert: standard input is held in memory: ";
    const std::string why =
        heldInMemory + "cannot create a file in " + unusable + ": No such file or directory\n";
    const std::string size = heldInMemory + std::to_string(index.size()) + " bytes\n";
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        fs::remove(dir / "out");
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
        std::thread writer([&] {
            std::ofstream(dir / "pipe", std::ios::binary)
                .write(index.data(), static_cast<std::streamsize>(index.size()));
        });
        Args args{"-", dir / "out"};
        if (verbose)
            args.insert(args.begin(), "--verbose");
        const std::string pipe = dir / "pipe";
        const std::string errName = dir / "stderr";
        const pid_t pid = testing::startConverter(args, [&] {
            const int in = ::open(pipe.c_str(), O_RDONLY);
            const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in == -1 || err == -1 || ::dup2(in, 0) == -1 || ::dup2(err, 2) == -1 ||
                ::setenv("TMPDIR", unusable.c_str(), 1) != 0)
                ::_exit(127);
            ::close(in);
            ::close(err);
        });
        const int status = testing::waitForConverter(pid);
        writer.join();
        fs::remove(dir / "pipe");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const std::string err = readBytes(errName).value_or("");
        if (verbose) {
            EXPECT_EQ(err.rfind(why + size, 0), 0u) << err;
            EXPECT_EQ(err.find(heldInMemory, why.size() + size.size()), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, why);
        }
        EXPECT_EQ(readBytes(dir / "out"), readBytes(dir / "by-name"));
    }
#endif
}

// A file that is really named "-" is reached as ./-.
TEST(StandardStreams, AFileNamedDashIsDotSlashDash) {
    TempDir dir;
    writeBytes(dir / "-", fixture("directory-index"));
    const Result r = runConverter(dir, {"./-", "./-out"}, dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readBytes(dir / "-out"));
}

} // namespace
} // namespace quillmere
