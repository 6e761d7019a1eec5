#include "ConsoleEvents.h"

#include <cerrno>
#include <quillmere/Messages.h>

namespace quillmere {

using messages::Program;

void ConsoleEvents::message(std::string_view text) {
    // A carriage return starts a new line in a message box; on a terminal it would overwrite.
    for (char c : text)
        m_out << (c == '\r' ? '\n' : c);
}

void ConsoleEvents::explain(Failure failure, std::string_view file, const Reason& reason) {
    const std::string words = messages::reason(reason, file);
    if (!words.empty())
        say(std::string(kProgram) + ": " + messages::aboutFile(file, words));
    const std::string remedy = messages::remedy(Program::Converter, failure, reason, file);
    if (!remedy.empty())
        say(std::string(kProgram) + ": " + remedy);
}

void ConsoleEvents::failed(Failure failure, std::string_view file, const Reason& reason) {
    m_kept = false; // keeping failed, if it was asked for
    // A pipe's reader that has all it wants is no failure to tell of (Windows' broken pipes come
    // as EPIPE too).
    if (m_settings.toStandardOutput && failure == Failure::WriteError &&
        reason.kind == Reason::Kind::System && reason.error == EPIPE) {
        m_readerGone = true;
        return;
    }
    message(messages::headline(failure));
    m_out << '\n';
    explain(failure, file, reason);
    m_out << std::flush;
}

bool ConsoleEvents::keepPartial(std::string_view file, unsigned long long, const Reason& reason,
                                bool deletable) {
    message(messages::kDamagedQuestion);
    bool keep = m_settings.keepPartial;
    // Nothing written to a stream or a device can be taken back: the answer says so.
    if (!deletable) {
        keep = true;
        m_out << ' ' << messages::kNo << ": " << messages::recordsStayIn(m_settings.outputName);
    } else {
        m_out << ' ' << (keep ? messages::kNo : messages::kYes);
        m_kept = keep;
    }
    m_out << '\n';
    explain(Failure::Damaged, file, reason);
    m_out << std::flush;
    return keep;
}

void ConsoleEvents::progress(const Progress& progress) {
    if (m_settings.verbose && progress.blockBegins)
        say(messages::caption(progress));
}

void ConsoleEvents::notRemoved(std::string_view file, const Reason& reason) {
    // The answer printed before it said the file goes; a script must not believe that.
    say(std::string(kProgram) + ": " + messages::notDeleted(file, reason));
}

void ConsoleEvents::strayRemoved(std::string_view file) {
    say(std::string(kProgram) + ": " + messages::leftBehindRemoved(file));
}

void ConsoleEvents::say(std::string_view line) {
    m_out << line << '\n' << std::flush;
}

} // namespace quillmere
