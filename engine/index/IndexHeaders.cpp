#include "index/IndexHeaders.h"

#include "text/ByteWords.h"

namespace quillmere {

namespace {

constexpr std::string_view kDirectoryMarker = "Directory: ftp/pub/pc/win";
// The directory name starts at the "w" of "win", right after "Directory: ftp/pub/pc/".
constexpr std::size_t kDirectoryNameOffset = 22;
constexpr std::string_view kLast100Marker = "WinSite (tm) Last 100 Uploads";
// The marker position is kept in one byte; a marker starting further right does not count.
constexpr std::size_t kLast100MaxPosition = 255;
constexpr std::string_view kAreaMarker = "Last 100 Uploads for pub/pc/";

// Position from 1 of the first occurrence, 0 when absent.
std::size_t position(std::string_view line, std::string_view marker) {
    const std::size_t found = line.find(marker);
    return found == std::string_view::npos ? 0 : found + 1;
}

} // namespace

IndexKind recogniseIndex(IndexLines& lines) {
    lines.restart();
    std::size_t directoryPosition = 0;
    std::size_t last100Position = 0;
    while (isHeaderLine(lines.current) && !lines.atEnd() && directoryPosition == 0 &&
           last100Position == 0) {
        directoryPosition = position(lines.current, kDirectoryMarker);
        if (const std::size_t p = position(lines.current, kLast100Marker); p <= kLast100MaxPosition)
            last100Position = p;
        lines.advance();
    }
    if (last100Position > 0)
        return IndexKind::Last100Uploads; // also when the same line names a directory
    return directoryPosition > 0 ? IndexKind::DirectoryIndex : IndexKind::NotAnIndex;
}

std::string readDirectoryHeader(IndexLines& lines) {
    std::string directory;
    while (isHeaderLine(lines.current) && !lines.atEnd()) {
        if (const std::size_t p = position(lines.current, kDirectoryMarker); p > 0)
            directory = lines.current.substr(p - 1 + kDirectoryNameOffset);
        lines.advance();
    }
    return directory;
}

std::string readAreaPrefix(IndexLines& lines) {
    std::string prefix;
    while (isHeaderLine(lines.current) && !lines.atEnd()) {
        if (const std::size_t p = position(lines.current, kAreaMarker); p > 0) {
            prefix = words::trim(lines.current.substr(p - 1 + kAreaMarker.size()));
            prefix += '/';
        }
        lines.advance();
    }
    return prefix;
}

} // namespace quillmere
