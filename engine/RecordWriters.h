// The three record writers: each reads entries, an entry line and the description line after it,
// and writes one record for each, until a line beginning with "*" or the end of the input. The
// current line is left holding the line the writer stopped at.
#pragma once

#include "IndexLines.h"
#include "OutputFile.h"

#include <array>
#include <string_view>

namespace quillmere {

class ConversionWindow;

// `field` as YYYY-MM-DD when it is a valid date MM/DD/YY (years 70-99 are 19xx, 00-69 20xx),
// written into `storage`; otherwise `field` itself.
using IsoDate = std::array<char, 10>;
std::string_view isoDate(std::string_view field, IsoDate& storage);

// What the writers of one conversion share.
struct RecordStream {
    IndexLines& lines;
    OutputFile& output;
    ConversionWindow& window;
    bool isoDates = false;

    // Every few thousand entries the window hears that the conversion goes on, so that a caption
    // it put off is not left unpainted through a long block: about a third of a millisecond.
    static constexpr int kEntriesPerBeat = 4096;
    int entriesUntilBeat = kEntriesPerBeat;
    IsoDate dateStorage{};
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
