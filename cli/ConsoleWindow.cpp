#include "ConsoleWindow.h"

#include "TextFiles.h"
#include "Trasforma.h"

namespace quillmere {

int ConsoleWindow::messageBox(std::string_view prompt, int style, std::string_view) {
    // A carriage return starts a new line in a message box; on a terminal it would overwrite.
    for (char c : prompt)
        out_ << (c == '\r' ? '\n' : c);
    int result = answer::kOk;
    if (style == style::kYesNoCritical) {
        if (settings_.outputIsStream) {
            result = answer::kNo;
            out_ << " No: the records went to standard output; nothing was deleted";
        } else {
            result = settings_.keepPartial ? answer::kNo : answer::kYes;
            out_ << (result == answer::kYes ? " Yes" : " No");
        }
    }
    out_ << '\n';
    if (!explanation_.empty()) {
        out_ << explanation_ << '\n';
        explanation_.clear();
    }
    out_ << std::flush;
    return result;
}

void ConsoleWindow::explainFailure(std::string_view file, std::string_view reason) {
    explanation_.assign(kProgram);
    explanation_ += ": ";
    explanation_ += file;
    explanation_ += ": ";
    explanation_ += reason;
    if (reason == text::kUnixLineEnds)
        explanation_ += " (Unix line ends): try --lf";
    else if (reason == reason::kPipe)
        explanation_ += ": give - to read standard input";
}

void ConsoleWindow::setStatusCaption(std::string_view caption) {
    if (settings_.verbose)
        say(caption);
}

void ConsoleWindow::outputNotRemoved(std::string_view name, std::string_view reason) {
    // The answer printed before it said the file goes; a script must not believe that.
    out_ << "quillmere-convert: could not delete " << name << ": " << reason << '\n' << std::flush;
}

void ConsoleWindow::say(std::string_view line) {
    out_ << line << '\n' << std::flush;
}

} // namespace quillmere
