/*
 * Drives the body of a conversion: reads a heading, shows progress in the window, hands the stream
 * to a record writer and turns the writer's stop into a BodyOutcome. Directory blocks repeat this
 * until the lines run out; the Last100 list does it once.
 */
#include "BlockLoop.h"

#include "Conversion.h"
#include "ConversionWindow.h"
#include "IndexHeaders.h"

#include <string>

namespace quillmere {

BodyOutcome convertDirectoryBlocks(RecordStream& stream) {
    IndexLines& lines = stream.lines;
    ConversionWindow& window = stream.window;
    while (!lines.atEnd()) {
        const std::string directory = readDirectoryHeader(lines);
        // An empty name counts as damage only while lines remain.
        if (directory.empty() && !lines.atEnd())
            return BodyOutcome::Damaged; // entries with no directory to file them under
        if (!directory.empty())
            window.setStatusCaption(std::string(text::kConvertingDirectory) + directory + "...");
        window.repaintStatus();

        // At the end of the input the comma writer is called even when fixed width is selected.
        const WriterStop stop = window.fixedWidthSelected() && !lines.atEnd()
                                    ? writeFixedWidth(stream, directory)
                                    : writeCommaDelimited(stream, directory);
        if (stop == WriterStop::WriteFailed)
            return BodyOutcome::WriteFailed;
    }
    return BodyOutcome::Converted;
}

BodyOutcome convertLast100List(RecordStream& stream) {
    stream.window.setStatusCaption(text::kConvertingLast100);
    stream.window.repaintStatus();
    const std::string areaPrefix = readAreaPrefix(stream.lines);
    return writeLast100(stream, areaPrefix) == WriterStop::WriteFailed ? BodyOutcome::WriteFailed
                                                                       : BodyOutcome::Converted;
}

} // namespace quillmere
