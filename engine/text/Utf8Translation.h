// Bytes of an 8-bit code page written as UTF-8, each byte one character: the fast way, which copies
// runs of ASCII as they are, and the plain way, a byte at a time, which states what the fast way
// must give.
#pragma once

#include "text/ByteWords.h"
#include "text/CodePage.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::utf8 {

// The most that `size` bytes become: three bytes of UTF-8 for a byte, and a character is copied
// as the four bytes of its table entry, so one more.
constexpr std::size_t mostTranslated(std::size_t size) {
    return 3 * size + 1;
}

// Each byte of `bytes` as its character of `page`, from `to`; returns the end. Bytes below 128
// are ASCII in every code page that is accepted and are copied as they are, 32 or 16 at a time
// (8 without SSE2, and for the last few); the table is looked at only for the bytes above.
// Every load is stored whole before the bytes after its ASCII run are translated, so that a line
// of ASCII costs a load and a store per sixteen bytes and no call; what a store writes beyond the
// run is written over by what follows it.
//
// `to` may lie before `bytes` in the same buffer as long as no byte is written over before it is
// read: see placeToTranslateInPlace. A store of w bytes is made only while w bytes remain to be
// read, when `to` is at least 2w before them.
inline char* translate(char* to, std::string_view bytes, const CodePage& page) {
    const char* from = bytes.data();
    const char* const end = from + bytes.size();
    const auto one = [&] {
        const CodePage::Character& character = page[static_cast<unsigned char>(*from++)];
        std::memcpy(to, character.bytes, sizeof character.bytes);
        to += character.size;
    };
#if defined(__SSE2__)
    while (end - from >= 32) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), first);
        if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), second);
            from += 32;
            to += 32;
            continue;
        }
        if (const auto high = static_cast<unsigned>(_mm_movemask_epi8(first))) {
            const auto ascii = static_cast<unsigned>(std::countr_zero(high));
            from += ascii;
            to += ascii;
        } else {
            from += 16;
            to += 16;
            continue; // the high byte is in the second half: it leads the next load
        }
        one();
    }
    // The last few bytes of a long run, the usual end of a line, as the sixteen or thirty-two that
    // end at its end when all of them are ASCII: rewriting the ASCII bytes already written is
    // cheaper than the loops below, whose exits mispredict at every line.
    if (const auto done = static_cast<std::size_t>(from - bytes.data());
        done >= 16 && from != end) {
        const auto left = static_cast<std::size_t>(end - from);
        const std::size_t tail = done + left >= 32 ? 32 : 16;
        const char* last = end - tail;
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
        if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) {
            char* at = to - (from - last);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + tail - 16), second);
            return to + (end - from);
        }
    }
    while (end - from >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chunk);
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(chunk));
        const auto ascii = high ? static_cast<unsigned>(std::countr_zero(high)) : 16u;
        from += ascii;
        to += ascii;
        if (high)
            one();
    }
#endif
    while (end - from >= 8) {
        const std::uint64_t word = words::load64(from);
        std::memcpy(to, &word, sizeof word);
        const std::uint64_t high = word & words::kHigh;
        const std::size_t ascii = high ? words::bytesBeforeFirst(high) : 8;
        from += ascii;
        to += ascii;
        if (high)
            one();
    }
    while (from != end) {
        if (static_cast<unsigned char>(*from) < 0x80)
            *to++ = *from++;
        else
            one();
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
