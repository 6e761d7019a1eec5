/*
 * Turns the argument list into an Options value and holds the help text, with the parts that
 * differ by system spliced in as macros. parseOptions looks first for the help spellings that
 * getopt does not cover, then lets getopt_long scan copies of the arguments, then takes the two
 * file names and checks the options against each other. The first problem found ends the parse
 * with Action::UsageError and a message. The scan's state lives in getopt's globals (optind,
 * opterr, optopt, optarg), so two calls must not run at once.
 */
#include "Options.h"

#include <getopt.h>
#include <optional>
#include <string_view>

namespace quillmere {

// What holds on the system it runs on: Windows has no /proc, no iconv and no man pages; its
// documentation is installed beside the program, and its users ask for help with /?. Every line
// fits an 80-column console, which breaks a line of 80 characters before its line end.
#ifdef _WIN32
#define QUILLMERE_DESCRIPTORS                                                                      \
    "OUTPUT /dev/stdout, /dev/stderr or /dev/fd/N is written through that\n"                       \
    "descriptor, as - is. A regular OUTPUT is written to a hidden temporary file\n"                \
    "beside it, which takes its name only when whole and on the disk, keeping the\n"               \
    "old file's ACL, attributes and named streams; where no such file can be made,\n"              \
    "or another program holds OUTPUT open, OUTPUT is refused and left untouched.\n"
// Spliced into the middle of the --code-page entry of kUsage, so both versions keep the 21-space
// indent of the option descriptions and end with a line end.
#define QUILLMERE_CODE_PAGES                                                                       \
    "                     one-byte code page built in, by any of its usual names:\n"               \
    "                     windows-874 and windows-1250 to 1258, DOS cp437 to\n"                    \
    "                     cp869, ISO-8859-1 to 16, KOI8-R, KOI8-U, macintosh,\n"                   \
    "                     ascii... or by its Windows number: 1252, 850, 28591...\n"
#define QUILLMERE_HELP                                                                             \
    "  -h, -?, /?, --help\n"                                                                       \
    "                     show this help and exit\n"
#define QUILLMERE_DOCUMENTATION                                                                    \
    "Full documentation: readme.txt and manual.txt beside quillmere-convert.exe\n"
#else
#define QUILLMERE_DESCRIPTORS                                                                      \
    "OUTPUT /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N is written\n"                   \
    "through that descriptor, as - is. A regular OUTPUT is written to a hidden\n"                  \
    "temporary file beside it, which takes its name only when whole and on the\n"                  \
    "disk, keeping the old file's owner, group, ACL, extended attributes and mode;\n"              \
    "where no such file can be made, or it cannot keep the old file's owner and\n"                 \
    "group, OUTPUT is refused and left untouched. One that a killed run left behind\n"             \
    "(.OUTPUT.quillmere-XXXXXX) is removed by the next run.\n"
#define QUILLMERE_CODE_PAGES                                                                       \
    "                     one-byte code page iconv knows, such as cp437 or latin1,\n"              \
    "                     or its Windows number, such as 1252, 850 or 28591\n"
#define QUILLMERE_HELP "  -h, -?, --help     show this help and exit\n"
#define QUILLMERE_DOCUMENTATION                                                                    \
    "Full documentation: man quillmere-convert; readme.txt and README.md in\n"                     \
    "/usr/share/doc/quillmere\n"
#endif

// clang-format off
const char* const kUsage =
    "Usage: quillmere-convert [OPTION]... INPUT OUTPUT\n"
    "Converts a WinSite archive index (a complete INDEX, a directory index or the\n"
    "Last100Uploads list, as a DOS text file) into a new index file.\n"
    "INPUT - reads standard input and OUTPUT - writes standard output; a file that\n"
    "is really named - can be given as ./-\n"
    QUILLMERE_DESCRIPTORS
    "\n"
    "  --style fixed, --style=fixed\n"
    "                     Fixed Width: one line per entry, fields aligned in columns\n"
    "                     (the default)\n"
    "  --style comma, --style=comma\n"
    "                     Comma Delimited: five double-quoted fields per entry\n"
    "  --keep-partial     keep the new index file when the input turns out to be\n"
    "                     damaged (by default it is deleted)\n"
    "  --no-sync          do not wait for the new file to reach the disk: faster,\n"
    "                     but a power cut soon after may leave neither the old file\n"
    "                     nor the new one (for scratch disks)\n"
    "  -v, --verbose      show each progress message and the result\n"
    "  --lf               also take lines that end in a line feed alone (Unix line\n"
    "                     ends)\n"
    "  --utf8             write the output in UTF-8\n"
    "  --code-page NAME, --code-page=NAME\n"
    "                     with --utf8: the input's 8-bit code page, any\n"
    QUILLMERE_CODE_PAGES
    "                     (default windows-1252); 65001 is UTF-8: an input\n"
    "                     already in UTF-8 needs no --utf8\n"
    "  --header           Comma Delimited only: a first record naming the fields\n"
    "  --iso-dates        Comma Delimited only: dates MM/DD/YY written as YYYY-MM-DD\n"
    QUILLMERE_HELP
    "  --version          show the version and exit\n"
    "  --                 end the options: what follows are file names\n"
    "\n"
    "Long options may be shortened to any unambiguous prefix, short options\n"
    "bundled (-vh), and options may follow the file names.\n"
    "\n"
    "Exit status: 0 converted, 1 conversion failed (the reason is on standard\n"
    "error), 2 usage error.\n"
    QUILLMERE_DOCUMENTATION;
// clang-format on

namespace {

#ifdef _WIN32
constexpr bool kSlashAsksForHelp = true;
#else
// Elsewhere "/?" is an ordinary path, so it stays a file name.
constexpr bool kSlashAsksForHelp = false;
#endif

// Values of the options that have no short form: beyond every character.
enum LongOnly : int {
    // getopt_long returns these through the same int as 'h', 'v', ':' and '?', so they start above
    // any character. The bound 256 is used again below, where optopt >= 256 means that the option
    // has only a long name.
    kStyle = 256,
    kKeepPartial,
    kLf,
    kUtf8,
    kCodePage,
    kHeader,
    kIsoDates,
    kNoSync,
    kVersion,
};

// With a null flag pointer getopt_long returns the last column, so --verbose and -v reach the same
// case, as do --help and -h. The row of nulls ends the table for getopt_long and must stay last.
const option kLongOptions[] = {
    {"style", required_argument, nullptr, kStyle},
    {"keep-partial", no_argument, nullptr, kKeepPartial},
    {"verbose", no_argument, nullptr, 'v'},
    {"lf", no_argument, nullptr, kLf},
    {"utf8", no_argument, nullptr, kUtf8},
    {"code-page", required_argument, nullptr, kCodePage},
    {"header", no_argument, nullptr, kHeader},
    {"iso-dates", no_argument, nullptr, kIsoDates},
    {"no-sync", no_argument, nullptr, kNoSync},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// A code page's name as iconv lists them (cp437, ISO-8859-15, IBM850, windows-1252...): at
// least one letter or digit, and no "/", which would give iconv a conversion suffix such as
// //TRANSLIT; an empty or blank name would be taken as the locale's code set.
bool isCodePageName(std::string_view name) {
    // Stays false for an empty name, whose loop never runs, and for one of punctuation alone, such
    // as "-.".
    bool alphanumeric = false;
    for (const char c : name) {
        // Plain ranges instead of isalnum: the answer does not depend on the locale, and a byte
        // above 0x7F is refused whether char is signed or not.
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && std::string_view("-_.:()+").find(c) == std::string_view::npos)
            return false;
        alphanumeric = alphanumeric || letterOrDigit;
    }
    return alphanumeric;
}

// The name of the option whose value is `value`, as a user would type it.
std::string optionName(int value, bool isLong) {
    // The table's last row has no name and is skipped. With isLong, 'v' gives --verbose; without
    // it, -v. Values from 256 up must come with isLong, since the cast below keeps only one
    // character.
    if (isLong)
        for (const option& o : kLongOptions)
            if (o.name && o.val == value)
                return std::string("--") + o.name;
    return std::string("-") + static_cast<char>(value);
}

} // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    // Returns a copy of the options, so that a check can report and leave in one statement.
    // Settings parsed before the error stay in that copy; action is what tells the caller not to
    // use them.
    auto usageError = [&](std::string message) {
        options.action = Options::Action::UsageError;
        options.error = std::move(message);
        return options;
    };

    // Help as Windows programs are asked for it: -? among the options on every system (getopt
    // would call it unknown), and on Windows /? anywhere, since no file there can be named so.
    bool onlyNames = false;
    for (const std::string& arg : args) {
        // After "--" a "-?" is a file name: in "-- -? out" it is INPUT. This scan runs ahead of
        // getopt, so "--bogus -?" shows the help, while "--bogus -h" is a usage error.
        onlyNames = onlyNames || arg == "--";
        if ((arg == "-?" && !onlyNames) || (kSlashAsksForHelp && arg == "/?")) {
            options.action = Options::Action::Help;
            return options;
        }
    }

    // getopt_long permutes its array, so it works on copies of the arguments.
    std::vector<std::string> strings{std::string(kProgram)};
    // Slot 0 holds the program name because getopt starts scanning at index 1. The vector must be
    // complete before the pointers below are taken: growing it later could move the strings and
    // leave argv dangling.
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    // The closing null that argv needs by convention is not counted: two arguments give argc 3 and
    // four elements in argv.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(strings.size());

    ::optind = 0; // a fresh scan: the parser keeps its state between calls
    ::opterr = 0; // every message is our own, on one line
    bool utf8 = false;
    // Kept apart from its default so that "not given" differs from "given but empty": --code-page=
    // is refused as a name instead of falling back to windows-1252. Loading waits until the scan
    // ends, since --utf8 may come later.
    std::optional<std::string> codePage;
    // The leading ':' in the option string makes getopt_long return ':' for a missing value, where
    // it would otherwise return '?' as for an unknown option.
    for (int c; (c = ::getopt_long(argc, argv.data(), ":hv", kLongOptions, nullptr)) != -1;) {
        switch (c) {
        case 'h':
            options.action = Options::Action::Help;
            return options;
        // Like help, this ends the parse at once: arguments after it are not checked, and no file
        // names are needed.
        case kVersion:
            options.action = Options::Action::Version;
            return options;
        case 'v':
            options.settings.verbose = true;
            break;
        case kKeepPartial:
            options.settings.keepPartial = true;
            break;
        case kStyle:
            // The match is exact, so "Comma" is refused. When --style is repeated, the last one
            // holds.
            if (std::string_view(::optarg) == "fixed")
                options.conversion.style = OutputStyle::FixedWidth;
            else if (std::string_view(::optarg) == "comma")
                options.conversion.style = OutputStyle::CommaDelimited;
            else
                return usageError("unknown style '" + std::string(::optarg) +
                                  "': use fixed or comma");
            break;
        case kLf:
            options.conversion.lineFeedEnds = true;
            break;
        case kUtf8:
            utf8 = true;
            break;
        case kCodePage:
            codePage = ::optarg;
            break;
        case kHeader:
            options.conversion.header = true;
            break;
        case kIsoDates:
            options.conversion.isoDates = true;
            break;
        case kNoSync:
            options.conversion.sync = false;
            break;
        case ':':
            // The C library of Windows (mingw-w64's getopt_long) reports a value given to an
            // option that takes none as a missing one: the '=' tells them apart.
            if (const std::string_view arg = argv[static_cast<std::size_t>(::optind) - 1];
                arg.starts_with("--") && arg.find('=') != std::string_view::npos)
                return usageError("option '" + optionName(::optopt, true) + "' takes no value");
            // optopt holds the value of the option at fault. A final --style leaves 256 there,
            // which becomes "option '--style' needs a value: fixed or comma".
            return usageError("option '" + optionName(::optopt, ::optopt >= 256) +
                              "' needs a value" + (::optopt == kStyle ? ": fixed or comma" : ""));
        default: { // '?'
            const std::string_view arg = argv[static_cast<std::size_t>(::optind) - 1];
            // A long option that is unknown or fits several names leaves no value in optopt, so
            // the argument is quoted as typed: --he fits both --header and --help.
            if (::optopt == 0)
                return usageError("unknown or ambiguous option '" + std::string(arg) + "'");
            if (arg.starts_with("--"))
                return usageError("option '" + optionName(::optopt, true) + "' takes no value");
            return usageError("unknown option '" + optionName(::optopt, false) + "'");
        }
        }
    }

    // By now the names have been moved behind the options. For "a.txt --lf b.txt" argc is 4 and
    // optind is 2, which leaves 2 names. A lone "-" counts as a name, not as an option.
    const auto names = static_cast<std::size_t>(argc - ::optind);
    if (names != 2)
        return usageError(names < 2 ? "INPUT and OUTPUT file names are needed"
                                    : "too many file names");
    // Copied into the result, because the strings argv points to die when this function returns.
    options.input = argv[static_cast<std::size_t>(::optind)];
    options.output = argv[static_cast<std::size_t>(::optind) + 1];

    // Checked after the scan because options come in any order: --header may precede --style
    // comma. When both --header and --iso-dates are given, the message names --header.
    if (options.conversion.style == OutputStyle::FixedWidth &&
        (options.conversion.header || options.conversion.isoDates))
        return usageError(std::string(options.conversion.header ? "--header" : "--iso-dates") +
                          " needs --style comma");
    if (codePage && !utf8)
        return usageError("--code-page needs --utf8");
    if (codePage && !isCodePageName(*codePage))
        return usageError("--code-page: '" + *codePage + "' is not a code page name");
    // Done last, so a code page is loaded only for a command line that has passed the other
    // checks. A null result means failure, with the reason in why.
    if (utf8) {
        std::string why;
        options.conversion.utf8 =
            loadCodePage(codePage.value_or(std::string(kDefaultCodePage)), why);
        if (!options.conversion.utf8)
            return usageError("--code-page: " + why);
    }
    return options;
}

} // namespace quillmere
