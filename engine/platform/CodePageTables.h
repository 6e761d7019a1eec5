// The one-byte code pages built into the program, written from glibc's iconv by
// scripts/make-code-page-tables.
#pragma once

#include <cstdint>

namespace quillmere::platform {

// Below 0x80 nearly every byte of these code pages is its ASCII character, so the lower half is
// kept only for the few whose control characters or rarer punctuation differ.
struct BuiltInCodePage {
    const char* const* names; // iconv's names for it, the one it is known by first; null-terminated
    const std::uint16_t* upperHalf; // bytes 0x80 to 0xFF; kUndefined where iconv has no character
    const std::uint16_t* lowerHalf = nullptr; // bytes 0x00 to 0x7F; null where each is ASCII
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
