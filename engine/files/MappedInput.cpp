// The reader's views: how a ReadBuffer that reads through views of its file slides them along.
#include "files/MappedInput.h"

#include "files/ReadBuffer.h"
#include "platform/Platform.h"

#include <algorithm>

namespace quillmere {

int MappedView::map(int fd, unsigned long long offset, std::size_t size, bool populate,
                    std::atomic<bool>* shrunk) {
    reset();
    const platform::MappedBytes view = platform::mapView(fd, offset, size, populate, shrunk);
    if (!view.bytes)
        return view.error;
    m_bytes = view.bytes;
    m_size = size;
    return 0;
}

void MappedView::reset() {
    if (m_bytes)
        platform::unmapView(m_bytes, m_size);
    m_bytes = nullptr;
    m_size = 0;
}

void ReadBuffer::readThroughViews(std::size_t window, unsigned long long size) {
    const std::size_t granularity = platform::viewGranularity();
    m_window = std::max(granularity, (window + granularity - 1) / granularity * granularity);
    m_sizeAtOpen = size;
}

// The next view starts at the unread bytes, where the view's granularity allows, and reaches a
// window beyond them; a line longer than that takes a view half as long again as what is unread,
// so that it is mapped a few times, not once per window. The view before stays while it holds
// the last line handed out; any older one goes, pages and all, so that the memory taken stays
// that of a window or two however large the file, and that of a long line when there is one.
//
// Nothing beyond the size at the open is ever mapped, nor anything the file no longer holds: its
// size is asked before each view. A file found shorter ends here, short of that size, which the
// check for a changed input finds, as it finds a file cut short under read(); one cut short
// after the check reads as zeros and is found the same way (platform::mapView).
bool ReadBuffer::slide() {
    if (!m_heldInRetired)
        m_retiredView.reset();
    const unsigned long long begin = m_viewOffset + m_begin;
    const unsigned long long end = m_viewOffset + m_end;
    if (end >= m_sizeAtOpen) {
        m_reachedEnd = true;
        return false;
    }
    const platform::Result<platform::Status> now = platform::status(m_fd);
    if (!now) {
        m_ioError = true;
        m_error = now.error;
        return false;
    }
    if (now.value.size < m_sizeAtOpen) {
        m_reachedEnd = true;
        return false;
    }
    const unsigned long long from = begin - begin % platform::viewGranularity();
    const auto unread = static_cast<std::size_t>(end - from);
    const auto size = static_cast<std::size_t>(
        std::min<unsigned long long>(unread + std::max(m_window, unread / 2), m_sizeAtOpen - from));
    MappedView next;
    if (const int error = next.map(m_fd, from, size, size <= 2 * m_window, &m_shrunk)) {
        // A file that cannot be mapped at all is read into the buffer instead.
        if (!m_view && !m_retiredView && end == 0) {
            m_window = 0;
            return fill();
        }
        m_ioError = true;
        m_error = error;
        return false;
    }
    if (m_held != kNone && !m_heldInRetired) {
        m_retiredView = std::move(m_view);
        m_heldInRetired = true;
    }
    m_view = std::move(next);
    m_base = const_cast<char*>(m_view.bytes()); // read, never written
    m_viewOffset = from;
    m_begin = static_cast<std::size_t>(begin - from);
    m_end = size;
    m_bytesRead = from + size;
    return true;
}

} // namespace quillmere
