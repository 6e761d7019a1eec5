// The three record writers: each reads entries, an entry line and the description line after it,
// and writes one record for each, until a line beginning with "*" or the end of the input. The
// current line is left holding the line the writer stopped at.
#pragma once

#include "files/OutputFile.h"
#include "index/IndexLines.h"

#include <array>
#include <quillmere/Conversion.h>
#include <string_view>

namespace quillmere {

// `field` as YYYY-MM-DD when it is a valid date MM/DD/YY (years 70-99 are 19xx, 00-69 20xx),
// written into `storage`; otherwise `field` itself.
using IsoDate = std::array<char, 10>;
std::string_view isoDate(std::string_view field, IsoDate& storage);

// What the writers of one conversion share.
struct RecordStream {
    IndexLines& lines;
    OutputFile& output;
    ConversionEvents& events;
    OutputStyle style = OutputStyle::FixedWidth;
    bool isoDates = false;
    // Looked at between blocks; the reader looks at it at every refill.
    const std::atomic<bool>* cancel = nullptr;

    // Where the conversion is, which every progress event tells.
    Progress::Part part = Progress::Part::Directory;
    std::string_view directory{};
    // Records written from the input's entries.
    unsigned long long records = 0;

    // Every few thousand entries the program hears how far the conversion has come: about a
    // third of a millisecond of converting.
    static constexpr int kEntriesPerBeat = 4096;
    int entriesUntilBeat = kEntriesPerBeat;
    IsoDate dateStorage{};

    void reportProgress(bool blockBegins = false) {
        events.progress(
            {part, directory, lines.input.bytesRead(), lines.input.size(), blockBegins});
    }
};

enum class WriterStop { EndOfBlock, WriteFailed };

// Fixed Width: the directory in 28 columns, then the entry line and its description as they are.
WriterStop writeFixedWidth(RecordStream& stream, std::string_view directoryName);
// Comma Delimited: directory, file name, the 8- and 6-character fields and the description.
WriterStop writeCommaDelimited(RecordStream& stream, std::string_view directoryName);
// A Last100Uploads entry, whose path gives its directory and file name, in the style that the
// window selects for each entry.
WriterStop writeLast100(RecordStream& stream, std::string_view areaPrefix);

// The first record of a Comma Delimited output with --header.
int writeFieldNames(OutputFile& output);

} // namespace quillmere
