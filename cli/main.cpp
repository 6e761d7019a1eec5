// quillmere-convert: the conversion of the window program, for scripts and batch use.
#include "ConsoleEvents.h"
#include "Options.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>
#include <quillmere/Messages.h>
#include <quillmere/Program.h>
#include <quillmere/StandardInput.h>
#include <quillmere/Version.h>
#include <streambuf>
#include <string_view>

namespace {

// Standard error on a Windows console: what is written goes to the console as UTF-16 at every
// flush (std::cerr flushes after every output), but for the start of a character not yet whole,
// which waits for its other bytes.
class ConsoleText : public std::streambuf {
public:
    explicit ConsoleText(int fd) : m_fd(fd) {}
    ~ConsoleText() override { writeOut(m_pending.size()); }

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_pending.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        m_pending.append(text, static_cast<std::size_t>(size));
        return size;
    }
    int sync() override { return writeOut(wholeCharacters()) == 0 ? 0 : -1; }

private:
    // The pending bytes up to the start of a character whose bytes have not all come.
    std::size_t wholeCharacters() const {
        const std::size_t size = m_pending.size();
        for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
            const auto byte = static_cast<unsigned char>(m_pending[size - back]);
            if ((byte & 0xC0) == 0x80)
                continue; // inside a character
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? size - back : size;
        }
        return size;
    }
    int writeOut(std::size_t size) {
        if (size == 0)
            return 0;
        const int error = quillmere::writeToConsole(m_fd, {m_pending.data(), size});
        m_pending.erase(0, size);
        return error;
    }

    int m_fd;
    std::string m_pending;
};

// Help and version go to standard output, and a failed write there is a failure, as in the
// core utilities: `--help > /dev/full` must not report success, nor `--help >&-`, whose text
// would go to the /dev/null that the start-up put in place of the closed descriptor.
int print(const std::string& text) {
    int error = EBADF;
    if (quillmere::isConsole(quillmere::kStandardOutputDescriptor)) {
        error = quillmere::writeToConsole(quillmere::kStandardOutputDescriptor, text);
        if (error == 0)
            return 0;
    } else if (!quillmere::standardOutputClosedAtStart()) {
        errno = 0;
        if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 &&
            std::fclose(stdout) == 0)
            return 0;
        error = errno ? errno : EIO;
    }
    std::cerr << quillmere::kProgram << ": " << quillmere::messages::writeError(error) << '\n';
    return 1;
}

// Memory ran out before the conversion could say so itself: said as it would have said it.
int outOfMemory() {
    using namespace quillmere;
    for (const std::string_view line :
         {messages::headline(Failure::OutOfMemory), messages::kAborted}) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
    return 1;
}

int run(int argc, char** argv) {
    using namespace quillmere;
    // Standard error goes to a console as UTF-16 for as long as the program runs, so that names
    // and messages show as written.
    ConsoleText consoleText(2);
    std::streambuf* const errorStream = std::cerr.rdbuf();
    if (isConsole(2))
        std::cerr.rdbuf(&consoleText);
    struct Restore {
        std::streambuf* stream;
        ~Restore() { std::cerr.rdbuf(stream); }
    } restore{errorStream};
    Options options = parseOptions(programArguments(argc, argv));
    switch (options.action) {
    case Options::Action::Help:
        return print(kUsage);
    case Options::Action::Version:
        return print(versionText(kProgram));
    case Options::Action::UsageError:
        std::cerr << kProgram << ": " << options.error << '\n'
                  << messages::usageHint(kProgram) << '\n';
        return 2;
    case Options::Action::Convert:
        break;
    }

    // The names that stand for the standard streams are only used in messages from here on.
    std::string input = options.input;
    std::string output = options.output;
    if (output == kStandardStream) {
        options.conversion.outputDescriptor = kStandardOutputDescriptor;
        options.settings.toStandardOutput = true;
        output = messages::kStandardOutput;
    }
    options.settings.outputName = output;
    ConsoleEvents events(std::cerr, options.settings);
    int savedInput = -1;
    if (input == kStandardStream) {
        input = messages::kStandardInput;
        Reason why;
        savedInput = saveStandardInput(why, [&](const SpoolNotice& notice) {
            // Said at once, and its size only when asked for: a large input takes as much memory.
            const std::string program = std::string(kProgram) + ": ";
            if (notice.size < 0)
                events.say(program + messages::heldInMemory(notice.folder, notice.error));
            else if (options.settings.verbose)
                events.say(program +
                           messages::heldInMemory(static_cast<unsigned long long>(notice.size)));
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
        // The status of a program that SIGPIPE ended, as the shell gives it, on both systems.
        if (events.readerGone())
            return 128 + 13;
        if (events.keptPartial())
            events.say(std::string(kProgram) + ": " + messages::keptPartial(output));
        events.say(messages::kAborted);
        return 1;
    }
    if (options.settings.verbose)
        events.say(messages::kSucceeded);
    return 0;
}

} // namespace

// Memory may run out at any step, from the first: the arguments, the options and the conversion
// all end in the same message, never in std::terminate.
int main(int argc, char** argv) {
    if (!quillmere::prepareProcess())
        return outOfMemory();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}
