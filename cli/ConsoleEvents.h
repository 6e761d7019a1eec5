// The conversion's window operations for a terminal: messages and captions go to a stream
// (stderr), the damaged-file question is answered from the command line, never from stdin.
#pragma once

#include "ConversionWindow.h"

#include <ostream>
#include <string>

namespace quillmere {

inline constexpr std::string_view kProgram = "quillmere-convert";

class ConsoleWindow : public ConversionWindow {
public:
    struct Settings {
        bool fixedWidth = true;
        bool keepPartial = false; // answer No to "Delete new index file created?"
        bool verbose = false;     // echo every status caption
        // Where the records go when that is a stream or a device (standard output, a FIFO,
        // /dev/null...): nothing written there can be deleted. Empty for a file.
        std::string recordsGoTo;
    };

    ConsoleWindow(std::ostream& out, Settings settings) : m_out(out), m_settings(settings) {}

    // The message, then the line naming the file and the reason, if one was given for it.
    int messageBox(std::string_view prompt, int style, std::string_view title) override;
    void setStatusCaption(std::string_view caption) override;
    void repaintStatus() override {}
    void setMousePointer(int) override {}
    bool fixedWidthSelected() override { return m_settings.fixedWidth; }
    void outputNotRemoved(std::string_view name, std::string_view reason) override;
    void explainFailure(std::string_view file, std::string_view reason) override;

    // A line of the program's own, such as the final result.
    void say(std::string_view line);

private:
    std::ostream& m_out;
    Settings m_settings;
    std::string m_explanation; // for the next message
};

} // namespace quillmere
