// The byte-level tools under the conversion's rules: trimming spaces, copying, quoting and finding
// line ends, many bytes at a time. Eight in a word, for fields of a few bytes, where a call of
// memchr or memcpy costs more than the work and a loop over single bytes mispredicts its exit;
// sixteen or sixty-four where the processor compares that many at once. Each fast tool has a
// plain one beside it, in namespace `plain`, that does the same a byte at a time: it is the
// statement of what the fast one must give, and the tests hold them to each other.
//
// Each function says what it reads and writes: most stay within the ranges they are given;
// copyUntil may write beyond what it copies, and a block is read whole.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::words {

inline std::uint64_t load64(const char* from) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    return word;
}

// Four bytes, in the low half of the word; the high half is 0.
inline std::uint64_t load32(const char* from) {
    std::uint32_t word;
    std::memcpy(&word, from, sizeof word);
    return word;
}

inline constexpr std::uint64_t kHigh = 0x8080808080808080;

// The top bit of every byte of `word` that is not `byte`, exactly: no carry crosses a byte.
inline std::uint64_t bytesOtherThan(std::uint64_t word, char byte) {
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
    const std::uint64_t x =
        word ^ (std::uint64_t{0x0101010101010101} * static_cast<unsigned char>(byte));
    return (((x & kLow7) + kLow7) | x) & kHigh;
}

// Whether one of the eight bytes of `word` is `byte`.
inline bool holds(std::uint64_t word, char byte) {
    return bytesOtherThan(word, byte) != kHigh;
}

// Counted in memory order: the first byte of a word is its lowest on a little-endian machine.
inline std::size_t bytesBeforeFirst(std::uint64_t bits) {
    return static_cast<std::size_t>(std::endian::native == std::endian::little
                                        ? std::countr_zero(bits)
                                        : std::countl_zero(bits)) /
           8;
}
inline std::size_t bytesAfterLast(std::uint64_t bits) {
    return static_cast<std::size_t>(std::endian::native == std::endian::little
                                        ? std::countl_zero(bits)
                                        : std::countr_zero(bits)) /
           8;
}

// The first `byte` in [from, to), or nullptr. Up to 16 bytes are covered by two overlapping
// words, and only a hit, which is rare, is looked at byte by byte; memchr takes longer ranges.
// Forced inline, as is copyBytes, into the record writers: as calls, saving registers costs as
// much as the work on a field of a few bytes.
[[gnu::always_inline]] inline const char* findByte(const char* from, const char* to, char byte) {
    const std::size_t size = static_cast<std::size_t>(to - from);
    if (size >= 8 && size <= 16) {
        if (!holds(load64(from), byte) && !holds(load64(to - 8), byte))
            return nullptr;
    } else if (size >= 4 && size < 8) {
        if (!holds(load32(from) | load32(to - 4) << 32, byte))
            return nullptr;
    } else if (size == 0) {
        return nullptr; // an empty range may have no storage at all
    }
    return static_cast<const char*>(std::memchr(from, byte, size));
}

// Copies [from, from + size) to `to` and returns its end. Up to 32 bytes go as two moves of a
// fixed size, the first from the front, the second ending at the end, overlapping where the size
// falls between: no loop and no call, and nothing read or written outside the two ranges. Longer
// ranges go to memcpy, whose wide moves beat an inline loop there.
[[gnu::always_inline]] inline char* copyBytes(char* to, const char* from, std::size_t size) {
    if (size > 32) {
        std::memcpy(to, from, size);
    } else if (size > 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8) {
        const std::uint64_t head = load64(from);
        const std::uint64_t tail = load64(from + size - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4) {
        const auto head = static_cast<std::uint32_t>(load32(from));
        const auto tail = static_cast<std::uint32_t>(load32(from + size - 4));
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else if (size > 0) {
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    }
    return to + size;
}

// Copies the bytes of [from, from + size) that come before the first `byte` to `to`, and returns
// how many they are: `size` when no byte is `byte`. One pass finds and copies: sixteen bytes are
// stored as soon as they are loaded, so that up to `size` bytes may be written at `to` even when
// fewer are copied; the bytes beyond the count are for the caller to write over.
[[gnu::always_inline]] inline std::size_t copyUntil(char* to, const char* from, std::size_t size,
                                                    char byte) {
#if defined(__SSE2__)
    if (size >= 16) {
        const __m128i wanted = _mm_set1_epi8(byte);
        // Thirty-two at a time on a long field, a description above all: half the loop's turns,
        // and the last thirty-two overlap the ones before, whose bytes held no `byte`, in place of
        // a loop over the few left whose exit would mispredict at every field.
        if (size >= 32) {
            const auto thirtyTwo = [&](std::size_t at) {
                const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
                const __m128i second =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 16));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), first);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at + 16), second);
                return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, wanted))) |
                       static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(second, wanted)))
                           << 16;
            };
            std::size_t at = 0;
            for (;; at += 32) {
                if (at + 32 > size)
                    at = size - 32;
                if (const unsigned hits = thirtyTwo(at))
                    return at + static_cast<std::size_t>(std::countr_zero(hits));
                if (at + 32 == size)
                    return size;
            }
        }
        for (std::size_t at = 0;; at += 16) {
            // The last sixteen overlap the ones before, whose bytes held no `byte`.
            const std::size_t chunk = at + 16 <= size ? at : size - 16;
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + chunk));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + chunk), bytes);
            if (const auto hits =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))))
                return chunk + static_cast<std::size_t>(std::countr_zero(hits));
            if (chunk + 16 == size)
                return size;
        }
    }
#endif
    const char* found = findByte(from, from + size, byte);
    const std::size_t before = found ? static_cast<std::size_t>(found - from) : size;
    copyBytes(to, from, before);
    return before;
}

// The longest field that copyShortUntil takes.
inline constexpr std::size_t kShortField = 128;

// Copies [from, from + size), at most kShortField bytes with kShortField readable from `from`, in
// one fixed set of wide moves: kShortField bytes are written at `to`, whatever the size.
[[gnu::always_inline]] inline char* copyShort(char* to, const char* from, std::size_t size) {
    std::memcpy(to, from, kShortField);
    return to + size;
}

// The low `count` bits set, for a count from 0 to 64, with no branch: the bits of a field's
// bytes, whose length varies from record to record, where a branch on it would mispredict.
inline std::uint64_t lowBits(std::size_t count) {
    return ((std::uint64_t{1} << (count & 63)) - 1) | (std::uint64_t{0} - (count >> 6));
}

#if defined(__SSE2__)
// A bit for each of the kShortField bytes from `from`, readable as copyShortUntil says: `bitsOf`
// gives the bits of each sixteen, loaded once, in memory order; the bits of the bytes at and past
// `size`, which belong to the lines after the field, are cleared. The front word holds the first
// sixty-four bytes' bits, the back word the rest.
struct ShortFieldBits {
    std::uint64_t front = 0;
    std::uint64_t back = 0;
};
template <typename BitsOf>
[[gnu::always_inline]] inline ShortFieldBits shortFieldBits(const char* from, std::size_t size,
                                                            BitsOf bitsOf) {
    ShortFieldBits bits;
#pragma GCC unroll 8
    for (std::size_t at = 0; at < kShortField; at += 16) {
        const std::uint64_t sixteen =
            bitsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)), at);
        if (at < 64)
            bits.front |= sixteen << at;
        else
            bits.back |= sixteen << (at - 64);
    }
    bits.front &= lowBits(std::min<std::size_t>(size, 64));
    bits.back &= lowBits(std::max<std::size_t>(size, 64) - 64);
    return bits;
}
#endif

// copyUntil for a field of at most kShortField bytes, with kShortField bytes readable from its
// start: those of the lines after it in the reader's buffer. They are all loaded and stored, in a
// fixed number of moves whatever the field's length, so that no branch depends on that length:
// the exit of a loop over a description's bytes mispredicted at nearly every record. Up to
// kShortField bytes may be written at `to`.
[[gnu::always_inline]] inline std::size_t copyShortUntil(char* to, const char* from,
                                                         std::size_t size, char byte) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    const ShortFieldBits hits = shortFieldBits(from, size, [&](__m128i bytes, std::size_t at) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
    });
    if (hits.front)
        return static_cast<std::size_t>(std::countr_zero(hits.front));
    if (hits.back)
        return 64 + static_cast<std::size_t>(std::countr_zero(hits.back));
    return size;
#else
    return copyUntil(to, from, size, byte);
#endif
}

// Whether every byte of `bytes` is below 128: ASCII, its own character in every code page that
// UTF-8 output accepts.
[[gnu::always_inline]] inline bool isAscii(std::string_view bytes) {
    std::uint64_t high = 0;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8)
        high |= load64(bytes.data() + at);
    for (; at < bytes.size(); ++at)
        high |= static_cast<unsigned char>(bytes[at]);
    return (high & kHigh) == 0;
}

// isAscii for at most kShortField bytes with kShortField readable from their start, in one fixed
// set of loads (see copyShortUntil).
[[gnu::always_inline]] inline bool isShortAscii(const char* from, std::size_t size) {
#if defined(__SSE2__)
    const ShortFieldBits high = shortFieldBits(from, size, [](__m128i bytes, std::size_t) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
    });
    return (high.front | high.back) == 0;
#else
    return isAscii({from, size});
#endif
}

// Spaces (32) removed from the front, eight bytes at a time. Below eight bytes, four-byte loads
// from the front and from the back overlap to cover the field; the two halves are put together
// in memory order, so the first non-space found is the first of the field on either byte order.
[[gnu::always_inline]] inline std::string_view trimLeft(std::string_view s) {
    for (; s.size() >= 8; s.remove_prefix(8)) {
        if (const std::uint64_t found = bytesOtherThan(load64(s.data()), ' '))
            return s.substr(bytesBeforeFirst(found));
    }
    if (s.size() >= 4) {
        const std::uint64_t head = load32(s.data());
        const std::uint64_t tail = load32(s.data() + s.size() - 4);
        const unsigned shift = 8 * static_cast<unsigned>(s.size() - 4);
        // Bytes past the field are 0, which is not a space, so an all-space field finds none.
        const std::uint64_t word = std::endian::native == std::endian::little
                                       ? head | tail << shift
                                       : head << 32 | tail << (32 - shift);
        const std::uint64_t found = bytesOtherThan(word, ' ');
        return found ? s.substr(bytesBeforeFirst(found)) : std::string_view{};
    }
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

// Spaces removed from the back, eight bytes at a time.
[[gnu::always_inline]] inline std::string_view trimRight(std::string_view s) {
    for (; s.size() >= 8; s.remove_suffix(8)) {
        if (const std::uint64_t found = bytesOtherThan(load64(s.data() + s.size() - 8), ' '))
            return s.substr(0, s.size() - bytesAfterLast(found));
    }
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

[[gnu::always_inline]] inline std::string_view trim(std::string_view s) {
    return trimRight(trimLeft(s));
}

} // namespace quillmere::words

namespace quillmere::blocks {

// Sixty-four bytes at a time: enough to hold a short line whole, so that a search for line ends
// costs a few instructions per line rather than a call of memchr per line.
inline constexpr std::size_t kSize = 64;

// Bit i set where byte i of the block is `a` or `b`; any bytes, in memory order, on any machine.
inline std::uint64_t portableMatches(const char* block, char a, char b) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kSize; ++i)
        bits |= std::uint64_t{block[i] == a || block[i] == b} << i;
    return bits;
}

// The same, where the processor compares sixteen bytes in one instruction. `block` starts on a
// 64-byte boundary.
inline std::uint64_t matches(const char* block, char a, char b) {
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(a);
    const __m128i wantB = _mm_set1_epi8(b);
    std::uint64_t bits = 0;
#pragma GCC unroll 4
    for (std::size_t i = 0; i < kSize; i += 16) {
        const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block + i));
        const __m128i hits =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, wantA), _mm_cmpeq_epi8(bytes, wantB));
        bits |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(hits))} << i;
    }
    return bits;
#else
    return portableMatches(block, a, b);
#endif
}

// Bit i set where byte i of the block is `a`.
inline std::uint64_t matches(const char* block, char a) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(a);
    std::uint64_t bits = 0;
#pragma GCC unroll 4
    for (std::size_t i = 0; i < kSize; i += 16) {
        const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block + i));
        bits |= std::uint64_t{static_cast<std::uint32_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))}
                << i;
    }
    return bits;
#else
    return portableMatches(block, a, a);
#endif
}

} // namespace quillmere::blocks

namespace quillmere::lineEnds {

// The most line ends one search takes: the offsets are kept in 16 bits.
inline constexpr std::size_t kStretch = 4096;

// Writes to `ends` the offset of every carriage return in [stretch, stretch + size), and of every
// line feed too when `lineFeedEnds`, in order, and returns how many there are. `stretch` starts
// on a 64-byte boundary and may be read to the end of its last block; `size` is at most kStretch,
// and `ends` has room for kStretch offsets.
//
// The first two ends of a block are written whether or not there are two: a block of an index
// seldom holds more, and a loop that stops at the last one found would mispredict its exit. What
// is written past the count is within the block's own places (a block of offset b starts with at
// most b ends before it) and is written over by the next block. The top bit keeps every count of
// zeros defined, so that none of it needs a branch.
inline unsigned find(const char* stretch, std::size_t size, bool lineFeedEnds,
                     std::uint16_t* ends) {
    unsigned count = 0;
    const auto keep = [&](std::size_t block, std::uint64_t bits) {
        constexpr std::uint64_t kTop = std::uint64_t{1} << (blocks::kSize - 1);
        const auto offset = static_cast<unsigned>(block);
        const std::uint64_t second = bits & (bits - 1);
        ends[count] = static_cast<std::uint16_t>(offset + std::countr_zero(bits | kTop));
        ends[count + 1] = static_cast<std::uint16_t>(offset + std::countr_zero(second | kTop));
        count += (bits != 0) + (second != 0);
        for (std::uint64_t rest = second & (second - 1); rest != 0; rest &= rest - 1)
            ends[count++] = static_cast<std::uint16_t>(offset + std::countr_zero(rest));
    };
    // The bytes beyond `size` in the last block are not the stretch's: their bits are cleared.
    const auto within = [&](std::size_t block) {
        return size - block >= blocks::kSize ? ~std::uint64_t{0}
                                             : (std::uint64_t{1} << (size - block)) - 1;
    };
    if (lineFeedEnds) {
        for (std::size_t block = 0; block < size; block += blocks::kSize)
            keep(block, blocks::matches(stretch + block, '\r', '\n') & within(block));
    } else {
        for (std::size_t block = 0; block < size; block += blocks::kSize)
            keep(block, blocks::matches(stretch + block, '\r') & within(block));
    }
    return count;
}

} // namespace quillmere::lineEnds

// What the fast tools above must give, a byte at a time.
namespace quillmere::plain {

inline const char* findByte(const char* from, const char* to, char byte) {
    for (; from != to; ++from)
        if (*from == byte)
            return from;
    return nullptr;
}

// Writes exactly the bytes it copies, as the fast copyBytes does.
inline char* copyBytes(char* to, const char* from, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        *to++ = from[i];
    return to;
}

// Writes only the bytes it copies; the fast copyUntil may write more, up to `size`.
inline std::size_t copyUntil(char* to, const char* from, std::size_t size, char byte) {
    std::size_t copied = 0;
    for (; copied < size && from[copied] != byte; ++copied)
        to[copied] = from[copied];
    return copied;
}

inline std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

inline std::string_view trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

inline unsigned findLineEnds(const char* stretch, std::size_t size, bool lineFeedEnds,
                             std::uint16_t* ends) {
    unsigned count = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (stretch[i] == '\r' || (lineFeedEnds && stretch[i] == '\n'))
            ends[count++] = static_cast<std::uint16_t>(i);
    return count;
}

} // namespace quillmere::plain
