#include "index/RecordWriters.h"

#include "text/ByteWords.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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

// The top bit of each byte of `bits`, as bit i for the byte i places into the word in memory; on
// a little-endian machine only, where the first byte is the lowest. Each byte's bit lands in the
// top byte of the product, at its own place, and no two carry into each other.
unsigned byteBits(std::uint64_t bits) {
    return static_cast<unsigned>(((bits >> 7) * 0x0102040810204080) >> 56);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where an entry line's fields stand, in columns from 1, and how wide they are.
constexpr std::size_t kNameColumn = 1;
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kDateColumn = 20;
constexpr std::size_t kDateWidth = 8;
constexpr std::size_t kSizeColumn = 31;
constexpr std::size_t kSizeWidth = 6;
constexpr std::size_t kEntryFieldsEnd = kSizeColumn + kSizeWidth - 1;
// A size too big for its six columns runs left into the empty columns before them, as far as
// this one; it is taken whole from there.
constexpr std::size_t kLongestSizeColumn = 28;

// The file name, date and size of the usual entry line, one that reaches past the size and has no
// double quote in them, as four words loaded once: the name trimmed and the size trimmed are
// found in them without a loop or a branch on their lengths, which vary from entry to entry, and
// nothing needs quoting. Any other entry line is written field by field.
class EntryWords {
public:
    // The most that appendFields writes, its bytes beyond its end included.
    static constexpr std::size_t kMostWritten = 64;

    // `"name","date","size","`: the name, the date as given and the size, each in quotes, and the
    // opening quote of the description.
    char* appendFields(char* to, std::string_view date) const {
        *to = '"';
        store(to + 1, m_name);
        store(to + 9, m_nameTail);
        to += 1 + m_nameLength;
        to = records::append(to, "\",\"");
        to = records::append(to, date);
        to = records::append(to, "\",\"");
        store(to, m_size);
        to += m_sizeLength;
        return records::append(to, "\",\"");
    }

    // False, and nothing taken, when the entry line is not the usual one.
    bool take(std::string_view entry);
    // Whether the words taken are ASCII: the fields written from them, and a date made from them,
    // need no translation to UTF-8.
    bool isAscii() const { return m_ascii; }

private:
    static void store(char* to, std::uint64_t word) { std::memcpy(to, &word, sizeof word); }

    std::uint64_t m_name = 0;     // columns 1-8
    std::uint64_t m_nameTail = 0; // columns 9-12, then four bytes of 0
    std::size_t m_nameLength = 0;
    std::uint64_t m_size = 0; // the size from its first byte that is not a space, then 0s
    std::size_t m_sizeLength = 0;
    bool m_ascii = false;
};

bool EntryWords::take(std::string_view entry) {
    using namespace words;
    if constexpr (std::endian::native != std::endian::little)
        return false; // the shifts below take the first byte as the lowest
    if (entry.size() < kEntryFieldsEnd) [[unlikely]]
        return false;
    const char* line = entry.data();
    const std::uint64_t name = load64(line + kNameColumn - 1);
    const std::uint64_t nameTail = load32(line + kNameColumn - 1 + 8);
    const std::uint64_t date = load64(line + kDateColumn - 1);
    // Columns 29-36: two bytes before the size, then its six.
    const std::uint64_t sizeWord = load64(line + kEntryFieldsEnd - 8);
    if ((bytesOtherThan(name, '"') & bytesOtherThan(nameTail, '"') & bytesOtherThan(date, '"') &
         bytesOtherThan(sizeWord, '"')) != kHigh) [[unlikely]]
        return false;
    // A digit in the column before the size may be the start of a size too long for its six
    // columns (sizeField), which is rare enough to be left to the field-by-field path.
    if (isDigit(line[kSizeColumn - 2])) [[unlikely]]
        return false;

    // The four bytes of 0 after the name's tail are not spaces: they are masked off. The bytes
    // kept are gathered into one bit each, so that a length is where the last bit is.
    const unsigned nameKept = byteBits(bytesOtherThan(name, ' ')) |
                              byteBits(bytesOtherThan(nameTail, ' ') & 0x80808080) << 8;
    const unsigned sizeKept = byteBits(bytesOtherThan(sizeWord, ' ')) & ~0x3u;
    const auto first = static_cast<unsigned>(std::countr_zero(sizeKept | 0x100));
    m_ascii = ((name | nameTail | date | sizeWord) & kHigh) == 0;
    m_name = name;
    m_nameTail = nameTail;
    m_nameLength = static_cast<std::size_t>(std::bit_width(nameKept));
    m_size = first < 8 ? sizeWord >> (8 * first) : 0;
    m_sizeLength = sizeKept ? static_cast<std::size_t>(std::bit_width(sizeKept)) - first : 0;
    return true;
}

// Whether `line` is taken in one fixed set of moves, as nearly every line is: it is short, and the
// reader holds kShortField bytes from its start.
[[gnu::always_inline]] inline bool isShortLine(const InputFile& input, std::string_view line) {
    return line.size() <= words::kShortField && input.readable(line.data(), words::kShortField);
}

// Whether every byte of `line` is below 128, looked at in one fixed set of loads when it is short
// (isShortLine).
[[gnu::always_inline]] inline bool isAsciiLine(std::string_view line, bool isShort) {
    return isShort ? words::isShortAscii(line.data(), line.size()) : words::isAscii(line);
}

int twoDigits(std::string_view s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// The size of an entry line: columns 31-36 without the spaces around it; but six digits there that
// go on left from column 30, after a space and from column 28 at the furthest, are one size of
// seven digits or more, and are taken whole, not cut to their last six.
std::string_view sizeField(std::string_view entry) {
    const std::string_view six = columns(entry, kSizeColumn, kSizeWidth);
    if (six.size() < kSizeWidth || !std::all_of(six.begin(), six.end(), isDigit))
        return words::trim(six);
    std::size_t first = kSizeColumn - 1; // from 0: where the run of digits starts
    while (first > kLongestSizeColumn - 1 && isDigit(entry[first - 1]))
        --first;
    if (first == kSizeColumn - 1 || entry[first - 1] != ' ')
        return six;
    return entry.substr(first, kEntryFieldsEnd - first);
}

} // namespace

WriterStop writeFixedWidth(RecordStream& stream, std::string_view directoryName) {
    const std::string directory =
        std::string(directoryName) + std::string(pad(directoryName, kDirectoryWidth));
    const InputFile& input = stream.lines.input;
    const bool translates = stream.output.translates();
    const bool directoryIsAscii = words::isAscii(directory);
    return forEachEntry(stream, [&](OutputFile& output, std::string_view entry,
                                    std::string_view description) {
        // Short lines, as nearly all are, are copied, and looked at for bytes that UTF-8 must
        // translate, without a call or a branch on their lengths.
        const bool entryIsShort = isShortLine(input, entry);
        const bool descriptionIsShort = isShortLine(input, description);
        const auto copy = [](char* to, std::string_view line, bool isShort) {
            return isShort ? words::copyShort(to, line.data(), line.size())
                           : records::append(to, line);
        };
        const bool asIs = !translates || (directoryIsAscii && isAsciiLine(entry, entryIsShort) &&
                                          isAsciiLine(description, descriptionIsShort));
        return output.writeAssembled(
            directory.size() + entry.size() + description.size() + words::kShortField + 2, asIs,
            [&](char* to) {
                to = records::append(to, directory);
                to = copy(to, entry, entryIsShort);
                return records::endLine(copy(to, description, descriptionIsShort));
            },
            [&] {
                return output.writeLine({directory, entry, description});
            });
    });
}

WriterStop writeCommaDelimited(RecordStream& stream, std::string_view directoryName) {
    const std::string directory = records::quotedLead({directoryName});
    const InputFile& input = stream.lines.input;
    const bool translates = stream.output.translates();
    const bool directoryIsAscii = words::isAscii(directory);
    return forEachEntry(stream, [&](OutputFile& output, std::string_view entry,
                                    std::string_view description) {
        const std::string_view text = words::trim(description);
        const auto fieldByField = [&] {
            return output.writeRecord(directory,
                                      {words::trimRight(columns(entry, kNameColumn, kNameWidth)),
                                       date(stream, columns(entry, kDateColumn, kDateWidth)),
                                       sizeField(entry), text});
        };
        EntryWords fields;
        if (!fields.take(entry)) [[unlikely]]
            return fieldByField();
        const bool shortText = isShortLine(input, text);
        const bool asIs =
            !translates || (directoryIsAscii && fields.isAscii() && isAsciiLine(text, shortText));
        return output.writeAssembled(
            directory.size() + EntryWords::kMostWritten +
                std::max(records::quotedSize({text}), words::kShortField + 3) + 2,
            asIs,
            [&](char* to) {
                to = records::append(to, directory);
                to = fields.appendFields(to, date(stream, columns(entry, kDateColumn, kDateWidth)));
                to = shortText ? records::appendShortQuoted(to, text, records::kCloses)
                               : records::appendQuoted(to, text, records::kCloses);
                return records::endLine(to);
            },
            fieldByField);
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
        return output.writeRecord(
            {}, {directory, fileName, date(stream, columns(entry, kPathFieldWidth + 1, kDateWidth)),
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
