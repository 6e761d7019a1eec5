/*
 * Runs argument lists through parseOptions and compares the Options it returns with what each row
 * expects, without starting the converter. The larger table becomes one gtest test per row; the
 * smaller one is looped over inside a single test, because its expectations for /? depend on the
 * platform. In both, the action is compared for every row, while names and settings are compared
 * only where the action is Convert.
 */
#include "Options.h"

#include "SystemOnly.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using Action = Options::Action;

// Rows fill this by position, so the order of the fields is part of the table: a new field belongs
// at the end, with a default, or existing rows shift their values. The defaults let a row stop
// early; one that expects Help gives just three values.
struct OptionsCase {
    // Becomes the last part of the gtest test name, so it must be unique in the table and hold
    // only letters, digits or underscores.
    const char* name;
    std::vector<std::string> args;
    Action action;
    // True by default because Fixed Width is what the parser yields without --style, as the
    // NamesOnly row expects.
    bool fixedWidth = true;
    bool keepPartial = false;
    bool verbose = false;
    std::string input = {};
    std::string output = {};
    bool lineFeedEnds = false;
    bool header = false;
    bool isoDates = false;
    bool utf8 = false;
};

// gtest finds this through the argument's namespace and prints the row's name in place of its raw
// bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ParseOptions, ReadsTheCommandLine) {
    const OptionsCase& c = GetParam();
    const Options o = parseOptions(c.args);
    // A mismatch doesn't stop the test; the parser's own error text is added to the report.
    EXPECT_EQ(o.action, c.action) << o.error;
    // Rows for the other actions leave the fields below at their defaults, which state no
    // expectation, so comparing them would test nothing intended.
    if (c.action != Action::Convert)
        return;
    EXPECT_EQ(o.conversion.style == OutputStyle::FixedWidth, c.fixedWidth);
    EXPECT_EQ(o.settings.keepPartial, c.keepPartial);
    EXPECT_EQ(o.settings.verbose, c.verbose);
    EXPECT_EQ(o.input, c.input);
    EXPECT_EQ(o.output, c.output);
    EXPECT_EQ(o.conversion.lineFeedEnds, c.lineFeedEnds);
    EXPECT_EQ(o.conversion.header, c.header);
    EXPECT_EQ(o.conversion.isoDates, c.isoDates);
    // Checks only that a converter is present, not which code page it reads.
    EXPECT_EQ(o.conversion.utf8 != nullptr, c.utf8);
}

// After the action, values stand for fixedWidth, keepPartial, verbose, input, output,
// lineFeedEnds, header, isoDates and utf8. Among the abbreviations, --verb fits only --verbose,
// whereas --ver also fits --version and is a usage error.
INSTANTIATE_TEST_SUITE_P(
    Options, ParseOptions,
    ::testing::Values(
        OptionsCase{"NamesOnly", {"in", "out"}, Action::Convert, true, false, false, "in", "out"},
        OptionsCase{"AllOptions",
                    {"--style", "comma", "--keep-partial", "in", "--verbose", "out"},
                    Action::Convert,
                    false,
                    true,
                    true,
                    "in",
                    "out"},
        OptionsCase{"StyleWithEquals",
                    {"--style=fixed", "in", "out"},
                    Action::Convert,
                    true,
                    false,
                    false,
                    "in",
                    "out"},
        // Names go through as they are, even empty, all spaces or a lone "-".
        OptionsCase{"NamesAsTheyAre", {"", "  "}, Action::Convert, true, false, false, "", "  "},
        OptionsCase{"DoubleDashEndsOptions",
                    {"-", "--", "--verbose"},
                    Action::Convert,
                    true,
                    false,
                    false,
                    "-",
                    "--verbose"},
        OptionsCase{"PipelineOptionsAfterTheNames",
                    {"-", "-", "--lf", "--utf8", "--code-page=cp437", "--header", "--iso-dates",
                     "--style=comma"},
                    Action::Convert,
                    false,
                    false,
                    false,
                    "-",
                    "-",
                    true,
                    true,
                    true,
                    true},
        OptionsCase{"UnambiguousAbbreviations",
                    {"--keep", "--verb", "--sty", "comma", "in", "out"},
                    Action::Convert,
                    false,
                    true,
                    true,
                    "in",
                    "out"},
        OptionsCase{"BundledShortOptions", {"-vh"}, Action::Help},
        OptionsCase{"Help", {"in", "--help", "out"}, Action::Help},
        OptionsCase{"Version", {"--version"}, Action::Version},
        OptionsCase{"OneName", {"in"}, Action::UsageError},
        OptionsCase{"ThreeNames", {"a", "b", "c"}, Action::UsageError},
        OptionsCase{"UnknownStyle", {"--style", "csv", "a", "b"}, Action::UsageError},
        OptionsCase{"StyleWithoutValue", {"a", "b", "--style"}, Action::UsageError},
        OptionsCase{"UnknownOption", {"-x", "a", "b"}, Action::UsageError},
        OptionsCase{"AmbiguousAbbreviation", {"--ver", "a", "b"}, Action::UsageError},
        OptionsCase{"HeaderWithFixedWidth", {"--header", "a", "b"}, Action::UsageError},
        OptionsCase{"CodePageWithoutUtf8", {"--code-page=cp437", "a", "b"}, Action::UsageError},
        OptionsCase{
            "UnknownCodePage", {"--utf8", "--code-page", "klingon", "a", "b"}, Action::UsageError},
        // Names iconv would take for something else: the locale's code set, or a conversion
        // suffix. Refused before iconv is asked.
        OptionsCase{"EmptyCodePage", {"--utf8", "--code-page", "", "a", "b"}, Action::UsageError},
        OptionsCase{"BlankCodePage", {"--utf8", "--code-page", " ", "a", "b"}, Action::UsageError},
        OptionsCase{
            "CodePageOfSlashes", {"--utf8", "--code-page", "//", "a", "b"}, Action::UsageError},
        OptionsCase{"CodePageWithASuffix",
                    {"--utf8", "--code-page", "latin1//TRANSLIT", "a", "b"},
                    Action::UsageError},
        // The punctuation of iconv's own names.
        OptionsCase{"CodePageNamedAsIconvLists",
                    {"--utf8", "--code-page=ISO_8859-1:1987", "a", "b"},
                    Action::Convert,
                    true,
                    false,
                    false,
                    "a",
                    "b",
                    false,
                    false,
                    false,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// Help asked for the Windows way: -? on every system, /? on Windows, wherever among the
// arguments; after "--" -? is a file name, and off Windows so is /?.
TEST(Options, HelpTheWindowsWay) {
    using quillmere::testing::kOnWindows;
    struct Case {
        std::vector<std::string> args;
        Action action;
    };
    // Where /? is a plain name, the number of names decides: alone it is one and with two others
    // it makes three, both usage errors, but after "in" it completes the pair and converts. Help
    // also wins over an unknown option before it, while -?x is not help.
    const Case cases[] = {
        {{"-?"}, Action::Help},
        {{"in", "-?"}, Action::Help},
        {{"in", "out", "--style=comma", "-?"}, Action::Help},
        {{"--bogus", "-?"}, Action::Help},
        {{"in", "--", "-?"}, Action::Convert},
        {{"/?"}, kOnWindows ? Action::Help : Action::UsageError},
        {{"in", "/?"}, kOnWindows ? Action::Help : Action::Convert},
        {{"/?", "in", "out"}, kOnWindows ? Action::Help : Action::UsageError},
        {{"in", "--", "/?"}, kOnWindows ? Action::Help : Action::Convert},
        {{"-?x", "in", "out"}, Action::UsageError},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + ' ';
        // These rows have no names, so the joined arguments identify the failing one; the trace
        // lasts until the end of the iteration.
        SCOPED_TRACE(line);
        const Options o = parseOptions(c.args);
        EXPECT_EQ(o.action, c.action) << o.error;
        if (o.action == Action::Convert) {
            // In each row that converts, the last argument is the output name: "in", "--", "-?"
            // must give "-?". A row needs at least one argument, since back() on an empty vector
            // is undefined.
            EXPECT_EQ(o.output, c.args.back());
        }
    }
}

} // namespace
} // namespace quillmere
