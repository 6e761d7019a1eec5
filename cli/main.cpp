// quillmere-convert: the conversion of the window program, for scripts and batch use.
#include "ConsoleEvents.h"
#include "NewFile.h"
#include "Options.h"
#include "Process.h"
#include "StandardInput.h"
#include "Version.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <quillmere/Messages.h>
#include <string_view>

namespace {

// Help and version go to standard output, and a failed write there is a failure, as in the
// core utilities: `--help > /dev/full` must not report success, nor `--help >&-`, whose text
// would go to the /dev/null that the start-up put in place of the closed descriptor.
int print(const std::string& text) {
    int error = EBADF;
    if (!quillmere::closedAtStart(quillmere::platform::kStandardOutput)) {
        errno = 0;
        if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 &&
            std::fclose(stdout) == 0)
            return 0;
        error = errno ? errno : EIO;
    }
    std::cerr << quillmere::kProgram << ": write error: " << std::strerror(error) << '\n';
    return 1;
}

// A name for one of the program's own descriptors, which the output is written through as it
// is for `-`.
// What the records go to when nothing written there can be taken back, to answer the
// damaged-file question truthfully: a descriptor, a FIFO or a device is written in place and
// never deleted. Empty for a file, or a name not taken yet.
std::string streamOutput(const std::string& name) {
    if (quillmere::descriptorNamed(name) >= 0)
        return name;
    namespace platform = quillmere::platform;
    platform::Status st;
    int error = 0;
    if (platform::statusOfName(name, st, error) && st.kind != platform::Kind::Regular &&
        st.kind != platform::Kind::Directory)
        return name;
    return {};
}

} // namespace

int main(int argc, char** argv) {
    using namespace quillmere;
    prepareProcess();
    Options options = parseOptions(platform::arguments(argc, argv));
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
        options.conversion.outputDescriptor = platform::kStandardOutput;
        output = "standard output";
        options.settings.recordsGoTo = output;
    } else {
        options.settings.recordsGoTo = streamOutput(output);
    }
    ConsoleEvents events(std::cerr, options.settings);
    int savedInput = -1;
    if (input == kStandardStream) {
        input = "standard input";
        Reason why;
        savedInput = saveStandardInput(
            why, [&](std::string_view line) { events.say(line); }, options.settings.verbose);
        if (savedInput == -1) {
            events.failed(Failure::InputNotFound, input, why);
            events.say(messages::kAborted);
            return 1;
        }
        options.conversion.inputDescriptor = savedInput;
    }

    const bool converted = convertIndex(events, input, output, options.conversion);
    if (savedInput != -1)
        platform::close(savedInput);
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
