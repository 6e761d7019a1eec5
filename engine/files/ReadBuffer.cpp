#include "files/ReadBuffer.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmere {

ReadBuffer::~ReadBuffer() {
    platform::close(m_fd);
}

bool ReadBuffer::restart() {
    if (m_window != 0) {
        m_view.reset();
        m_retiredView.reset();
        m_base = nullptr;
        m_viewOffset = 0;
    } else if (const int error = platform::seekToStart(m_fd)) {
        m_error = error;
        return false;
    }
    m_begin = m_end = 0;
    release();
    m_retired.reset();
    m_ioError = false;
    m_bytesRead = 0;
    m_reachedEnd = false;
    return true;
}

// New bytes go either behind the unread ones, or, with the unread ones moved to the front, up to
// the line last handed out, whichever has more room.
bool ReadBuffer::fill() {
    if (m_ioError)
        return false;
    if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
        m_ioError = true;
        m_error = ECANCELED;
        return false;
    }
    if (m_window != 0)
        return slide();
    if (!m_buffer)
        m_buffer = uninitialised(m_capacity);
    if (!m_heldInRetired)
        m_retired.reset();
    const bool heldHere = m_held != kNone && !m_heldInRetired;
    const std::size_t unread = available();
    const std::size_t ceiling = heldHere ? m_held : m_capacity;
    const std::size_t front = ceiling > unread ? ceiling - unread : 0;
    const std::size_t behind = !heldHere || m_held < m_begin ? m_capacity - m_end : 0;
    std::size_t limit = ceiling;
    if (std::max(front, behind) < kSmallest) {
        grow();
        limit = m_capacity;
    } else if (front > behind) {
        if (unread > 0 && m_begin > 0)
            std::memmove(m_buffer.get(), m_buffer.get() + m_begin, unread);
        m_begin = 0;
        m_end = unread;
    } else {
        limit = m_capacity;
    }
    m_base = m_buffer.get();
    const platform::Result<std::size_t> n =
        platform::read(m_fd, m_buffer.get() + m_end, limit - m_end);
    if (n && n.value > 0) {
        m_end += n.value;
        m_bytesRead += n.value;
        return true;
    }
    if (!n)
        m_error = n.error;
    m_ioError = !n;
    m_reachedEnd = bool(n);
    return false;
}

// A buffer half as large again, with the unread bytes at its front: a line a little longer than
// the buffer does not cost twice its size. They are copied a stretch at a time, and the old
// buffer's pages that a stretch came from go back to the system at once, so that the old buffer
// and the new one are never both whole in memory. The old one stays alive while it holds the last
// line handed out, which lies before the unread bytes.
void ReadBuffer::grow() {
    constexpr std::size_t kCopyStretch = std::size_t{4} << 20;
    const std::size_t unread = available();
    const std::size_t capacity = std::max(m_capacity + m_capacity / 2, unread + kSmallest);
    Buffer bigger;
    try {
        bigger = uninitialised(capacity);
    } catch (const std::bad_alloc&) {
        throw LineTooLong{};
    }
    m_capacity = capacity;
    for (std::size_t at = 0; at < unread; at += kCopyStretch) {
        char* from = m_buffer.get() + m_begin + at;
        const std::size_t size = std::min(kCopyStretch, unread - at);
        std::memcpy(bigger.get() + at, from, size);
        platform::releasePages(from, size);
    }
    if (m_held != kNone && !m_heldInRetired) {
        m_retired = std::exchange(m_buffer, std::move(bigger));
        m_heldInRetired = true;
    } else {
        m_buffer = std::move(bigger);
    }
    m_begin = 0;
    m_end = unread;
}

} // namespace quillmere
