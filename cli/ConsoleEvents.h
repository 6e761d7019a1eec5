// What a conversion tells, on a terminal: messages and the reason lines go to a stream (stderr),
// and the damaged-file question is answered from the command line, never from stdin.
#pragma once

#include <ostream>
#include <quillmere/Conversion.h>
#include <string>

namespace quillmere {

inline constexpr std::string_view kProgram = "quillmere-convert";

class ConsoleEvents : public ConversionEvents {
public:
    struct Settings {
        bool keepPartial = false; // answer No to "Delete new index file created?"
        bool verbose = false;     // echo every status caption
        // The output as the messages name it ("standard output" for -).
        std::string outputName;
        // The output is standard output given as -: a reader there that stops reading early,
        // as `head` does, ends the conversion without a word, as it ends cat.
        bool toStandardOutput = false;
    };

    ConsoleEvents(std::ostream& out, Settings settings) : m_out(out), m_settings(settings) {}

    // The message, then the line naming the file and the reason, if there is one.
    void failed(Failure failure, std::string_view file, const Reason& reason) override;
    // The question and the answer the command line gave, then the reason line.
    bool keepPartial(std::string_view file, unsigned long long records, const Reason& reason,
                     bool deletable) override;
    void progress(const Progress& progress) override;
    void notRemoved(std::string_view file, const Reason& reason) override;
    void strayRemoved(std::string_view file) override;

    // A line of the program's own, such as the final result.
    void say(std::string_view line);
    // Whether the records of a damaged input were kept in a file of that name.
    bool keptPartial() const { return m_kept; }
    // Whether the conversion ended because the reader of standard output had gone; nothing was
    // said of it.
    bool readerGone() const { return m_readerGone; }

private:
    // A message of the window's, whose carriage returns start new lines here.
    void message(std::string_view text);
    // The reason and the remedy, each on a line of its own, where there are any.
    void explain(Failure failure, std::string_view file, const Reason& reason);

    std::ostream& m_out;
    Settings m_settings;
    bool m_kept = false;
    bool m_readerGone = false;
};

} // namespace quillmere
