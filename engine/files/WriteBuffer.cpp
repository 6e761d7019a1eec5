#include "files/WriteBuffer.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace quillmere {

WriteBuffer::~WriteBuffer() {
    if (m_fd >= 0)
        platform::close(m_fd);
}

int WriteBuffer::close() {
    flush(Whole, Keep);
    if (const int error = m_fd >= 0 ? platform::close(m_fd) : 0; error && !m_error)
        m_error = error;
    m_fd = kClosed;
    return m_error;
}

char* WriteBuffer::makeRoom(std::size_t size) {
    if (size > m_capacity - m_used) {
        flush(Partly);
        if (size > m_capacity - m_used)
            flush(Whole);
        if (size > m_limit)
            return nullptr;
        while (size > m_capacity)
            enlarge();
    }
    return m_buffer.get() + m_used;
}

void WriteBuffer::writeThrough(std::string_view bytes) {
    flush(Whole);
    writeAll(bytes);
}

// Partly: once the buffer has its full size, the bytes beyond the file's last whole page stay and
// move to the front, so that every write after the first few covers whole pages. An emptied buffer
// grows unless told to keep its size: a close must not allocate.
void WriteBuffer::flush(Flush how, Growth growth) {
    std::size_t keep = 0;
    if (how == Partly && m_capacity == m_limit && m_limit >= 4 * kPage)
        keep = (m_written + m_used) % kPage;
    if (m_used > keep) {
        writeAll({m_buffer.get(), m_used - keep});
        m_written += m_used - keep;
        if (keep > 0)
            std::memmove(m_buffer.get(), m_buffer.get() + m_used - keep, keep);
        m_used = keep;
    }
    if (growth == Grow && m_used == 0 && m_capacity < m_limit)
        enlarge();
}

// Only while the buffer is empty: nothing needs copying.
void WriteBuffer::enlarge() {
    m_capacity =
        m_capacity == 0 ? std::min(kFirstCapacity, m_limit) : std::min(2 * m_capacity, m_limit);
    m_buffer = uninitialised(m_capacity);
}

void WriteBuffer::writeAll(std::string_view bytes) {
    if (m_error || bytes.empty())
        return;
    m_error = platform::writeAll(m_fd, bytes.data(), bytes.size(), m_cancel);
}

} // namespace quillmere
