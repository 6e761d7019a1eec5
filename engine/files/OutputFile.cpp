#include "files/OutputFile.h"

#include "text/Utf8Translation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmere {

// The buffer holds a few bytes of a field quoted and translated to UTF-8, even when tests make it
// tiny, so that a field quoted a part at a time goes forward.
OutputFile::OutputFile(int fd, std::size_t bufferSize, std::shared_ptr<const CodePage> utf8)
    : WriteBuffer(fd, std::max(bufferSize, kSmallest)), m_utf8(std::move(utf8)) {}

int OutputFile::writeLinePiecewise(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces)
        put(piece);
    put("\r\n");
    return error();
}

int OutputFile::writeRecordPiecewise(std::string_view lead,
                                     std::initializer_list<std::string_view> fields) {
    put(lead);
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            put(",");
        first = false;
        putQuoted(field);
    }
    put("\r\n");
    return error();
}

// The field quoted in parts, each small enough to fit the buffer once quoted (and, in UTF-8,
// translated), even were every byte a quote.
void OutputFile::putQuoted(std::string_view field) {
    const std::size_t most = m_utf8 ? (m_limit - 1) / 3 : m_limit;
    const std::size_t part = (most - records::quotedSize({""})) / 2;
    bool first = true;
    do {
        const std::string_view now = field.substr(0, part);
        field.remove_prefix(now.size());
        const auto ends =
            static_cast<records::Ends>((first ? records::kOpens : records::kInside) |
                                       (field.empty() ? records::kCloses : records::kInside));
        commit(records::appendQuoted(room(records::quotedSize({now})), now, ends));
        first = false;
    } while (!field.empty());
}

// Appends to the current line. A piece larger than the buffer goes straight to the file, so an
// enormous line is never held twice.
void OutputFile::put(std::string_view piece) {
    if (m_utf8)
        putUtf8(piece);
    else
        putBytes(piece);
}

void OutputFile::putBytes(std::string_view piece) {
    if (piece.empty())
        return; // an empty field may have no storage at all
    if (piece.size() > m_limit) {
        writeThrough(piece);
        return;
    }
    char* to = makeRoom(piece.size());
    std::memcpy(to, piece.data(), piece.size());
    advance(to + piece.size());
}

// A piece in parts small enough that each fits the buffer once translated.
void OutputFile::putUtf8(std::string_view piece) {
    const std::size_t part = (m_limit - 1) / 3;
    while (!piece.empty()) {
        const std::string_view now = piece.substr(0, part);
        advance(utf8::translate(makeRoom(utf8::mostTranslated(now.size())), now, *m_utf8));
        piece.remove_prefix(now.size());
    }
}

} // namespace quillmere
