#include "index/RecordWriters.h"

#include "text/ByteWords.h"

#include <algorithm>
#include <string>

namespace quillmere {

namespace {

constexpr std::size_t kDirectoryWidth = 28;
constexpr std::size_t kFileNameWidth = 19;
constexpr std::size_t kPathFieldWidth = 48;

// Enough spaces for any pad; a pad is a view into it.
constexpr std::string_view kSpaces = "                            ";
static_assert(kSpaces.size() >= kDirectoryWidth && kSpaces.size() >= kFileNameWidth);

// Spaces that fill `text` to `width` columns; none when it is already that wide or wider.
std::string_view pad(std::string_view text, std::size_t width) {
    return kSpaces.substr(0, width - std::min(width, text.size()));
}

// Columns `first`..`first + count - 1` (from 1); what the line holds of them.
std::string_view columns(std::string_view line, std::size_t first,
                         std::size_t count = std::string_view::npos) {
    return first > line.size() ? std::string_view{} : line.substr(first - 1, count);
}

std::string_view date(RecordStream& stream, std::string_view field) {
    return stream.isoDates ? isoDate(field, stream.dateStorage) : field;
}

// The loop every writer shares: `write` makes one record of an entry line and its description.
// An entry line that is the last line of the input has no description and is not written. The
// current line and the count to the next beat are kept in locals while it runs: records are
// written through char pointers, which could alias any member, and members would be read again
// for every entry.
template <typename Write> WriterStop forEachEntry(RecordStream& stream, Write write) {
    InputFile& input = stream.lines.input;
    OutputFile& output = stream.output;
    std::string_view current = stream.lines.current;
    std::string_view description;
    int untilBeat = stream.entriesUntilBeat;
    unsigned long long written = 0;
    WriterStop stop = WriterStop::EndOfBlock;
    for (;;) {
        if (--untilBeat == 0) [[unlikely]] {
            untilBeat = RecordStream::kEntriesPerBeat;
            stream.reportProgress();
        }
        if (beginsWithStar(current) || input.atEnd() ||
            input.readLine(description) != ReadResult::Read)
            break;
        if (write(output, current, description) != 0) {
            stop = WriterStop::WriteFailed;
            break;
        }
        ++written;
        if (input.readLine(current) != ReadResult::Read)
            break;
    }
    stream.lines.current = current;
    stream.entriesUntilBeat = untilBeat;
    stream.records += written;
    return stop;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int twoDigits(std::string_view s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

} // namespace

WriterStop writeFixedWidth(RecordStream& stream, std::string_view directoryName) {
    const std::string directory =
        std::string(directoryName) + std::string(pad(directoryName, kDirectoryWidth));
    return forEachEntry(
        stream, [&](OutputFile& output, std::string_view entry, std::string_view description) {
            return output.writeLine({directory, entry, description});
        });
}

WriterStop writeCommaDelimited(RecordStream& stream, std::string_view directoryName) {
    const std::string directory = records::quotedLead({directoryName});
    return forEachEntry(stream, [&](OutputFile& output, std::string_view entry,
                                    std::string_view description) {
        return output.writeRecord(directory,
                                  {words::trimRight(columns(entry, 1, 12)),
                                   date(stream, columns(entry, 20, 8)),
                                   words::trim(columns(entry, 31, 6)), words::trim(description)});
    });
}

WriterStop writeLast100(RecordStream& stream, std::string_view areaPrefix) {
    std::string directory;
    return forEachEntry(stream, [&](OutputFile& output, std::string_view entry,
                                    std::string_view description) {
        // Split the path at its last "/". A path without one files the entry under the area
        // alone, with the whole path as its file name, rather than losing it.
        const std::string_view path = words::trimRight(columns(entry, 1, kPathFieldWidth));
        const std::size_t slash = path.rfind('/');
        const std::size_t split = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view fileName = path.substr(split);
        directory.assign(areaPrefix);
        directory += path.substr(0, split);

        if (stream.style == OutputStyle::FixedWidth)
            return output.writeLine({directory, pad(directory, kDirectoryWidth), fileName,
                                     pad(fileName, kFileNameWidth),
                                     columns(entry, kPathFieldWidth + 1), description});
        return output.writeRecord({}, {directory, fileName,
                                       date(stream, columns(entry, kPathFieldWidth + 1, 8)),
                                       words::trim(columns(entry, 60)), words::trim(description)});
    });
}

int writeFieldNames(OutputFile& output) {
    return output.writeRecord({}, {"Directory", "File", "Date", "Size", "Description"});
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
