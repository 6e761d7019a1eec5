#include "ConsoleEvents.h"

#include <quillmere/Messages.h>

namespace quillmere {

void ConsoleEvents::message(std::string_view text) {
    // A carriage return starts a new line in a message box; on a terminal it would overwrite.
    for (char c : text)
        m_out << (c == '\r' ? '\n' : c);
}

void ConsoleEvents::explain(std::string_view file, const Reason& reason) {
    const std::string words = messages::reason(reason, file);
    if (words.empty())
        return;
    m_out << kProgram << ": " << file << ": " << words;
    // The way out that only the command line has.
    if (reason.kind == Reason::Kind::Pipe)
        m_out << "; give - to read standard input";
    m_out << '\n';
}

void ConsoleEvents::failed(Failure failure, std::string_view file, const Reason& reason) {
    m_kept = false; // keeping failed, if it was asked for
    message(messages::headline(failure));
    m_out << '\n';
    explain(file, reason);
    m_out << std::flush;
}

bool ConsoleEvents::keepPartial(std::string_view file, unsigned long long, const Reason& reason,
                                bool deletable) {
    message(messages::kDamagedQuestion);
    bool keep = m_settings.keepPartial;
    // Nothing written to a stream or a device can be taken back: the answer says so.
    if (!deletable) {
        keep = true;
        m_out << " No: the records went to " << m_settings.outputName << "; nothing was deleted";
    } else {
        m_out << (keep ? " No" : " Yes");
        m_kept = keep;
    }
    m_out << '\n';
    explain(file, reason);
    m_out << std::flush;
    return keep;
}

void ConsoleEvents::progress(const Progress& progress) {
    if (m_settings.verbose && progress.blockBegins)
        say(messages::caption(progress));
}

void ConsoleEvents::notRemoved(std::string_view file, const Reason& reason) {
    // The answer printed before it said the file goes; a script must not believe that.
    m_out << kProgram << ": could not delete " << file << ": " << messages::reason(reason, file)
          << '\n'
          << std::flush;
}

void ConsoleEvents::strayRemoved(std::string_view file) {
    m_out << kProgram << ": removed " << file
          << ", a new index file that an interrupted run left behind\n"
          << std::flush;
}

void ConsoleEvents::say(std::string_view line) {
    m_out << line << '\n' << std::flush;
}

} // namespace quillmere
