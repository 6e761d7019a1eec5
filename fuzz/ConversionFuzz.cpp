// Arbitrary bytes as the input index, converted in both styles with both answers to the
// damaged-file question, once more in UTF-8, and once onto a full disk. Whatever the bytes, the
// conversion must end with its files closed and exactly one ending told, only one of its own, a new
// output only where the result says there is one (else the old one as it was, and no temporary file
// left), and no more output than the input's entries can give.
#include "FuzzSupport.h"
#include "text/CodePage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <quillmere/Conversion.h>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

using namespace quillmere;
using fuzz::ScratchDir;

// How a conversion ended, as its events told it: a failure, or the damaged-file question.
enum class Ending { Converted, Question, Failed };

// The program's side of one conversion, checking every event as it comes.
class CheckingEvents : public ConversionEvents {
public:
    explicit CheckingEvents(bool keep) : m_keep(keep) {}

    void started() override {
        FUZZ_CHECK(!m_started && !m_ended);
        m_started = true;
    }
    void progress(const Progress& progress) override {
        FUZZ_CHECK(m_started && !m_ended);
        FUZZ_CHECK(progress.bytesRead <= progress.bytesTotal);
        FUZZ_CHECK(progress.bytesRead >= m_bytesRead); // never backwards within one pass
        m_bytesRead = progress.bytesRead;
        if (progress.part == Progress::Part::Directory)
            FUZZ_CHECK(!progress.directory.empty());
    }
    bool keepPartial(std::string_view, unsigned long long records, const Reason&, bool) override {
        FUZZ_CHECK(m_started && !m_ended); // one ending only
        FUZZ_CHECK(records > 0);           // nothing to keep is never asked about
        m_ended = true;
        m_ending = Ending::Question;
        return m_keep;
    }
    void failed(Failure failure, std::string_view, const Reason&) override {
        FUZZ_CHECK(!m_ended);
        // Only a failure found before reading the index comes without the conversion started.
        FUZZ_CHECK(m_started || failure == Failure::InputNotFound ||
                   failure == Failure::NotDosText || failure == Failure::OutputNotCorrect);
        m_ended = true;
        m_ending = Ending::Failed;
        m_failure = failure;
    }
    void finished(unsigned long long) override {
        FUZZ_CHECK(m_started && !m_ended);
        m_ended = true;
        m_ending = Ending::Converted;
    }
    void cancelled() override { FUZZ_CHECK(false); }

    bool ended() const { return m_ended; }
    Ending ending() const { return m_ending; }
    Failure failure() const { return m_failure; }

private:
    bool m_keep;
    bool m_started = false;
    bool m_ended = false;
    unsigned long long m_bytesRead = 0;
    Ending m_ending = Ending::Converted;
    Failure m_failure = Failure::InputNotFound;
};

// What one conversion did: its result, how it ended (a failure, the question, or neither) and
// the output it left.
struct Outcome {
    bool result = false;
    Ending ending = Ending::Converted;
    Failure failure = Failure::InputNotFound;
    bool outputExists = false;
    std::string output;

    bool failedWith(Failure f) const { return ending == Ending::Failed && failure == f; }
    bool sameEnding(const Outcome& o) const {
        return ending == o.ending && (ending != Ending::Failed || failure == o.failure);
    }
};

Outcome convert(const std::string& input, const std::string& output, bool fixedWidth, bool keep,
                ConversionOptions options = {}) {
    options.style = fixedWidth ? OutputStyle::FixedWidth : OutputStyle::CommaDelimited;
    CheckingEvents events(keep);
    const int descriptors = fuzz::openDescriptors();
    Outcome o;
    o.result = convertIndex(events, input, output, options);
    FUZZ_CHECK(fuzz::openDescriptors() == descriptors);
    FUZZ_CHECK(events.ended());
    o.ending = events.ending();
    o.failure = events.failure();
    FUZZ_CHECK(o.result == (o.ending == Ending::Converted));
    o.outputExists = fuzz::readFile(output, o.output);
    return o;
}

// Every new file was published or removed: nothing but the input and the output is left.
bool noTemporaryFileLeft() {
    bool clean = true;
    if (DIR* d = ::opendir(ScratchDir::path().c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != ".." && name != "in.idx" && name != "out.idx")
                clean = false;
        }
        ::closedir(d);
    }
    return clean;
}

// What the line reader makes of the input: how many lines, and the longest.
struct Lines {
    std::size_t count = 0;
    std::size_t longest = 0;
};

Lines countLines(std::string_view bytes) {
    Lines lines;
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t cr = bytes.find('\r', position);
        std::size_t end = cr == std::string_view::npos ? bytes.size() : cr;
        lines.longest = std::max(lines.longest, end - position);
        ++lines.count;
        position = cr == std::string_view::npos ? bytes.size() : cr + 1;
        if (cr != std::string_view::npos && position < bytes.size() && bytes[position] == '\n')
            ++position;
    }
    return lines;
}

// Records in a finished output: every one ends in CR LF, and no field holds a carriage return,
// since a line never does.
std::size_t checkRecords(const Outcome& o, std::string_view input, const Lines& lines,
                         const std::array<bool, 256>& inInput) {
    const std::string& out = o.output;
    FUZZ_CHECK(out.empty() || out.ends_with("\r\n"));
    std::size_t records = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c == '\r') {
            FUZZ_CHECK(i + 1 < out.size() && out[i + 1] == '\n');
            ++records;
        }
        // Only the input's own bytes, and what the layout adds: pads, quotes, commas, the "/"
        // that ends an area prefix, and line ends.
        FUZZ_CHECK(inInput[c] || c == ' ' || c == '"' || c == ',' || c == '/' || c == '\r' ||
                   c == '\n');
    }
    // Each record takes an entry line and its description line, and at least one header line
    // with a marker comes before the first.
    if (records > 0)
        FUZZ_CHECK(2 * records + 1 <= lines.count);
    // A record holds at most: a directory name or area prefix (no longer than a line), pads of
    // 28 and 19 spaces, the entry and description lines with every quote doubled, five pairs of
    // quotes, four commas, a "/" and the line end. Entry and description bytes are counted
    // against the whole input, twice for doubled quotes.
    FUZZ_CHECK(out.size() <=
               records * (2 * lines.longest + 28 + 19 + 10 + 4 + 1 + 2) + 2 * input.size());
    return records;
}

// Every byte of `bytes` as its character of `page`.
std::string translated(std::string_view bytes, const CodePage& page) {
    std::string out;
    for (char c : bytes) {
        const CodePage::Character& character = page[static_cast<unsigned char>(c)];
        out.append(character.bytes, character.size);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string input = ScratchDir::file("in.idx");
    const std::string output = ScratchDir::file("out.idx");
    fuzz::writeFile(input, bytes);

    const Lines lines = countLines(bytes);
    std::array<bool, 256> inInput{};
    for (unsigned char c : bytes)
        inInput[c] = true;
    // A shorter input is probed whole.
    const bool dos =
        bytes.substr(0, std::min<std::size_t>(85, size)).find('\r') != std::string_view::npos;

    Outcome first;
    Outcome comma; // Comma Delimited, a damaged input's output kept
    bool commaKept = false;
    std::size_t firstRecords = 0;
    bool firstKept = false;
    bool haveFirst = false;
    for (bool fixedWidth : {true, false}) {
        for (bool keep : {false, true}) {
            // An output left from before is replaced whole, never appended to, or kept as it was.
            const bool stale = keep;
            const std::string staleBytes = "stale output";
            if (stale)
                fuzz::writeFile(output, staleBytes);
            else
                ::unlink(output.c_str());

            const Outcome o = convert(input, output, fixedWidth, keep);
            std::string after;
            FUZZ_CHECK(fuzz::readFile(input, after) && after == bytes); // the input never changes

            // Only the checks that arbitrary bytes in a regular file can fail.
            // A damaged input that gave no record has nothing to keep, so nothing is asked.
            FUZZ_CHECK(o.result || o.ending == Ending::Question ||
                       o.failedWith(Failure::NotDosText) || o.failedWith(Failure::NotAnIndex) ||
                       o.failedWith(Failure::Damaged));
            FUZZ_CHECK(o.failedWith(Failure::NotDosText) == !dos);
            if (o.failedWith(Failure::NotDosText)) {
                // Refused before the output was touched.
                FUZZ_CHECK(o.outputExists == stale);
                FUZZ_CHECK(!stale || o.output == staleBytes);
                continue;
            }
            const bool kept = o.result || (o.ending == Ending::Question && keep);
            // The new file replaces the old one whole, or the old one stays as it was.
            FUZZ_CHECK(o.outputExists == (kept || stale));
            if (!kept && stale)
                FUZZ_CHECK(o.output == staleBytes);
            FUZZ_CHECK(noTemporaryFileLeft());
            const std::size_t records = kept ? checkRecords(o, bytes, lines, inInput) : 0;
            if (!fixedWidth && keep) {
                comma = o;
                commaKept = kept;
            }

            // Style and answer change the layout and what is kept, never how far it got.
            if (!haveFirst) {
                first = o;
                firstRecords = records;
                firstKept = kept;
                haveFirst = true;
            } else {
                FUZZ_CHECK(o.result == first.result && o.sameEnding(first));
                if (kept && firstKept)
                    FUZZ_CHECK(records == firstRecords);
                if (fixedWidth && o.result)
                    FUZZ_CHECK(o.output == first.output);
            }
        }
    }

    // In UTF-8: the same outcome, and the same records with every byte as its character.
    if (dos) {
        static const std::shared_ptr<const CodePage> page = [] {
            std::string why;
            return CodePage::load("windows-1252", why);
        }();
        FUZZ_CHECK(page != nullptr);
        ConversionOptions options;
        options.utf8 = page;
        ::unlink(output.c_str());
        const Outcome o = convert(input, output, false, true, options);
        FUZZ_CHECK(o.result == comma.result && o.sameEnding(comma));
        FUZZ_CHECK(o.outputExists == commaKept);
        if (commaKept)
            FUZZ_CHECK(o.output == translated(comma.output, *page));
    }

    // Onto a full disk: success only when there was nothing to write; lost records are reported.
    const Outcome full = convert(input, "/dev/full", true, false);
    if (!dos) {
        FUZZ_CHECK(full.failedWith(Failure::NotDosText));
    } else if (first.result && !first.output.empty()) {
        FUZZ_CHECK(full.failedWith(Failure::WriteError));
    } else if (full.result) {
        FUZZ_CHECK(first.result && first.output.empty());
    } else {
        FUZZ_CHECK(full.sameEnding(first) || full.failedWith(Failure::WriteError));
    }
    struct stat st {};
    FUZZ_CHECK(::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode));
    return 0;
}
