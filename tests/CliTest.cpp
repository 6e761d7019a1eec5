// quillmere-convert as a script would use it: exit status, stderr, stdout, files.
#include "ConverterRun.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testing::dos;
using testing::readBytes;
using testing::Result;
using testing::TempDir;
using testing::writeBytes;
using Args = std::vector<std::string>;

class Cli : public ::testing::Test {
protected:
    Result run(const Args& args) { return testing::runConverter(dir, args); }
    // The options, then the two file names of the fixture.
    Args withFiles(Args args) {
        args.push_back(input);
        args.push_back(output);
        return args;
    }

    TempDir dir;
    const std::string input = dir / "in.idx";
    const std::string output = dir / "out.idx";
    const std::string stars = std::string(40, '*');
    const std::string index = dos({stars, "** Directory: ftp/pub/pc/win95/sounds", stars,
                                   "BEEP.ZIP           01/02/96    12345  x", "A beep"});
};

TEST_F(Cli, SuccessIsSilent) {
    writeBytes(input, index);
    const Result r = run(withFiles({}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes(output),
              "win95/sounds                BEEP.ZIP           01/02/96    12345  xA beep\r\n");
}

TEST_F(Cli, CommaStyleAndVerboseCaptions) {
    writeBytes(input, index);
    for (const Args& style : {Args{"--style", "comma"}, Args{"--style=comma"}}) {
        Args args = style;
        args.push_back("--verbose");
        const Result r = run(withFiles(args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(
            r.err,
            "Converting directory: win95/sounds...\nTransformation successfully completed.\n");
        EXPECT_EQ(readBytes(output),
                  "\"win95/sounds\",\"BEEP.ZIP\",\"01/02/96\",\"12345\",\"A beep\"\r\n");
    }
}

TEST_F(Cli, Last100UploadsCaption) {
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
    struct Failure {
        std::string input;
        Args args;
        std::string err;
    };
    const Failure failures[] = {
        {"", withFiles({}),
         "Input file is not a Winsite index or it is not a Dos file.\n"
         "Please see readme.txt.\nTransformation aborted.\n"},
        {index, {input, "  "}, "Output file name is not correct!\nTransformation aborted.\n"},
        {index, {input, ""}, "Output file name is not correct!\nTransformation aborted.\n"},
        {index, {input, "/dev/full"}, "Error writing new index file!\nTransformation aborted.\n"},
    };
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
    EXPECT_EQ(missing.err, "Input file not found!\nTransformation aborted.\n");
    EXPECT_FALSE(readBytes(output));
}

TEST_F(Cli, DamagedIndexDeletesOutputUnlessKeepPartial) {
    writeBytes(input, index + dos({stars, "** lost", stars, "DING.ZIP", "ding"}));
    const std::string question = "Error reading index file. File is probably corrupted.\n"
                                 "Delete new index file created?";

    Result r = run(withFiles({}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, question + " Yes\nTransformation aborted.\n");
    EXPECT_FALSE(readBytes(output));

    r = run(withFiles({"--keep-partial"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, question + " No\nTransformation aborted.\n");
    EXPECT_EQ(readBytes(output),
              "win95/sounds                BEEP.ZIP           01/02/96    12345  xA beep\r\n");
}

TEST_F(Cli, UsageErrorsExit2) {
    const Args usageErrors[] = {{},
                                {"one-name"},
                                {"a", "b", "c"},
                                {"--style"},
                                {"--style", "tabs", "a", "b"},
                                {"--nope", "a", "b"}};
    for (const Args& args : usageErrors) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: quillmere-convert"), std::string::npos);
    }
}

TEST_F(Cli, HelpAndVersion) {
    Result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: quillmere-convert", 0), 0u);
    EXPECT_EQ(r.err, "");
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "quillmere-convert 1.5\n");
}

TEST_F(Cli, NamesAfterDoubleDashAreFileNames) {
    writeBytes(dir / "-in", index);
    const Result r = run({"--", dir / "-in", dir / "--out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(readBytes(dir / "--out"));
}

} // namespace
} // namespace quillmere
