/*
 * Alternates between reading a block's header and handing its entries to a writer, both moving the
 * stream's one current line. A writer stops at a line beginning with "*", and the next header scan
 * resumes there.
 */
#include "index/BlockLoop.h"

#include "index/IndexHeaders.h"

#include <string>

namespace quillmere {

namespace {

bool cancelled(const RecordStream& stream) {
    return stream.cancel && stream.cancel->load(std::memory_order_relaxed);
}

} // namespace

BodyOutcome convertDirectoryBlocks(RecordStream& stream) {
    IndexLines& lines = stream.lines;
    while (!lines.atEnd()) {
        if (cancelled(stream))
            return BodyOutcome::Cancelled;
        const std::string directory = readDirectoryHeader(lines);
        if (directory.empty() && !lines.atEnd())
            return BodyOutcome::Damaged; // entries with no directory to file them under
        // A block without a name comes only at the end of the input, and has nothing in it.
        if (!directory.empty()) {
            stream.part = Progress::Part::Directory;
            stream.directory = directory;
            stream.reportProgress(true);
        }

        // At the end of the input the style no longer matters: an entry needs a description line
        // after it, so either writer writes nothing.
        const WriterStop stop = stream.style == OutputStyle::FixedWidth && !lines.atEnd()
                                    ? writeFixedWidth(stream, directory)
                                    : writeCommaDelimited(stream, directory);
        if (stop == WriterStop::WriteFailed)
            return BodyOutcome::WriteFailed;
    }
    // Also reached after a failed read, which atEnd() reports as the end; the caller checks the
    // input for that.
    return BodyOutcome::Converted;
}

BodyOutcome convertLast100List(RecordStream& stream) {
    stream.part = Progress::Part::Last100List;
    stream.directory = {};
    stream.reportProgress(true);
    // An empty prefix is not damage here: entries are then filed under their own path alone.
    const std::string areaPrefix = readAreaPrefix(stream.lines);
    return writeLast100(stream, areaPrefix) == WriterStop::WriteFailed ? BodyOutcome::WriteFailed
                                                                       : BodyOutcome::Converted;
}

} // namespace quillmere
