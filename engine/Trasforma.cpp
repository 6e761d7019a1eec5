#include "Trasforma.h"

#include "ByteWords.h"
#include "CodePage.h"
#include "ConversionWindow.h"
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
// and a loop over single bytes pays for a mispredicted branch at almost every field.

using words::bytesAfterLast;
using words::bytesBeforeFirst;
using words::load32;
using words::load64;

// The top bit of every byte of `word` that is not a space.
std::uint64_t nonSpaces(std::uint64_t word) {
    return words::bytesOtherThan(word, ' ');
}

std::string_view trimLeft(std::string_view s) {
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

std::string_view trimRight(std::string_view s) {
    for (; s.size() >= 8; s.remove_suffix(8)) {
        if (const std::uint64_t found = nonSpaces(load64(s.data() + s.size() - 8)))
            return s.substr(0, s.size() - bytesAfterLast(found));
    }
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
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
        : window_(window), nuovo_indice_(nuovo_indice), options_(options) {
        files_.acceptLineFeedEnds(options.lineFeedEnds);
        files_.writeUtf8(options.utf8);
    }
    ~Conversione();
    Conversione(const Conversione&) = delete;
    Conversione& operator=(const Conversione&) = delete;

    bool run(const std::string& indice_orig);
    // The input could not be converted to its end, for `reason`, and what was written may be
    // incomplete: the user decides whether the new file is deleted or kept.
    bool damaged(std::string_view reason);

private:
    bool recordsRemain() { return !beginsWithStar(current_) && !files_.atEnd(kInput); }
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

    ConversionWindow& window_;
    const std::string& nuovo_indice_;
    const ConversionOptions& options_;
    TextFiles files_;
    bool waitCursor_ = false;
    std::string indice_orig_;
    IsoDate dateStorage_;
    // Views into the read buffer: a line is never copied on its way to the output.
    std::string_view current_;
    std::string_view description_;
    std::string directoryName_;
};

int Conversione::openInput(const std::string& indice_orig) {
    return options_.inputDescriptor >= 0 ? files_.adoptForReading(options_.inputDescriptor, kInput)
                                         : files_.openForReading(indice_orig, kInput);
}

int Conversione::openOutput() {
    return options_.outputDescriptor >= 0
               ? files_.adoptForWriting(options_.outputDescriptor, kOutput)
               : files_.openForWriting(nuovo_indice_, kOutput);
}

std::string Conversione::notDosReason(const std::string& probe, int probeError) {
    if (probeError == err::kDeviceIo)
        return files_.reason();
    if (probe.empty())
        return "an empty file";
    if (probe.find('\n') != std::string::npos)
        return std::string(text::kUnixLineEnds);
    if (probe.size() < kProbeLength)
        return "no line end in its " + std::to_string(probe.size()) + " characters";
    return "no line end in its first " + std::to_string(kProbeLength) + " characters";
}

Conversione::~Conversione() {
    files_.closeAll();
    try {
        restorePointer();
    } catch (...) {
        // Nothing may leave the conversion, not even from the window.
    }
}

bool Conversione::run(const std::string& indice_orig) {
    indice_orig_ = indice_orig;
    if (openInput(indice_orig) != err::kOk) {
        window_.explainFailure(indice_orig_, files_.reason());
        window_.messageBox(text::kInputNotFound, style::kCritical, text::kErrorTitle);
        return false;
    }

    // A DOS text file shows a carriage return early; one whose lines end in a line feed alone
    // would read as a single enormous line, unless such line ends were asked for. A shorter
    // file is probed whole.
    std::string probe;
    const int probeError = files_.readAtMost(kInput, kProbeLength, probe);
    const bool lineEnd = probe.find('\r') != std::string::npos ||
                         (options_.lineFeedEnds && probe.find('\n') != std::string::npos);
    if (!lineEnd) {
        window_.explainFailure(indice_orig_, notDosReason(probe, probeError));
        window_.messageBox(text::kNotDos, style::kCritical, text::kErrorTitle);
        return false;
    }

    if (openOutput() != err::kOk) {
        window_.explainFailure(nuovo_indice_, files_.reason());
        window_.messageBox(text::kOutputNotCorrect, style::kCritical, text::kErrorTitle);
        return false;
    }

    window_.setMousePointer(pointer::kWait);
    waitCursor_ = true;

    // Recognition: the first header line holding either marker decides the kind of index.
    // A line is examined only while more input follows it.
    files_.rewind(kInput);
    current_ = {}; // a line read before a rewind may be gone from the buffer
    files_.readLine(kInput, current_);
    std::size_t directoryPosition = 0;
    std::size_t last100Position = 0;
    while (isHeaderLine(current_) && !files_.atEnd(kInput) && directoryPosition == 0 &&
           last100Position == 0) {
        directoryPosition = position(current_, kDirectoryMarker);
        if (std::size_t p = position(current_, kLast100Marker); p <= kLast100MaxPosition)
            last100Position = p;
        files_.readLine(kInput, current_);
    }

    if (files_.readFailed(kInput))
        return damaged(files_.reason());
    if (directoryPosition == 0 && last100Position == 0) {
        closeFiles();
        restorePointer();
        window_.explainFailure(indice_orig_,
                               "no directory or Last100 Uploads marker in its header lines");
        window_.messageBox(text::kNotAnIndex, style::kCritical, text::kErrorTitle);
        removeOutput();
        return false;
    }

    // Written only once the input is known to be an index, so that a refused input leaves
    // nothing in a stream that cannot be taken back.
    if (options_.header && !window_.larghFissa() &&
        files_.writeRecord(kOutput, {"Directory", "File", "Date", "Size", "Description"}) !=
            err::kOk)
        return writeFailed();

    files_.rewind(kInput);
    current_ = {};
    files_.readLine(kInput, current_);

    const Outcome outcome = last100Position > 0 ? convertLast100() : convertDirectoryIndex();
    switch (outcome) {
    case Outcome::Converted:
        // A read error also ends the writers, but the rest of the index was never converted.
        return files_.readFailed(kInput) ? damaged(files_.reason()) : successfulEnd();
    case Outcome::Damaged:
        return damaged("a block of entries without a directory marker line");
    case Outcome::WriteFailed:
        return writeFailed();
    }
    return false;
}

Outcome Conversione::convertDirectoryIndex() {
    while (!files_.atEnd(kInput)) {
        // Block header: the last directory marker line in it names the block.
        directoryName_.clear();
        while (isHeaderLine(current_) && !files_.atEnd(kInput)) {
            if (std::size_t p = position(current_, kDirectoryMarker); p > 0)
                directoryName_ = current_.substr(p - 1 + kDirectoryNameOffset);
            files_.readLine(kInput, current_);
        }

        if (directoryName_.empty() && !files_.atEnd(kInput))
            return Outcome::Damaged; // entries with no directory to file them under

        if (!directoryName_.empty()) {
            std::string caption{text::kConvertingDirectory};
            caption += directoryName_;
            caption += "...";
            window_.setStatusCaption(caption);
        }
        window_.repaintStatus();

        const Stop stop = window_.larghFissa() && !files_.atEnd(kInput)
                              ? ScriviLarghFissa(directoryName_)
                              : ScriviCommaDel(directoryName_);
        if (stop == Stop::WriteFailed)
            return Outcome::WriteFailed;
    }
    return Outcome::Converted;
}

Outcome Conversione::convertLast100() {
    window_.setStatusCaption(text::kConvertingLast100);
    window_.repaintStatus();

    // The area named in the header; the last area marker line wins.
    std::string areaPrefix;
    while (isHeaderLine(current_) && !files_.atEnd(kInput)) {
        if (std::size_t p = position(current_, kAreaMarker); p > 0) {
            areaPrefix = trim(columns(current_, p + kAreaMarker.size()));
            areaPrefix += '/';
        }
        files_.readLine(kInput, current_);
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
    while (recordsRemain()) {
        if (files_.readLine(kInput, description_) != err::kOk)
            break;
        if (files_.writeLine(kOutput, {directoryColumns, current_, description_}) != err::kOk)
            return Stop::WriteFailed;
        if (files_.readLine(kInput, current_) != err::kOk)
            break;
    }
    return Stop::EndOfBlock;
}

Stop Conversione::ScriviCommaDel(std::string_view directoryName) {
    const std::string directoryField = TextFiles::recordLead({directoryName});
    while (recordsRemain()) {
        if (files_.readLine(kInput, description_) != err::kOk)
            break;
        if (files_.writeRecord(kOutput, directoryField,
                               {trimRight(columns(current_, 1, 12)), date(columns(current_, 20, 8)),
                                trim(columns(current_, 31, 6)), trim(description_)}) != err::kOk)
            return Stop::WriteFailed;
        if (files_.readLine(kInput, current_) != err::kOk)
            break;
    }
    return Stop::EndOfBlock;
}

Stop Conversione::ScriviLast100(std::string_view areaPrefix) {
    std::string directoryPath;
    while (recordsRemain()) {
        if (files_.readLine(kInput, description_) != err::kOk)
            break;

        // Split the path at its last "/". A path without one files the entry under the area
        // alone, with the whole path as its file name, rather than losing it.
        const std::string_view path = trimRight(columns(current_, 1, kPathFieldWidth));
        const std::size_t slash = path.rfind('/');
        const std::size_t split = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view fileName = path.substr(split);
        directoryPath.assign(areaPrefix);
        directoryPath += path.substr(0, split);

        const int written =
            window_.larghFissa()
                ? files_.writeLine(kOutput, {directoryPath, pad(directoryPath, kDirectoryWidth),
                                             fileName, pad(fileName, kFileNameWidth),
                                             columns(current_, kPathFieldWidth + 1), description_})
                : files_.writeRecord(kOutput, {directoryPath, fileName,
                                               date(columns(current_, kPathFieldWidth + 1, 8)),
                                               trim(columns(current_, 60)), trim(description_)});
        if (written != err::kOk)
            return Stop::WriteFailed;
        if (files_.readLine(kInput, current_) != err::kOk)
            break;
    }
    return Stop::EndOfBlock;
}

std::string_view Conversione::date(std::string_view field) {
    return options_.isoDates ? isoDate(field, dateStorage_) : field;
}

// Both files closed; the result is the output's close, where its last records are written.
int Conversione::closeFiles() {
    files_.close(kInput);
    const int closed = files_.close(kOutput);
    return closed == err::kBadFileNumber ? err::kOk : closed; // never opened: nothing lost
}

void Conversione::restorePointer() {
    if (!waitCursor_)
        return;
    waitCursor_ = false;
    window_.setMousePointer(pointer::kDefault);
}

void Conversione::removeOutput() {
    std::string reason;
    if (files_.removeOutput(reason) != err::kOk && !reason.empty())
        window_.outputNotRemoved(nuovo_indice_, reason);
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
    window_.explainFailure(indice_orig_, why);
    if (window_.messageBox(text::kCorrupted, style::kYesNoCritical, text::kErrorTitle) ==
        answer::kYes)
        removeOutput();
    else if (publishOutput() != err::kOk)
        return writeFailed();
    return false;
}

bool Conversione::writeFailed() {
    const std::string why = files_.reason();
    closeFiles();
    restorePointer();
    window_.explainFailure(nuovo_indice_, why);
    window_.messageBox(text::kWriteError, style::kCritical, text::kErrorTitle);
    removeOutput();
    return false;
}

// Standard output has no file to publish: what was written there stands.
int Conversione::publishOutput() {
    return options_.outputDescriptor >= 0 ? err::kOk : files_.publishOutput();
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
