// quillmere-convert: the conversion of the window program, for scripts and batch use.
#include "ConsoleEvents.h"
#include "Options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <quillmere/Messages.h>
#include <quillmere/Program.h>
#include <quillmere/StandardInput.h>
#include <quillmere/Version.h>
#include <string_view>

namespace {

// Help and version go to standard output, and a failed write there is a failure, as in the
// core utilities: `--help > /dev/full` must not report success, nor `--help >&-`, whose text
// would go to the /dev/null that the start-up put in place of the closed descriptor.
int print(const std::string& text) {
    int error = EBADF;
    if (!quillmere::standardOutputClosedAtStart()) {
        errno = 0;
        if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 &&
            std::fclose(stdout) == 0)
            return 0;
        error = errno ? errno : EIO;
    }
    std::cerr << quillmere::kProgram << ": write error: " << std::strerror(error) << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quillmere;
    prepareProcess();
    Options options = parseOptions(programArguments(argc, argv));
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
        options.conversion.outputDescriptor = kStandardOutputDescriptor;
        output = "standard output";
    }
    options.settings.outputName = output;
    ConsoleEvents events(std::cerr, options.settings);
    int savedInput = -1;
    if (input == kStandardStream) {
        input = "standard input";
        Reason why;
        savedInput = saveStandardInput(why, [&](const SpoolNotice& notice) {
            // Said at once, and its size only when asked for: a large input takes as much memory.
            const std::string held = std::string(kProgram) + ": standard input is held in memory: ";
            if (notice.size < 0)
                events.say(held + "cannot create a file in " + notice.folder + ": " +
                           std::strerror(notice.error));
            else if (options.settings.verbose)
                events.say(held + std::to_string(notice.size) + " bytes");
        });
        if (savedInput == -1) {
            events.failed(Failure::InputNotFound, input, why);
            events.say(messages::kAborted);
            return 1;
        }
        options.conversion.inputDescriptor = savedInput;
    }

    const bool converted = convertIndex(events, input, output, options.conversion);
    releaseStandardInput(savedInput);
    if (!converted) {
        if (events.keptPartial())
            events.say(std::string(kProgram) + ": " + messages::keptPartial(output));
        events.say(messages::kAborted);
        return 1;
    }
    if (options.settings.verbose)
        events.say(messages::kSucceeded);
    return 0;
}
