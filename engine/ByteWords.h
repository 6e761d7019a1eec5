// Eight bytes at a time: for fields of a few bytes, where a call of memchr or memcpy costs more
// than the work, and where a loop over single bytes mispredicts its exit. Nothing here reads a
// byte outside the range it is given.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    const std::uint64_t x = word ^ (0x0101010101010101 * static_cast<unsigned char>(byte));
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

} // namespace quillmere::words
