#include "Trasforma.h"

#include "ByteWords.h"
#include "CodePage.h"
#include "ConversionWindow.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "TextFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quillmere {

namespace {

constexpr int kInput = 1;
constexpr int kOutput = 2;

constexpr std::size_t kProbeLength = 85;
constexpr std::string_view kDirectoryMarker = "Directory: ftp/pub/pc/win";
// The directory name starts at the "w" of "win", right after "Directory: ftp/pub/pc/".
constexpr std::size_t kDirectoryNameOffset = 22;
constexpr std::string_view kLast100Marker = "WinSite (tm) Last 100 Uploads";
// The marker position is kept in one byte; a marker starting further right does not count.
constexpr std::size_t kLast100MaxPosition = 255;
constexpr std::string_view kAreaMarker = "Last 100 Uploads for pub/pc/";

constexpr std::size_t kDirectoryWidth = 28;
constexpr std::size_t kFileNameWidth = 19;
constexpr std::size_t kPathFieldWidth = 48;

// Enough spaces for any pad; a pad is a view into it.
constexpr std::string_view kSpaces = "                            ";
static_assert(kSpaces.size() >= kDirectoryWidth && kSpaces.size() >= kFileNameWidth);

bool isHeaderLine(std::string_view line) {
    return line.empty() || line.front() == '*';
}
bool beginsWithStar(std::string_view line) {
    return !line.empty() && line.front() == '*';
}

// Position from 1 of the first occurrence, 0 when absent.
std::size_t position(std::string_view line, std::string_view marker) {
    std::size_t found = line.find(marker);
    return found == std::string_view::npos ? 0 : found + 1;
}

// Columns `first`..`first + count - 1` (from 1); what the line holds of them.
std::string_view columns(std::string_view line, std::size_t first,
                         std::size_t count = std::string_view::npos) {
    return first > line.size() ? std::string_view{} : line.substr(first - 1, count);
}

// Trimming looks at eight bytes at a time: how many spaces a field has varies from line to line,
// and a loop over single bytes pays for a mispredicted branch at almost every field. Forced
// inline into the record writers, like the copies: as calls they cost more than the work.

using words::bytesAfterLast;
using words::bytesBeforeFirst;
using words::load32;
using words::load64;

// The top bit of every byte of `word` that is not a space.
std::uint64_t nonSpaces(std::uint64_t word) {
    return words::bytesOtherThan(word, ' ');
}

[[gnu::always_inline]] inline std::string_view trimLeft(std::string_view s) {
    for (; s.size() >= 8; s.remove_prefix(8)) {
        if (const std::uint64_t found = nonSpaces(load64(s.data())))
            return s.substr(bytesBeforeFirst(found));
    }
    if (s.size() >= 4) {
        // Two overlapping halves; the bytes beyond the field are 0, which is not a space.
        const std::uint64_t head = load32(s.data());
        const std::uint64_t tail = load32(s.data() + s.size() - 4);
        const unsigned shift = 8 * static_cast<unsigned>(s.size() - 4);
        const std::uint64_t word = std::endian::native == std::endian::little
                                       ? head | tail << shift
                                       : head << 32 | tail << (32 - shift);
        const std::uint64_t found = nonSpaces(word);
        return found ? s.substr(bytesBeforeFirst(found)) : std::string_view{};
    }
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

[[gnu::always_inline]] inline std::string_view trimRight(std::string_view s) {
    for (; s.size() >= 8; s.remove_suffix(8)) {
        if (const std::uint64_t found = nonSpaces(load64(s.data() + s.size() - 8)))
            return s.substr(0, s.size() - bytesAfterLast(found));
    }
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

[[gnu::always_inline]] inline std::string_view trim(std::string_view s) {
    return trimRight(trimLeft(s));
}

// Spaces that fill `text` to `width` columns; none when it is already that wide or wider.
std::string_view pad(std::string_view text, std::size_t width) {
    return kSpaces.substr(0, width - std::min(width, text.size()));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int twoDigits(std::string_view s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// How a record writer stopped.
enum class Stop {
    EndOfBlock, // a line beginning with "*", or the input used up
    WriteFailed,
};

// How the conversion of the body of an index ended.
enum class Outcome {
    Converted,
    Damaged, // a block without a directory
    WriteFailed,
};

// One call of Trasforma. Whatever way it ends, the object's end closes both files, puts the
// default pointer back and removes a new file that was never published.
class Conversione {
public:
    Conversione(ConversionWindow& window, const std::string& nuovo_indice,
                const ConversionOptions& options)
        : m_window(window), m_nuovo_indice(nuovo_indice), m_options(options) {
        m_files.acceptLineFeedEnds(options.lineFeedEnds);
        m_files.writeUtf8(options.utf8);
    }
    ~Conversione();
    Conversione(const Conversione&) = delete;
    Conversione& operator=(const Conversione&) = delete;

    bool run(const std::string& indice_orig);
    // The input could not be converted to its end, for `reason`, and what was written may be
    // incomplete: the user decides whether the new file is deleted or kept.
    bool damaged(std::string_view reason);

private:
    // Asked before every entry. Every few thousand entries the window also hears that the
    // conversion goes on, so that a caption it put off is not left unpainted through a long block.
    bool recordsRemain(InputFile& in) {
        if (--m_entriesUntilBeat == 0) [[unlikely]] {
            m_entriesUntilBeat = kEntriesPerBeat;
            m_window.stillConverting();
        }
        return !beginsWithStar(m_current) && !in.atEnd();
    }
    Outcome convertDirectoryIndex();
    Outcome convertLast100();

    Stop ScriviLarghFissa(std::string_view directoryName);
    Stop ScriviCommaDel(std::string_view directoryName);
    Stop ScriviLast100(std::string_view areaPrefix);

    int openInput(const std::string& indice_orig);
    int openOutput();
    int publishOutput();
    std::string notDosReason(const std::string& probe, int probeError);
    std::string_view date(std::string_view field);

    int closeFiles();
    void restorePointer();
    bool successfulEnd();
    bool writeFailed();
    void removeOutput();

    ConversionWindow& m_window;
    const std::string& m_nuovo_indice;
    const ConversionOptions& m_options;
    TextFiles m_files;
    bool m_waitCursor = false;
    // About a third of a millisecond of converting between beats.
    static constexpr int kEntriesPerBeat = 4096;
    int m_entriesUntilBeat = kEntriesPerBeat;
    std::string m_indice_orig;
    IsoDate m_dateStorage;
    // Views into the read buffer: a line is never copied on its way to the output.
    std::string_view m_current;
    std::string_view m_description;
    std::string m_directoryName;
};

int Conversione::openInput(const std::string& indice_orig) {
    return m_options.inputDescriptor >= 0
               ? m_files.adoptForReading(m_options.inputDescriptor, kInput)
               : m_files.openForReading(indice_orig, kInput);
}

int Conversione::openOutput() {
    return m_options.outputDescriptor >= 0
               ? m_files.adoptForWriting(m_options.outputDescriptor, kOutput)
               : m_files.openForWriting(m_nuovo_indice, kOutput);
}

std::string Conversione::notDosReason(const std::string& probe, int probeError) {
    if (probeError == err::kDeviceIo)
        return m_files.reason();
    if (probe.empty())
        return "an empty file";
    if (probe.find('\n') != std::string::npos)
        return std::string(text::kUnixLineEnds);
    if (probe.size() < kProbeLength)
        return "no line end in its " + std::to_string(probe.size()) + " characters";
    return "no line end in its first " + std::to_string(kProbeLength) + " characters";
}

Conversione::~Conversione() {
    m_files.closeAll();
    try {
        restorePointer();
    } catch (...) {
        // Nothing may leave the conversion, not even from the window.
    }
}

bool Conversione::run(const std::string& indice_orig) {
    m_indice_orig = indice_orig;
    if (openInput(indice_orig) != err::kOk) {
        m_window.explainFailure(m_indice_orig, m_files.reason());
        m_window.messageBox(text::kInputNotFound, style::kCritical, text::kErrorTitle);
        return false;
    }

    // A DOS text file shows a carriage return early; one whose lines end in a line feed alone
    // would read as a single enormous line, unless such line ends were asked for. A shorter
    // file is probed whole.
    std::string probe;
    const int probeError = m_files.readAtMost(kInput, kProbeLength, probe);
    const bool lineEnd = probe.find('\r') != std::string::npos ||
                         (m_options.lineFeedEnds && probe.find('\n') != std::string::npos);
    if (!lineEnd) {
        m_window.explainFailure(m_indice_orig, notDosReason(probe, probeError));
        m_window.messageBox(text::kNotDos, style::kCritical, text::kErrorTitle);
        return false;
    }

    if (openOutput() != err::kOk) {
        m_window.explainFailure(m_nuovo_indice, m_files.reason());
        m_window.messageBox(text::kOutputNotCorrect, style::kCritical, text::kErrorTitle);
        return false;
    }

    m_window.setMousePointer(pointer::kWait);
    m_waitCursor = true;

    // Recognition: the first header line holding either marker decides the kind of index.
    // A line is examined only while more input follows it.
    m_files.rewind(kInput);
    m_current = {}; // a line read before a rewind may be gone from the buffer
    m_files.readLine(kInput, m_current);
    std::size_t directoryPosition = 0;
    std::size_t last100Position = 0;
    while (isHeaderLine(m_current) && !m_files.atEnd(kInput) && directoryPosition == 0 &&
           last100Position == 0) {
        directoryPosition = position(m_current, kDirectoryMarker);
        if (std::size_t p = position(m_current, kLast100Marker); p <= kLast100MaxPosition)
            last100Position = p;
        m_files.readLine(kInput, m_current);
    }

    if (m_files.readFailed(kInput))
        return damaged(m_files.reason());
    if (directoryPosition == 0 && last100Position == 0) {
        closeFiles();
        restorePointer();
        m_window.explainFailure(m_indice_orig,
                                "no directory or Last100 Uploads marker in its header lines");
        m_window.messageBox(text::kNotAnIndex, style::kCritical, text::kErrorTitle);
        removeOutput();
        return false;
    }

    // Written only once the input is known to be an index, so that a refused input leaves
    // nothing in a stream that cannot be taken back.
    if (m_options.header && !m_window.larghFissa() &&
        m_files.writeRecord(kOutput, {"Directory", "File", "Date", "Size", "Description"}) !=
            err::kOk)
        return writeFailed();

    m_files.rewind(kInput);
    m_current = {};
    m_files.readLine(kInput, m_current);

    const Outcome outcome = last100Position > 0 ? convertLast100() : convertDirectoryIndex();
    switch (outcome) {
    case Outcome::Converted:
        // A read error also ends the writers, but the rest of the index was never converted.
        return m_files.readFailed(kInput) ? damaged(m_files.reason()) : successfulEnd();
    case Outcome::Damaged:
        return damaged("a block of entries without a directory marker line");
    case Outcome::WriteFailed:
        return writeFailed();
    }
    return false;
}

Outcome Conversione::convertDirectoryIndex() {
    while (!m_files.atEnd(kInput)) {
        // Block header: the last directory marker line in it names the block.
        m_directoryName.clear();
        while (isHeaderLine(m_current) && !m_files.atEnd(kInput)) {
            if (std::size_t p = position(m_current, kDirectoryMarker); p > 0)
                m_directoryName = m_current.substr(p - 1 + kDirectoryNameOffset);
            m_files.readLine(kInput, m_current);
        }

        if (m_directoryName.empty() && !m_files.atEnd(kInput))
            return Outcome::Damaged; // entries with no directory to file them under

        if (!m_directoryName.empty()) {
            std::string caption{text::kConvertingDirectory};
            caption += m_directoryName;
            caption += "...";
            m_window.setStatusCaption(caption);
        }
        m_window.repaintStatus();

        const Stop stop = m_window.larghFissa() && !m_files.atEnd(kInput)
                              ? ScriviLarghFissa(m_directoryName)
                              : ScriviCommaDel(m_directoryName);
        if (stop == Stop::WriteFailed)
            return Outcome::WriteFailed;
    }
    return Outcome::Converted;
}

Outcome Conversione::convertLast100() {
    m_window.setStatusCaption(text::kConvertingLast100);
    m_window.repaintStatus();

    // The area named in the header; the last area marker line wins.
    std::string areaPrefix;
    while (isHeaderLine(m_current) && !m_files.atEnd(kInput)) {
        if (std::size_t p = position(m_current, kAreaMarker); p > 0) {
            areaPrefix = trim(columns(m_current, p + kAreaMarker.size()));
            areaPrefix += '/';
        }
        m_files.readLine(kInput, m_current);
    }
    return ScriviLast100(areaPrefix) == Stop::WriteFailed ? Outcome::WriteFailed
                                                          : Outcome::Converted;
}

// Each writer reads entries (an entry line in the current line, its description line after
// it) until a line beginning with "*" or the end of the input. An entry line that is the last
// line of the input has no description and is not written. The current line is left holding
// the line the writer stopped at.

Stop Conversione::ScriviLarghFissa(std::string_view directoryName) {
    std::string directoryColumns{directoryName};
    directoryColumns += pad(directoryName, kDirectoryWidth);
    InputFile& in = m_files.input(kInput);
    OutputFile& out = m_files.output(kOutput);
    while (recordsRemain(in)) {
        if (in.readLine(m_description) != err::kOk)
            break;
        if (out.writeLine({directoryColumns, m_current, m_description}) != err::kOk)
            return Stop::WriteFailed;
        if (in.readLine(m_current) != err::kOk)
            break;
    }
    return Stop::EndOfBlock;
}

Stop Conversione::ScriviCommaDel(std::string_view directoryName) {
    const std::string directoryField = TextFiles::recordLead({directoryName});
    InputFile& in = m_files.input(kInput);
    OutputFile& out = m_files.output(kOutput);
    while (recordsRemain(in)) {
        if (in.readLine(m_description) != err::kOk)
            break;
        if (out.writeRecord(directoryField,
                            {trimRight(columns(m_current, 1, 12)), date(columns(m_current, 20, 8)),
                             trim(columns(m_current, 31, 6)), trim(m_description)}) != err::kOk)
            return Stop::WriteFailed;
        if (in.readLine(m_current) != err::kOk)
            break;
    }
    return Stop::EndOfBlock;
}

Stop Conversione::ScriviLast100(std::string_view areaPrefix) {
    std::string directoryPath;
    InputFile& in = m_files.input(kInput);
    OutputFile& out = m_files.output(kOutput);
    while (recordsRemain(in)) {
        if (in.readLine(m_description) != err::kOk)
            break;

        // Split the path at its last "/". A path without one files the entry under the area
        // alone, with the whole path as its file name, rather than losing it.
        const std::string_view path = trimRight(columns(m_current, 1, kPathFieldWidth));
        const std::size_t slash = path.rfind('/');
        const std::size_t split = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view fileName = path.substr(split);
        directoryPath.assign(areaPrefix);
        directoryPath += path.substr(0, split);

        const int written =
            m_window.larghFissa()
                ? out.writeLine({directoryPath, pad(directoryPath, kDirectoryWidth), fileName,
                                 pad(fileName, kFileNameWidth),
                                 columns(m_current, kPathFieldWidth + 1), m_description})
                : out.writeRecord({}, {directoryPath, fileName,
                                       date(columns(m_current, kPathFieldWidth + 1, 8)),
                                       trim(columns(m_current, 60)), trim(m_description)});
        if (written != err::kOk)
            return Stop::WriteFailed;
        if (in.readLine(m_current) != err::kOk)
            break;
    }
    return Stop::EndOfBlock;
}

std::string_view Conversione::date(std::string_view field) {
    return m_options.isoDates ? isoDate(field, m_dateStorage) : field;
}

// Both files closed; the result is the output's close, where its last records are written.
int Conversione::closeFiles() {
    m_files.close(kInput);
    const int closed = m_files.close(kOutput);
    return closed == err::kBadFileNumber ? err::kOk : closed; // never opened: nothing lost
}

void Conversione::restorePointer() {
    if (!m_waitCursor)
        return;
    m_waitCursor = false;
    m_window.setMousePointer(pointer::kDefault);
}

void Conversione::removeOutput() {
    std::string reason;
    if (m_files.removeOutput(reason) != err::kOk && !reason.empty())
        m_window.outputNotRemoved(m_nuovo_indice, reason);
}

bool Conversione::successfulEnd() {
    // The last records are still buffered: a close that fails lost them.
    if (closeFiles() != err::kOk || publishOutput() != err::kOk)
        return writeFailed();
    restorePointer();
    return true;
}

bool Conversione::damaged(std::string_view reason) {
    const std::string why(reason); // the closes below may set a reason of their own
    // A failed close would lose records silently, so that is reported instead of the question.
    if (closeFiles() != err::kOk)
        return writeFailed();
    restorePointer();
    m_window.explainFailure(m_indice_orig, why);
    if (m_window.messageBox(text::kCorrupted, style::kYesNoCritical, text::kErrorTitle) ==
        answer::kYes)
        removeOutput();
    else if (publishOutput() != err::kOk)
        return writeFailed();
    return false;
}

bool Conversione::writeFailed() {
    const std::string why = m_files.reason();
    closeFiles();
    restorePointer();
    m_window.explainFailure(m_nuovo_indice, why);
    m_window.messageBox(text::kWriteError, style::kCritical, text::kErrorTitle);
    removeOutput();
    return false;
}

// Standard output has no file to publish: what was written there stands.
int Conversione::publishOutput() {
    return m_options.outputDescriptor >= 0 ? err::kOk : m_files.publishOutput();
}

} // namespace

bool Trasforma(ConversionWindow& window, const std::string& indice_orig,
               const std::string& nuovo_indice, const ConversionOptions& options) {
    Conversione conversione(window, nuovo_indice, options);
    try {
        return conversione.run(indice_orig);
    } catch (...) {
        // Memory ran out, most likely on a line too long to hold (a Unix text body after a DOS
        // header): the input could not be converted, as with a damaged one.
    }
    try {
        return conversione.damaged(std::strerror(ENOMEM));
    } catch (...) {
        return false;
    }
}

std::string_view isoDate(std::string_view field, IsoDate& storage) {
    static constexpr std::size_t kDigits[] = {0, 1, 3, 4, 6, 7};
    if (field.size() != 8 || field[2] != '/' || field[5] != '/' ||
        !std::all_of(std::begin(kDigits), std::end(kDigits),
                     [&](std::size_t i) { return isDigit(field[i]); }))
        return field;
    const int month = twoDigits(field, 0);
    const int day = twoDigits(field, 3);
    const int yy = twoDigits(field, 6);
    const int year = yy >= 70 ? 1900 + yy : 2000 + yy;
    static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return field;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (day > kDaysIn[month - 1] + (month == 2 && leap ? 1 : 0))
        return field;
    // The century, then the date's own digits: no number is formatted.
    const char* century = year < 2000 ? "19" : "20";
    storage = {century[0], century[1], field[6], field[7], '-',
               field[0],   field[1],   '-',      field[3], field[4]};
    return {storage.data(), storage.size()};
}

} // namespace quillmere
