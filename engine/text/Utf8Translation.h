// Bytes of an 8-bit code page written as UTF-8, each byte one character: the fast way, which moves
// runs of ASCII as they are, and the plain way, a byte at a time, which states what the fast way
// must give.
#pragma once

#include "text/ByteWords.h"
#include "text/CodePage.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quillmere::utf8 {

// How many bytes at the start are below 128; eight are tested at once.
inline std::size_t asciiPrefix(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        if (words::load64(s.data() + i) & words::kHigh)
            break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

// The most that `size` bytes become: three bytes of UTF-8 for a byte, and a character is copied
// as the four bytes of its table entry, so one more.
constexpr std::size_t mostTranslated(std::size_t size) {
    return 3 * size + 1;
}

// Each byte of `bytes` as its character of `page`, from `to`; returns the end. Bytes below 128
// are ASCII in every code page that is accepted and are moved as they are, a run at a time.
// `to` may lie before `bytes` in the same buffer as long as no byte is written over before it is
// read: see placeToTranslateInPlace.
inline char* translate(char* to, std::string_view bytes, const CodePage& page) {
    while (!bytes.empty()) {
        const std::size_t ascii = asciiPrefix(bytes);
        if (ascii > 0)
            std::memmove(to, bytes.data(), ascii);
        to += ascii;
        if (ascii == bytes.size())
            break;
        const CodePage::Character& character = page[static_cast<unsigned char>(bytes[ascii])];
        std::memcpy(to, character.bytes, sizeof character.bytes);
        to += character.size;
        bytes.remove_prefix(ascii + 1);
    }
    return to;
}

// Where, from the start of a room of mostTranslated(size) bytes, `size` bytes can be assembled
// so that translate() can write their translation to the room's start. After k bytes are read at
// most 3k are written; the next character's four bytes end by 3k + 4, before the byte after it
// at 2 * size + k + 1, and within the room when it is the last.
constexpr std::size_t placeToTranslateInPlace(std::size_t size) {
    return 2 * size;
}

} // namespace quillmere::utf8

namespace quillmere::plain {

inline char* translate(char* to, std::string_view bytes, const CodePage& page) {
    for (char byte : bytes) {
        const CodePage::Character& character = page[static_cast<unsigned char>(byte)];
        for (unsigned i = 0; i < character.size; ++i)
            *to++ = character.bytes[i];
    }
    return to;
}

} // namespace quillmere::plain
