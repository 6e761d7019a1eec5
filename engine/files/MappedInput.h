// A stretch of a file's bytes seen through a read-only view of it: the bytes the system keeps for
// the file, read where they are, with no copy into a buffer of the reader's own.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace quillmere {

// One view, unmapped when it goes.
class MappedView {
public:
    MappedView() = default;
    ~MappedView() { reset(); }
    MappedView(MappedView&& other) noexcept
        : m_bytes(std::exchange(other.m_bytes, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    MappedView& operator=(MappedView&& other) noexcept {
        if (this != &other) {
            reset();
            m_bytes = std::exchange(other.m_bytes, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }

    // `size` bytes of `fd` from `offset`, which the file holds; 0 or the system's error. See
    // platform::mapView for `populate` and `shrunk`.
    int map(int fd, unsigned long long offset, std::size_t size, bool populate,
            std::atomic<bool>* shrunk);
    void reset();

    const char* bytes() const { return m_bytes; }
    explicit operator bool() const { return m_bytes != nullptr; }

private:
    const char* m_bytes = nullptr;
    std::size_t m_size = 0;
};

} // namespace quillmere
