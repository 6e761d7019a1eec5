// quillmere-convert: the conversion of the window program, for scripts and batch use.
#include "ConsoleWindow.h"
#include "Options.h"
#include "Process.h"
#include "Trasforma.h"
#include "Version.h"

#include <iostream>

int main(int argc, char** argv) {
    using namespace quillmere;
    prepareProcess();
    const Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.action) {
    case Options::Action::Help:
        std::cout << kUsage;
        return 0;
    case Options::Action::Version:
        std::cout << "quillmere-convert " << kVersion << '\n';
        return 0;
    case Options::Action::UsageError:
        std::cerr << "quillmere-convert: " << options.error << "\n\n" << kUsage;
        return 2;
    case Options::Action::Convert:
        break;
    }

    ConsoleWindow window(std::cerr, options.settings);
    if (!Trasforma(window, options.input, options.output)) {
        window.say("Transformation aborted.");
        return 1;
    }
    if (options.settings.verbose)
        window.say("Transformation successfully completed.");
    return 0;
}
