#include "files/WriteBuffer.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillmere {

WriteBuffer::~WriteBuffer() {
    if (m_fd >= 0)
        platform::close(m_fd);
}

int WriteBuffer::close() {
    flush(Whole, Keep);
    giveBackReserved();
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
    m_written += bytes.size();
    startWriteBack();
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
        startWriteBack();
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
    reserveFor(bytes.size());
    m_error = platform::writeAll(m_fd, bytes.data(), bytes.size(), m_cancel);
}

// An output that fits the buffer is written in one go and needs no room ahead. A stretch that
// cannot be had (no such call there, or no room for a whole stretch) is not asked for again: the
// writes then take room as they go, as they would have anyway, and fail only where they would
// have failed.
void WriteBuffer::reserveFor(std::size_t size) {
    if (!m_reserve || m_capacity < m_limit || m_written + size <= m_reservedTo)
        return;
    const std::uint64_t from = std::max(m_reservedTo, m_written);
    const std::uint64_t to = m_written + size + kReserveStretch;
    const int error = platform::reserveSpace(m_fd, from, to - from);
    if (error != 0)
        m_reserve = false;
    // A call that ran out of room may still have taken part of the stretch.
    if (error != EOPNOTSUPP)
        m_reservedTo = to;
}

// Only a hint: whatever it does, the final sync writes what is left, and reports what failed.
void WriteBuffer::startWriteBack() {
    if (!m_writeBack || m_error || m_written - m_writtenBackTo < kWriteBackStretch)
        return;
    if (platform::startWriteBack(m_fd, m_writtenBackTo, m_written - m_writtenBackTo) != 0)
        m_writeBack = false;
    m_writtenBackTo = m_written;
}

// Room past the end that was taken and not written into goes back to the file system, so that
// the output holds only the room its bytes need. The bytes are all there whatever this does, so
// a failure here is no failure of the output. After a failed write the file ends where the last
// write that worked left it, short of what was handed over: it is cut there, never lengthened.
void WriteBuffer::giveBackReserved() {
    if (m_reservedTo == 0 || m_fd < 0)
        return;
    std::uint64_t end = m_written;
    if (m_error) {
        const platform::Result<platform::Status> st = platform::status(m_fd);
        if (!st)
            return;
        end = std::min<std::uint64_t>(end, st.value.size);
    }
    platform::cutToSize(m_fd, end);
    m_reservedTo = 0;
}

} // namespace quillmere
