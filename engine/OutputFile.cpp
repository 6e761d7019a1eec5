#include "OutputFile.h"

#include "Utf8Translation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmere {

// The buffer holds at least one character of UTF-8 as it is copied, even when tests make it tiny.
OutputFile::OutputFile(int fd, std::size_t bufferSize, std::shared_ptr<const CodePage> utf8)
    : WriteBuffer(fd, std::max(bufferSize, sizeof(CodePage::Character::bytes))),
      m_utf8(std::move(utf8)) {}

// The bytes are assembled where they can be translated in place to the start of the room.
char* OutputFile::roomToTranslate(std::size_t size) {
    const std::size_t behind = utf8::placeToTranslateInPlace(size);
    char* to = makeRoom(utf8::mostTranslated(size));
    if (!to)
        return nullptr;
    m_untranslated = static_cast<std::size_t>(to - bufferStart()) + behind;
    return to + behind;
}

// The bytes assembled since roomToTranslate, translated in place.
char* OutputFile::translate(const char* end) {
    const char* from = bufferStart() + m_untranslated;
    return utf8::translate(usedEnd(), {from, static_cast<std::size_t>(end - from)}, *m_utf8);
}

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
        put("\"");
        for (std::size_t quote; (quote = field.find('"')) != std::string_view::npos;) {
            put(field.substr(0, quote + 1));
            put("\"");
            field.remove_prefix(quote + 1);
        }
        put(field);
        put("\"");
    }
    put("\r\n");
    return error();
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
