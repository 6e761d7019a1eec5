// The byte buffers of the text files.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace quillmere {

// Buffers start on a cache line, so that the kernel's copies into and out of them run aligned,
// and a search of a buffer may read its last cache line whole.
inline constexpr std::size_t kBufferAlignment = 64;

struct FreeAligned {
    void operator()(char* bytes) const {
        ::operator delete[](bytes, std::align_val_t{kBufferAlignment});
    }
};
using Buffer = std::unique_ptr<char[], FreeAligned>;

// At least `size` bytes, rounded up to whole cache lines. They are left as they are: a buffer is
// filled before it is read, and nothing is gained by zeroing it first.
inline Buffer uninitialised(std::size_t size) {
    const std::size_t lines = (size + kBufferAlignment - 1) / kBufferAlignment;
    return Buffer(static_cast<char*>(
        ::operator new[](lines* kBufferAlignment, std::align_val_t{kBufferAlignment})));
}

} // namespace quillmere
