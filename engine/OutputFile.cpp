#include "OutputFile.h"

#include "Utf8Translation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace quillmere {

// The buffer holds at least one character of UTF-8 as it is copied, even when tests make it tiny.
OutputFile::OutputFile(int fd, std::size_t bufferSize, std::shared_ptr<const CodePage> utf8)
    : m_fd(fd), m_limit(std::max(bufferSize, sizeof(CodePage::Character::bytes))),
      m_utf8(std::move(utf8)) {}

OutputFile::~OutputFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int OutputFile::close() {
    flush(Whole, Keep);
    if (m_fd >= 0 && ::close(m_fd) != 0 && !m_error)
        fail(errno);
    m_fd = kClosed;
    return m_error;
}

char* OutputFile::makeRoom(std::size_t size) {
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

// The bytes are assembled where they can be translated in place to the start of the room.
char* OutputFile::roomToTranslate(std::size_t size) {
    const std::size_t behind = utf8::placeToTranslateInPlace(size);
    char* to = makeRoom(utf8::mostTranslated(size));
    if (!to)
        return nullptr;
    m_untranslated = static_cast<std::size_t>(to - m_buffer.get()) + behind;
    return to + behind;
}

// The bytes assembled since roomToTranslate, translated in place.
char* OutputFile::translate(const char* end) {
    const char* from = m_buffer.get() + m_untranslated;
    return utf8::translate(m_buffer.get() + m_used, {from, static_cast<std::size_t>(end - from)},
                           *m_utf8);
}

int OutputFile::writeLinePiecewise(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces)
        put(piece);
    put("\r\n");
    return m_error;
}

int OutputFile::writeRecordPiecewise(std::string_view lead,
                                     std::initializer_list<std::string_view> fields) {
    put(lead);
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            put(",");
        first = false;
        put("\"");
        for (std::size_t quote; (quote = field.find('"')) != std::string_view::npos;) {
            put(field.substr(0, quote + 1));
            put("\"");
            field.remove_prefix(quote + 1);
        }
        put(field);
        put("\"");
    }
    put("\r\n");
    return m_error;
}

// Appends to the current line. A piece larger than the buffer goes straight to the file, so an
// enormous line is never held twice.
void OutputFile::put(std::string_view piece) {
    if (m_utf8)
        putUtf8(piece);
    else
        putBytes(piece);
}

void OutputFile::putBytes(std::string_view piece) {
    if (piece.empty())
        return; // an empty field may have no storage at all
    if (piece.size() > m_limit) {
        flush(Whole);
        writeAll(piece);
        return;
    }
    char* to = makeRoom(piece.size());
    std::memcpy(to, piece.data(), piece.size());
    advance(to + piece.size());
}

// A piece in parts small enough that each fits the buffer once translated.
void OutputFile::putUtf8(std::string_view piece) {
    const std::size_t part = (m_limit - 1) / 3;
    while (!piece.empty()) {
        const std::string_view now = piece.substr(0, part);
        advance(utf8::translate(makeRoom(utf8::mostTranslated(now.size())), now, *m_utf8));
        piece.remove_prefix(now.size());
    }
}

void OutputFile::fail(int e) {
    m_error = err::writeError(e);
    m_systemError = e;
}

// Partly: once the buffer has its full size, the bytes beyond the file's last whole page stay and
// move to the front, so that every write after the first few covers whole pages. An emptied buffer
// grows unless told to keep its size: a close must not allocate.
void OutputFile::flush(Flush how, Growth growth) {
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
void OutputFile::enlarge() {
    m_capacity =
        m_capacity == 0 ? std::min(kFirstCapacity, m_limit) : std::min(2 * m_capacity, m_limit);
    m_buffer = uninitialised(m_capacity);
}

void OutputFile::writeAll(std::string_view bytes) {
    while (!m_error && !bytes.empty()) {
        ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n == 0)
            fail(EIO);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            waitUntilWritable(); // a stream handed to us may be non-blocking
        else if (errno != EINTR)
            fail(errno);
    }
}

void OutputFile::waitUntilWritable() {
    pollfd p{m_fd, POLLOUT, 0};
    ::poll(&p, 1, -1);
}

} // namespace quillmere
