// quillmere-convert: the conversion of the window program, for scripts and batch use.
#include "ConsoleWindow.h"
#include "Conversion.h"
#include "Options.h"
#include "Process.h"
#include "StandardInput.h"
#include "Version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace {

// Help and version go to standard output, and a failed write there is a failure, as in the
// core utilities: `--help > /dev/full` must not report success.
int print(const std::string& text) {
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    if (written && std::fclose(stdout) == 0)
        return 0;
    const int e = errno ? errno : EIO;
    std::cerr << quillmere::kProgram << ": write error: " << std::strerror(e) << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quillmere;
    prepareProcess();
    Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.action) {
    case Options::Action::Help:
        return print(kUsage);
    case Options::Action::Version:
        return print(std::string(kProgram) + " " + kVersion + "\n");
    case Options::Action::UsageError:
        std::cerr << kProgram << ": " << options.error << "\nTry '" << kProgram
                  << " --help' for more information.\n";
        return 2;
    case Options::Action::Convert:
        break;
    }

    // The names that stand for the standard streams are only used in messages from here on.
    std::string input = options.input;
    std::string output = options.output;
    if (output == kStandardStream) {
        options.conversion.outputDescriptor = STDOUT_FILENO;
        options.settings.outputIsStream = true;
        output = "standard output";
    }
    ConsoleWindow window(std::cerr, options.settings);
    int savedInput = -1;
    if (input == kStandardStream) {
        input = "standard input";
        std::string why;
        savedInput = saveStandardInput(why);
        if (savedInput == -1) {
            window.explainFailure(input, why);
            window.messageBox(text::kInputNotFound, style::kCritical, text::kErrorTitle);
            window.say("Transformation aborted.");
            return 1;
        }
        options.conversion.inputDescriptor = savedInput;
    }

    const bool converted = convertIndex(window, input, output, options.conversion);
    if (savedInput != -1)
        ::close(savedInput);
    if (!converted) {
        window.say("Transformation aborted.");
        return 1;
    }
    if (options.settings.verbose)
        window.say("Transformation successfully completed.");
    return 0;
}
