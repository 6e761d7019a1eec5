// What the header lines of an index say: which kind of index it is, which directory a block of
// entries belongs to, and which area a Last100Uploads list covers.
#pragma once

#include "index/IndexLines.h"

#include <string>

namespace quillmere {

enum class IndexKind { NotAnIndex, DirectoryIndex, Last100Uploads };

// Reads the header lines at the top of the input until the first that holds either marker; that
// marker decides. A line is examined only while more input follows it.
IndexKind recogniseIndex(IndexLines& lines);

// Reads the header lines of a directory block, leaving its first entry line current, and returns
// the block's directory: what follows "Directory: ftp/pub/pc/" on the last marker line, from the
// "w" of "win". Empty when no header line names one.
std::string readDirectoryHeader(IndexLines& lines);

// Reads the header lines of a Last100Uploads list, leaving its first entry line current, and
// returns the area prefix: the area of the last "Last 100 Uploads for pub/pc/" line, trimmed,
// with a "/" after it; empty when no line names one.
std::string readAreaPrefix(IndexLines& lines);

} // namespace quillmere
