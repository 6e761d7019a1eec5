// quillmere-convert as a script would use it: exit status, stderr, stdout, files.
#include "ConverterRun.h"
#include "SystemOnly.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <quillmere/Version.h>

namespace quillmere {
namespace {

using testing::dos;
using testing::readBytes;
using testing::Result;
using testing::TempDir;
using testing::writeBytes;
using Args = std::vector<std::string>;

// Runs the converter as a separate process and checks what a caller can observe: the exit status,
// both output streams and the files left behind. A test writes an input into the fixture's
// temporary directory, builds the arguments, often with withFiles, and passes them to run, whose
// Result holds the status and the captured text. Status 0 stands for success, 1 for a conversion
// or a write that failed, and 2 for a command line that cannot be used. The expected messages are
// spelled out in full in most tests, so a change of wording in the program has to be made here
// too.
class Cli : public ::testing::Test {
protected:
    Result run(const Args& args) { return testing::runConverter(dir, args); }
    // The options, then the two file names of the fixture.
    Args withFiles(Args args) {
        // The order matters: the first file name is read and the second is written. The arguments
        // are taken by value, so the caller's own list stays without the names.
        args.push_back(input);
        args.push_back(output);
        return args;
    }

    // Declared before the names and the index because members are initialised in the order of
    // their declaration: both names are built from `dir`, and the index from `stars`.
    TempDir dir;
    const std::string input = dir / "in.idx";
    const std::string output = dir / "out.idx";
    const std::string stars = std::string(40, '*');
    // One directory heading between two lines of stars, then one entry: its line of fields and its
    // description. The expected records below all drop `ftp/pub/pc/` from the heading and keep
    // `win95/sounds`.
    const std::string index = dos({stars, "** Directory: ftp/pub/pc/win95/sounds", stars,
                                   "BEEP.ZIP           01/02/96    12345  x", "A beep"});
};

TEST_F(Cli, SuccessIsSilent) {
    writeBytes(input, index);
    const Result r = run(withFiles({}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // In the fixed style the entry's line is carried over as it stands, and the description
    // follows its last character with nothing between, hence `xA beep`.
    EXPECT_EQ(readBytes(output),
              "win95/sounds                BEEP.ZIP           01/02/96    12345  xA beep\r\n");
}

TEST_F(Cli, CommaStyleAndVerboseCaptions) {
    writeBytes(input, index);
    // An option's value may be the next argument or follow an equals sign; both spellings must
    // give the same run.
    for (const Args& style : {Args{"--style", "comma"}, Args{"--style=comma"}}) {
        Args args = style;
        args.push_back("--verbose");
        const Result r = run(withFiles(args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        // The captions go to stderr, so stdout is empty even with --verbose.
        EXPECT_EQ(
            r.err,
            "Converting directory: win95/sounds...\nTransformation successfully completed.\n");
        // The comma style quotes each field without its padding, and the `x` that ended the
        // entry's line is not among the fields.
        EXPECT_EQ(readBytes(output),
                  "\"win95/sounds\",\"BEEP.ZIP\",\"01/02/96\",\"12345\",\"A beep\"\r\n");
    }
}

TEST_F(Cli, Last100UploadsCaption) {
    // In this kind of index the directory is put together from two places: `pub/pc/win95` in the
    // heading gives `win95/`, and `sounds/beep.zip` in the entry gives `sounds/` and the file
    // name. The slash at the end stays, unlike in a record from a directory heading.
    writeBytes(
        input,
        dos({stars, "* WinSite (tm) Last 100 Uploads", "* Last 100 Uploads for pub/pc/win95", stars,
             "sounds/beep.zip                                 12/06/96    42", "A beep"}));
    const Result r = run(withFiles({"--verbose", "--style", "comma"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Converting last100uploads...\nTransformation successfully completed.\n");
    EXPECT_EQ(readBytes(output),
              "\"win95/sounds/\",\"beep.zip\",\"12/06/96\",\"42\",\"A beep\"\r\n");
}

TEST_F(Cli, FailuresPrintTheMessagesAndExit1) {
    // `input` here is the content to write to the input file; in the table below, the plain name
    // `input` is the fixture's path of that file.
    struct Failure {
        std::string input;
        Args args;
        std::string err;
    };
    const std::string aborted = "Transformation aborted.\n";
    // The first three rows fail on the content of the input, the last three on the output's name.
    // An empty name is still printed, which leaves nothing between the two colons. /dev/full can
    // be opened but refuses each write for lack of space, so that row reaches the failure of
    // writing and not of opening.
    const Failure failures[] = {
        {"", withFiles({}),
         "Input file is not a Winsite index or it is not a Dos file.\nPlease see readme.txt.\n"
         "quillmere-convert: " +
             input + ": the file is empty\n" + aborted},
        {std::string(100, 'x'), withFiles({}),
         "Input file is not a Winsite index or it is not a Dos file.\nPlease see readme.txt.\n"
         "quillmere-convert: " +
             input + ": none of its first 85 characters ends a line: it is not DOS text\n" +
             aborted},
        // Unix line ends, and the one option that takes them.
        {std::string(40, '*') + "\n** Directory: ftp/pub/pc/win95/sounds\n" + std::string(60, 'x'),
         withFiles({}),
         "Input file is not a Winsite index or it is not a Dos file.\nPlease see readme.txt.\n"
         "quillmere-convert: " +
             input + ": its lines end the Unix way\n" +
             "quillmere-convert: convert it with quillmere-convert --lf\n" + aborted},
        {index,
         {input, "  "},
         "Output file name is not correct!\nquillmere-convert:   : the file name is blank\n" +
             aborted},
        {index,
         {input, ""},
         "Output file name is not correct!\nquillmere-convert: : No such file or directory\n" +
             aborted},
        {index,
         {input, "/dev/full"},
         "Error writing new index file!\nquillmere-convert: /dev/full: No space left on device\n" +
             aborted},
    };
    // The input is written anew for each row, since the rows differ in content. The trace shows
    // the last argument, the output's name, between quotes so that a blank one can be seen.
    for (const Failure& f : failures) {
        SCOPED_TRACE("'" + f.args.back() + "'");
        writeBytes(input, f.input);
        const Result r = run(f.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, f.err);
    }
    const Result missing = run({dir / "missing", output});
    EXPECT_EQ(missing.status, 1);
    // `/` binds tighter than `+`, so the path is joined before it is added to the message.
    EXPECT_EQ(missing.err, "Input file not found!\nquillmere-convert: " + dir / "missing" +
                               ": No such file or directory\nTransformation aborted.\n");
    // The rows above that used this output name have failed by now as well, so this one check
    // covers them too: none may leave a file.
    EXPECT_FALSE(readBytes(output));
}

TEST_F(Cli, DamagedIndexDeletesOutputUnlessKeepPartial) {
    // The damage comes after a good entry, so there is a record to delete or to keep. The second
    // heading names no directory, which leaves DING.ZIP without one.
    writeBytes(input, index + dos({stars, "** lost", stars, "DING.ZIP", "ding"}));
    // No line end here: the program prints the question and answers it itself on the same line,
    // `Yes` by default and `No` with --keep-partial.
    const std::string question = "Error reading index file. File is probably corrupted.\n"
                                 "Delete new index file created?";
    const std::string reason =
        "quillmere-convert: " + input + ": some of its entries have no directory line above them\n";
    const std::string aborted = "Transformation aborted.\n";

    Result r = run(withFiles({}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, question + " Yes\n" + reason + aborted);
    EXPECT_FALSE(readBytes(output));

    // Kept: the last lines say where the records are.
    r = run(withFiles({"--keep-partial"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, question + " No\n" + reason + "quillmere-convert: the records before the " +
                         "damage were kept in " + output + "\n" + aborted);
    EXPECT_EQ(readBytes(output),
              "win95/sounds                BEEP.ZIP           01/02/96    12345  xA beep\r\n");
}

// One line saying what is wrong, and where to look; the files are not touched.
TEST_F(Cli, UsageErrorsExit2) {
    struct UsageError {
        Args args;
        std::string reason;
    };
    // `a` and `b` stand for the fixture's input and output and are replaced before the run; other
    // arguments are passed as written. `--ve` is refused because it could be --verbose or
    // --version, while the help test shows that an abbreviation with one meaning is taken.
    const UsageError usageErrors[] = {
        {{}, "INPUT and OUTPUT file names are needed"},
        {{"one-name"}, "INPUT and OUTPUT file names are needed"},
        {{"a", "b", "c"}, "too many file names"},
        {{"--style"}, "option '--style' needs a value: fixed or comma"},
        {{"--style", "tabs", "a", "b"}, "unknown style 'tabs': use fixed or comma"},
        {{"--nope", "a", "b"}, "unknown or ambiguous option '--nope'"},
        {{"--ve", "a", "b"}, "unknown or ambiguous option '--ve'"},
        {{"-x", "a", "b"}, "unknown option '-x'"},
        {{"--verbose=yes", "a", "b"}, "option '--verbose' takes no value"},
        {{"--header", "a", "b"}, "--header needs --style comma"},
        {{"--style=fixed", "--iso-dates", "a", "b"}, "--iso-dates needs --style comma"},
        {{"--code-page", "cp437", "a", "b"}, "--code-page needs --utf8"},
        {{"--utf8", "--code-page=no-such-page", "a", "b"},
         "--code-page: unknown code page 'no-such-page'"},
        {{"--utf8", "--code-page", " ", "a", "b"}, "--code-page: ' ' is not a code page name"},
    };
    // A good index, so that the command line is the only thing that can make a run fail.
    writeBytes(input, index);
    for (const UsageError& e : usageErrors) {
        SCOPED_TRACE(::testing::PrintToString(e.args));
        Args args = e.args;
        // Only an argument that is exactly `a` is replaced, not one that contains the letter. The
        // std::string is needed because std::replace takes the old and the new value as one type.
        std::replace(args.begin(), args.end(), std::string("a"), input);
        std::replace(args.begin(), args.end(), std::string("b"), output);
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quillmere-convert: " + e.reason +
                             "\nTry 'quillmere-convert --help' for more information.\n");
        EXPECT_FALSE(readBytes(output));
    }
}

TEST_F(Cli, HelpListsEveryFormThatWorks) {
    // An abbreviated long option and a short one bundled behind another, `-vh`, must ask for help
    // as well.
    std::vector<std::string> asks = {"--help", "-h", "--hel", "-vh", "-?"};
    if (testing::kOnWindows)
        asks.push_back("/?");
    for (const std::string& help : asks) {
        SCOPED_TRACE(help);
        const Result r = run({help});
        EXPECT_EQ(r.status, 0);
        // A search backwards from position 0 can match only there, so this checks how the text
        // begins.
        EXPECT_EQ(r.out.rfind("Usage: quillmere-convert", 0), 0u);
        EXPECT_EQ(r.err, "");
        // The spaces around `--` make the search find the option that stands alone, not the start
        // of a longer one.
        for (const char* form :
             {"-h, -?, ", "--help", "-v, --verbose", "--style=comma", "--style=fixed",
              "--keep-partial", "--lf", "--utf8", "--code-page=NAME", "--header", "--iso-dates",
              "--version", "  --  ", "1252", testing::kOnWindows ? "/?" : "man quillmere-convert",
              testing::kOnWindows ? "manual.txt" : "README.md"})
            EXPECT_NE(r.out.find(form), std::string::npos) << form;
        // An 80-column console breaks a line of 80 characters before its line end.
        std::size_t start = 0;
        // `end - start` is the length without the line feed: a line of 80 characters gives 80 and
        // fails. Text after the last line feed would not be measured.
        for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 79u) << r.out.substr(start, end - start);
    }
    const Result r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    // The GNU form, and the whole version.
    EXPECT_EQ(r.out, "quillmere-convert (Quillmere) " + std::string(kVersion) +
                         "\nCopyright 2026 The Quillmere developers\n"
                         "License MIT: <https://opensource.org/licenses/MIT>\n");
    // Two dots mean a version of three parts, such as 1.2.3.
    EXPECT_EQ(std::count(kVersion, kVersion + std::strlen(kVersion), '.'), 2);
}

// As the core utilities do: output that could not be written is a failure.
TEST_F(Cli, HelpAndVersionReportAFailedWrite) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const Result r = testing::runConverter(dir, {option}, {}, RLIM_INFINITY, RLIM_INFINITY,
                                               "/dev/null", "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quillmere-convert: write error: No space left on device\n");
    }
}

// `--help >&-`: the start-up opens the closed descriptor onto /dev/null, where the text would
// vanish; it fails as `cat file >&-` does.
TEST_F(Cli, HelpAndVersionToAClosedStdoutFail) {
    // The #ifndef is needed besides this line: pid_t, dup2 and the wait macros must not even be
    // compiled on Windows.
    POSIX_ONLY("closed descriptors");
#ifndef _WIN32
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const std::string errName = dir / "stderr";
        // The function sets up the descriptors of the new process: stderr goes to a file that can
        // be read afterwards, and stdout is closed. It leaves with _exit, which runs none of the
        // exit handlers inherited from the test program, and with 127, which cannot be mistaken
        // for the status 1 expected below.
        const pid_t pid = testing::startConverter({option}, [&] {
            const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err == -1 || ::dup2(err, 2) == -1)
                ::_exit(127);
            ::close(err);
            ::close(1);
        });
        const int status = testing::waitForConverter(pid);
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first; a
        // process ended by a signal fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        EXPECT_EQ(readBytes(errName), "quillmere-convert: write error: Bad file descriptor\n");
    }
#endif
}

TEST_F(Cli, NamesAfterDoubleDashAreFileNames) {
    writeBytes(dir / "-in", index);
    // `--` must not be counted as a name itself: three names would be a usage error.
    const Result r = run({"--", dir / "-in", dir / "--out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(readBytes(dir / "--out"));
}

} // namespace
} // namespace quillmere
