#include "Trasforma.h"

#include "ConversionWindow.h"
#include "TextFiles.h"

#include <algorithm>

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

std::string_view trimRight(std::string_view s) {
    std::size_t last = s.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

std::string_view trim(std::string_view s) {
    std::size_t first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : trimRight(s.substr(first));
}

// Spaces that fill `text` to `width` columns; none when it is already that wide or wider.
std::string_view pad(std::string_view text, std::size_t width) {
    return kSpaces.substr(0, width - std::min(width, text.size()));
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
    Conversione(ConversionWindow& window, const std::string& nuovo_indice)
        : window_(window), nuovo_indice_(nuovo_indice) {}
    ~Conversione();
    Conversione(const Conversione&) = delete;
    Conversione& operator=(const Conversione&) = delete;

    bool run(const std::string& indice_orig);
    // The input could not be converted to its end, and what was written may be incomplete:
    // the user decides whether the new file is deleted or kept.
    bool damaged();

private:
    bool recordsRemain() { return !beginsWithStar(current_) && !files_.atEnd(kInput); }
    Outcome convertDirectoryIndex();
    Outcome convertLast100();

    Stop ScriviLarghFissa(std::string_view directoryName);
    Stop ScriviCommaDel(std::string_view directoryName);
    Stop ScriviLast100(std::string_view areaPrefix);

    int closeFiles();
    void restorePointer();
    void removeOutput();
    bool successfulEnd();
    bool writeFailed();

    ConversionWindow& window_;
    const std::string& nuovo_indice_;
    TextFiles files_;
    bool waitCursor_ = false;
    std::string current_;
    std::string description_;
    std::string directoryName_;
};

Conversione::~Conversione() {
    files_.closeAll();
    try {
        restorePointer();
    } catch (...) {
        // Nothing may leave the conversion, not even from the window.
    }
}

bool Conversione::run(const std::string& indice_orig) {
    if (files_.openForReading(indice_orig, kInput) != err::kOk) {
        window_.messageBox(text::kInputNotFound, style::kCritical, text::kErrorTitle);
        return false;
    }

    // A DOS text file shows a carriage return early; one whose lines end in a line feed alone
    // would read as a single enormous line. A shorter file is probed whole.
    std::string probe;
    files_.readAtMost(kInput, kProbeLength, probe);
    if (probe.find('\r') == std::string::npos) {
        window_.messageBox(text::kNotDos, style::kCritical, text::kErrorTitle);
        return false;
    }

    if (files_.openForWriting(nuovo_indice_, kOutput) != err::kOk) {
        window_.messageBox(text::kOutputNotCorrect, style::kCritical, text::kErrorTitle);
        return false;
    }

    window_.setMousePointer(pointer::kWait);
    waitCursor_ = true;

    // Recognition: the first header line holding either marker decides the kind of index.
    // A line is examined only while more input follows it.
    files_.rewind(kInput);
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
        return damaged();
    if (directoryPosition == 0 && last100Position == 0) {
        closeFiles();
        restorePointer();
        window_.messageBox(text::kNotAnIndex, style::kCritical, text::kErrorTitle);
        removeOutput();
        return false;
    }

    files_.rewind(kInput);
    files_.readLine(kInput, current_);

    const Outcome outcome = last100Position > 0 ? convertLast100() : convertDirectoryIndex();
    switch (outcome) {
    case Outcome::Converted:
        // A read error also ends the writers, but the rest of the index was never converted.
        return files_.readFailed(kInput) ? damaged() : successfulEnd();
    case Outcome::Damaged:
        return damaged();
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
                directoryName_.assign(current_, p - 1 + kDirectoryNameOffset);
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
    const std::string_view padding = pad(directoryName, kDirectoryWidth);
    while (recordsRemain()) {
        if (files_.readLine(kInput, description_) != err::kOk)
            break;
        if (files_.writeLine(kOutput, {directoryName, padding, current_, description_}) != err::kOk)
            return Stop::WriteFailed;
        if (files_.readLine(kInput, current_) != err::kOk)
            break;
    }
    return Stop::EndOfBlock;
}

Stop Conversione::ScriviCommaDel(std::string_view directoryName) {
    while (recordsRemain()) {
        if (files_.readLine(kInput, description_) != err::kOk)
            break;
        if (files_.writeRecord(kOutput, {directoryName, trimRight(columns(current_, 1, 12)),
                                         columns(current_, 20, 8), trim(columns(current_, 31, 6)),
                                         trim(description_)}) != err::kOk)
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
                                               columns(current_, kPathFieldWidth + 1, 8),
                                               trim(columns(current_, 60)), trim(description_)});
        if (written != err::kOk)
            return Stop::WriteFailed;
        if (files_.readLine(kInput, current_) != err::kOk)
            break;
    }
    return Stop::EndOfBlock;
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
    if (closeFiles() != err::kOk || files_.publishOutput() != err::kOk)
        return writeFailed();
    restorePointer();
    return true;
}

bool Conversione::damaged() {
    // A failed close would lose records silently, so that is reported instead of the question.
    if (closeFiles() != err::kOk)
        return writeFailed();
    restorePointer();
    if (window_.messageBox(text::kCorrupted, style::kYesNoCritical, text::kErrorTitle) ==
        answer::kYes)
        removeOutput();
    else if (files_.publishOutput() != err::kOk)
        return writeFailed();
    return false;
}

bool Conversione::writeFailed() {
    closeFiles();
    restorePointer();
    window_.messageBox(text::kWriteError, style::kCritical, text::kErrorTitle);
    removeOutput();
    return false;
}

} // namespace

bool Trasforma(ConversionWindow& window, const std::string& indice_orig,
               const std::string& nuovo_indice) {
    Conversione conversione(window, nuovo_indice);
    try {
        return conversione.run(indice_orig);
    } catch (...) {
        // Memory ran out, most likely on a line too long to hold (a Unix text body after a DOS
        // header): the input could not be converted, as with a damaged one.
    }
    try {
        return conversione.damaged();
    } catch (...) {
        return false;
    }
}

} // namespace quillmere
