// The command line of quillmere-convert.
#pragma once

#include "ConsoleWindow.h"

#include <string>
#include <vector>

namespace quillmere {

struct Options {
    enum class Action { Convert, Help, Version, UsageError };

    Action action = Action::Convert;
    ConsoleWindow::Settings settings;
    std::string input;
    std::string output;
    std::string error; // what was wrong, for a usage error
};

Options parseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

} // namespace quillmere
