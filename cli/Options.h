// The command line of quillmere-convert.
#pragma once

#include "ConsoleEvents.h"

#include <quillmere/Conversion.h>
#include <string>
#include <vector>

namespace quillmere {

struct Options {
    enum class Action { Convert, Help, Version, UsageError };

    Action action = Action::Convert;
    ConsoleEvents::Settings settings;
    ConversionOptions conversion;
    std::string input;
    std::string output;
    std::string error; // what was wrong, for a usage error
};

// The GNU conventions: --opt=value, unambiguous abbreviations of long options, bundled short
// options, options after the names, and "--" to end the options.
Options parseOptions(const std::vector<std::string>& args);

// The name that stands for standard input as INPUT and for standard output as OUTPUT.
inline constexpr std::string_view kStandardStream = "-";
inline constexpr std::string_view kDefaultCodePage = "windows-1252";

extern const char* const kUsage;

} // namespace quillmere
