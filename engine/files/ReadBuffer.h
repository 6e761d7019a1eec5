// A file's bytes read front to back into one buffer, in which the last line handed out keeps its
// place until the next one is: the reader's lines are views into the buffer, never copies.
#pragma once

#include "files/Buffer.h"
#include "files/MappedInput.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <string_view>

namespace quillmere {

// Memory ran out while the buffer grew to hold one line: the line is what could not be held,
// which no other allocation that fails can say.
struct LineTooLong : std::bad_alloc {
    const char* what() const noexcept override { return "a line too long to hold in memory"; }
};

// A refill never moves the last line handed out: the unread rest goes to the front of the buffer
// and new bytes are read in up to that line, so an entry line stays where it is while its
// description is read. Only when that leaves too little room (lines near the buffer's size) does
// the buffer grow, and the old one is kept for as long as that line may be in use.
//
// A file can also be read through views of it that slide along (MappedInput.cpp): its bytes are
// read where the system keeps them, with no copy, and the lines are the same.
class ReadBuffer {
public:
    // A buffer for a file of a few bytes still takes the probe read in one go; a refill with
    // less room than this grows the buffer instead.
    static constexpr std::size_t kSmallest = 128;

    // Reads `fd`, which it closes, into a buffer of `capacity` bytes to begin with.
    ReadBuffer(int fd, std::size_t capacity) : m_fd(fd), m_capacity(capacity) {}
    ~ReadBuffer();
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    // Before the first read: the file, of `size` bytes at its open, is read through views of
    // `window` bytes (rounded up to the system's granularity) rather than into the buffer, unless
    // it cannot be mapped.
    void readThroughViews(std::size_t window, unsigned long long size);
    // Whether a view's pages were found gone: the file shrank beneath it.
    bool shrankBeneath() const { return m_shrunk.load(std::memory_order_relaxed); }

    // Whether reading stopped at an error rather than at the end, and its errno.
    bool failed() const { return m_ioError; }
    int error() const { return m_error; }
    // Every later refill first looks at `cancel`: once it is set, reading stops as at an error,
    // ECANCELED, so that a conversion asked to stop does so within one buffer.
    void stopWhen(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    // Bytes read since the start, and whether a read has found the end.
    unsigned long long bytesRead() const { return m_bytesRead; }
    bool reachedEnd() const { return m_reachedEnd; }

protected:
    // The unread bytes are [m_begin, m_end) of the buffer.
    char* bytes() const { return m_base; }
    std::size_t available() const { return m_end - m_begin; }

    // The bytes [from, to) as a line, which stays where it is until the next line is handed out.
    std::string_view handOut(std::size_t from, std::size_t to) {
        m_held = from;
        m_heldInRetired = false;
        return {m_base + from, to - from};
    }
    // Nothing handed out needs to stay where it is any more.
    void release() {
        m_held = kNone;
        m_heldInRetired = false;
    }
    // Reads more behind the unread bytes; false when nothing came.
    bool fill();
    // Back to the start of the file; false, with the error, when it cannot seek.
    bool restart();

    int descriptor() const { return m_fd; }

    std::size_t m_begin = 0;
    std::size_t m_end = 0;

private:
    void grow();
    bool slide();

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    int m_fd;
    std::size_t m_capacity;
    Buffer m_buffer;
    std::size_t m_held = kNone; // where the last line handed out starts
    bool m_heldInRetired = false;
    Buffer m_retired;
    bool m_ioError = false;
    int m_error = 0;
    unsigned long long m_bytesRead = 0;
    bool m_reachedEnd = false;
    const std::atomic<bool>* m_cancel = nullptr;

    // The bytes read: the buffer, or the view.
    char* m_base = nullptr;
    // Through views, when m_window is not 0: m_base is the file's byte at m_viewOffset.
    std::size_t m_window = 0;
    unsigned long long m_sizeAtOpen = 0;
    unsigned long long m_viewOffset = 0;
    MappedView m_view;
    MappedView m_retiredView;
    std::atomic<bool> m_shrunk{false};
};

} // namespace quillmere
