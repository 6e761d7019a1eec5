// The input as the conversion walks it: the current line, handed from the header scans to the
// record writers and back, and the reads that advance it.
#pragma once

#include "files/InputFile.h"

#include <string_view>

namespace quillmere {

struct IndexLines {
    InputFile& input;
    // A view into the read buffer, valid through the next read of a line.
    std::string_view current;

    // The next line into `current`; false, leaving it as it was, when none is left.
    bool advance() { return input.readLine(current) == ReadResult::Read; }
    // Also true once a read has failed: nothing more comes.
    bool atEnd() { return input.atEnd(); }
    // Back to the first line of the input, as `current`.
    void restart() {
        current = {}; // a line read before the rewind may be gone from the buffer
        input.rewind();
        advance();
    }
};

// Empty, or beginning with "*": the lines at the top of an index and of each directory block.
inline bool isHeaderLine(std::string_view line) {
    return line.empty() || line.front() == '*';
}

inline bool beginsWithStar(std::string_view line) {
    return !line.empty() && line.front() == '*';
}

} // namespace quillmere
