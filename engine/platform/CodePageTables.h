// The one-byte code pages built into the program, written from glibc's iconv by
// scripts/make-code-page-tables.
#pragma once

#include <cstdint>

namespace quillmere::platform {

struct BuiltInCodePage {
    const char* const* names;        // the first is iconv's; null-terminated
    const std::uint16_t* codePoints; // 256 of them; kUndefined where iconv has no character
};

inline constexpr std::uint16_t kUndefined = 0xFFFF;

// Ended by an entry of nulls.
extern const BuiltInCodePage kBuiltInCodePages[];
// Names of code pages of more than one byte per character; null-terminated.
extern const char* const kMultiByteCodePages[];

} // namespace quillmere::platform
