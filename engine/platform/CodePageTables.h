// The one-byte code pages built into the program, written from glibc's iconv by
// scripts/make-code-page-tables.
#pragma once

#include <cstdint>

namespace quillmere::platform {

// Below 0x80 every byte of these code pages is its ASCII character, so only the upper half is kept.
struct BuiltInCodePage {
    const char* const* names; // iconv's names for it, the one it is known by first; null-terminated
    const std::uint16_t* upperHalf; // bytes 0x80 to 0xFF; kUndefined where iconv has no character
};

inline constexpr std::uint16_t kUndefined = 0xFFFF;

// Ended by an entry of nulls.
extern const BuiltInCodePage kBuiltInCodePages[];
// Names that iconv knows, of code pages refused on every system for the reason iconv's tables give:
// more than one byte per character, or the ASCII characters of an index not in their places.
// Null-terminated.
extern const char* const kMultiByteCodePages[];
extern const char* const kAsciiMovingCodePages[];

} // namespace quillmere::platform
