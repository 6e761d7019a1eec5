// The body of an index, once it is recognised: a directory index block by block, or a
// Last100Uploads list as its one block, each through its record writer.
#pragma once

#include "index/RecordWriters.h"

namespace quillmere {

enum class BodyOutcome {
    Converted,
    Damaged, // a block of entries without a directory
    WriteFailed,
    Cancelled,
};

// From the first line of the input: each block's header names its directory, which the status
// line announces, and its entries go to the writer of the style that the window selects.
BodyOutcome convertDirectoryBlocks(RecordStream& stream);

// From the first line of the input: the header names the area, and every entry is written.
BodyOutcome convertLast100List(RecordStream& stream);

} // namespace quillmere
