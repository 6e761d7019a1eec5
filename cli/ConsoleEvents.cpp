#include "ConsoleWindow.h"

#include "Conversion.h"
#include "InputFile.h"

namespace quillmere {

int ConsoleWindow::messageBox(std::string_view prompt, int style, std::string_view) {
    // A carriage return starts a new line in a message box; on a terminal it would overwrite.
    for (char c : prompt)
        m_out << (c == '\r' ? '\n' : c);
    int result = answer::kOk;
    if (style == style::kYesNoCritical) {
        if (!m_settings.recordsGoTo.empty()) {
            result = answer::kNo;
            m_out << " No: the records went to " << m_settings.recordsGoTo
                  << "; nothing was deleted";
        } else {
            result = m_settings.keepPartial ? answer::kNo : answer::kYes;
            m_out << (result == answer::kYes ? " Yes" : " No");
        }
    }
    m_out << '\n';
    if (!m_explanation.empty()) {
        m_out << m_explanation << '\n';
        m_explanation.clear();
    }
    m_out << std::flush;
    return result;
}

void ConsoleWindow::explainFailure(std::string_view file, std::string_view reason) {
    m_explanation.assign(kProgram);
    m_explanation += ": ";
    m_explanation += file;
    m_explanation += ": ";
    m_explanation += reason;
    if (reason == text::kUnixLineEnds)
        m_explanation += " (Unix line ends): try --lf";
    else if (reason == reason::kPipe)
        m_explanation += ": give - to read standard input";
}

void ConsoleWindow::setStatusCaption(std::string_view caption) {
    if (m_settings.verbose)
        say(caption);
}

void ConsoleWindow::outputNotRemoved(std::string_view name, std::string_view reason) {
    // The answer printed before it said the file goes; a script must not believe that.
    m_out << kProgram << ": could not delete " << name << ": " << reason << '\n' << std::flush;
}

void ConsoleWindow::say(std::string_view line) {
    m_out << line << '\n' << std::flush;
}

} // namespace quillmere
