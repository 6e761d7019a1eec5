#include "Options.h"

namespace quillmere {

const char* const kUsage =
    "Usage: quillmere-convert [--style fixed|comma] [--keep-partial] [--verbose] INPUT OUTPUT\n"
    "Converts a WinSite archive index (a complete INDEX, a directory index or the\n"
    "Last100Uploads list, as a DOS text file) into a new index file.\n"
    "\n"
    "  --style fixed    Fixed Width: one line per entry, fields aligned in columns (default)\n"
    "  --style comma    Comma Delimited: five double-quoted fields per entry\n"
    "  --keep-partial   keep the new index file when the input turns out to be damaged\n"
    "                   (by default it is deleted)\n"
    "  --verbose        show each progress message and the result\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 converted, 1 conversion failed (the reason is on stderr), 2 usage error.\n";

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    auto usageError = [&](std::string message) {
        options.action = Options::Action::UsageError;
        options.error = std::move(message);
        return options;
    };

    std::vector<std::string> names;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            names.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            options.action = Options::Action::Help;
            return options;
        } else if (arg == "--version") {
            options.action = Options::Action::Version;
            return options;
        } else if (arg == "--keep-partial") {
            options.settings.keepPartial = true;
        } else if (arg == "--verbose" || arg == "-v") {
            options.settings.verbose = true;
        } else if (arg == "--style" || arg.starts_with("--style=")) {
            std::string value;
            if (arg == "--style") {
                if (i + 1 == args.size())
                    return usageError("--style needs a value: fixed or comma");
                value = args[++i];
            } else {
                value = arg.substr(8);
            }
            if (value == "fixed")
                options.settings.fixedWidth = true;
            else if (value == "comma")
                options.settings.fixedWidth = false;
            else
                return usageError("unknown style '" + value + "': use fixed or comma");
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (names.size() != 2)
        return usageError(names.size() < 2 ? "INPUT and OUTPUT file names are needed"
                                           : "too many file names");
    options.input = names[0];
    options.output = names[1];
    return options;
}

} // namespace quillmere
