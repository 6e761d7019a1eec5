#include "InputFile.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmere {

InputFile::InputFile(int fd, const platform::Status& st, bool lineFeedEnds, std::size_t bufferSize)
    : ReadBuffer(fd, std::clamp<std::size_t>(static_cast<std::size_t>(st.size) + kSmallest,
                                             kSmallest, std::max(bufferSize, kSmallest))),
      m_opened{st.device, st.inode, st.inodeHigh, st.size, st.modified, st.changed},
      m_lineFeedEnds(lineFeedEnds) {}

bool InputFile::changedWhileRead() const {
    platform::Status now;
    int error = 0;
    if (!platform::status(descriptor(), now, error))
        return false; // a descriptor that cannot be asked has nothing more to tell
    return now.size != m_opened.size || now.modified != m_opened.modified ||
           now.changed != m_opened.changed || (reachedEnd() && bytesRead() < m_opened.size);
}

namespace {

Reason notRegularReason(const platform::Status& st) {
    switch (st.kind) {
    case platform::Kind::Directory:
        return Reason::of(Reason::Kind::Directory);
    case platform::Kind::Fifo:
        return Reason::of(Reason::Kind::Pipe);
    default:
        return Reason::of(Reason::Kind::NotRegular);
    }
}

} // namespace

std::unique_ptr<InputFile> InputFile::open(const std::string& name, bool lineFeedEnds,
                                           std::size_t bufferSize, Reason& reason) {
    if (name.empty() || name.find('\0') != std::string::npos) {
        reason = Reason::system(ENOENT);
        return nullptr;
    }
    int error = 0;
    const int fd = platform::openForReading(name, error);
    if (fd == -1) {
        reason = Reason::system(error);
        return nullptr;
    }
    return take(fd, lineFeedEnds, bufferSize, reason);
}

std::unique_ptr<InputFile> InputFile::adopt(int fd, bool lineFeedEnds, std::size_t bufferSize,
                                            Reason& reason) {
    int error = 0;
    const int copy = platform::duplicate(fd, error);
    if (copy == -1) {
        reason = Reason::system(error);
        return nullptr;
    }
    return take(copy, lineFeedEnds, bufferSize, reason);
}

// Only a regular file is taken: a directory, FIFO or device could block or never end.
std::unique_ptr<InputFile> InputFile::take(int fd, bool lineFeedEnds, std::size_t bufferSize,
                                           Reason& reason) {
    platform::Status st;
    int error = 0;
    if (!platform::status(fd, st, error))
        reason = Reason::system(error);
    else if (st.kind != platform::Kind::Regular)
        reason = notRegularReason(st);
    else
        return std::unique_ptr<InputFile>(new InputFile(fd, st, lineFeedEnds, bufferSize));
    platform::close(fd);
    return nullptr;
}

int InputFile::readChars(std::size_t count, std::string& out) {
    skipPendingLineFeed();
    while (available() < count && refill()) {
    }
    if (failed())
        return err::kDeviceIo;
    if (available() < count)
        return err::kInputPastEnd;
    out.assign(bytes() + m_begin, count);
    m_begin += count;
    release();
    return err::kOk;
}

int InputFile::readAtMost(std::size_t count, std::string& out) {
    const int error = readChars(count, out);
    if (error != err::kInputPastEnd)
        return error;
    out.assign(bytes() + m_begin, available());
    m_begin = m_end;
    release();
    return err::kOk;
}

int InputFile::rewind() {
    if (!restart())
        return err::kDeviceIo;
    forgetLineEndsAhead();
    m_pendingLineFeed = false;
    return err::kOk;
}

bool InputFile::atEndOfBuffer() {
    skipPendingLineFeed();
    return failed() || (available() == 0 && !refill());
}

// A line whose end has not been found yet, or whose line feed may still be to read: find the
// next end, or refill the buffer.
int InputFile::readLineSlowly(std::string_view& line) {
    if (!m_pendingLineFeed) {
        const char* end = nextLineEnd();
        if (end && bytes() + m_end - end >= 2) {
            line = takeLine(static_cast<std::size_t>(end - bytes()));
            return err::kOk;
        }
    }
    return readLineAcrossRefill(line);
}

const char* InputFile::nextLineEnd() {
    for (;;) {
        while (m_nextEnd < m_endCount) {
            const std::size_t at = m_scanFrom + m_ends[m_nextEnd++];
            if (at >= m_begin) // an end before it was passed by a line feed or readChars
                return bytes() + at;
        }
        if (m_scanTo >= m_end)
            return nullptr;
        findLineEndsAhead();
    }
}

int InputFile::readLineAcrossRefill(std::string_view& line) {
    if (atEnd())
        return failed() ? err::kDeviceIo : err::kInputPastEnd;
    // What has been searched stays searched across a refill: a long line is scanned once.
    std::size_t searched = 0;
    for (;;) {
        const char* from = bytes() + m_begin;
        const char* end = bytes() + m_end;
        if (const char* cr = findLineEnd(from + searched, end)) {
            const auto at = static_cast<std::size_t>(cr - bytes());
            line = handOut(m_begin, at);
            m_begin = at + 1;
            // The line feed after a carriage return at the end of the buffer is looked for on
            // the next call, so that this refill cannot move the line just handed out.
            m_pendingLineFeed = *cr == kCr;
            if (m_pendingLineFeed)
                skipLineFeedInBuffer();
            break;
        }
        searched = available();
        if (!refill()) {
            if (failed())
                return err::kDeviceIo;
            // The last line may lack its line end.
            line = handOut(m_begin, m_end);
            m_begin = m_end;
            break;
        }
    }
    return err::kOk;
}

// The line ends in the stretch of bytes after the last one searched, or after m_begin when that
// is further, as offsets from the stretch's start.
void InputFile::findLineEndsAhead() {
    const std::size_t from = std::max(m_scanTo, m_begin) & ~(blocks::kSize - 1);
    const std::size_t to = std::min(from + lineEnds::kStretch, m_end);
    m_endCount = lineEnds::find(bytes() + from, to - from, m_lineFeedEnds, m_ends.data());
    m_scanFrom = from;
    m_scanTo = to;
    m_nextEnd = 0;
}

// A carriage return, or with line-feed ends also a line feed, whichever comes first; nullptr
// when none of the bytes up to `to` is one.
const char* InputFile::findLineEnd(const char* from, const char* to) const {
    if (from == to)
        return nullptr; // an empty range may have no storage at all
    const auto size = static_cast<std::size_t>(to - from);
    const char* cr = static_cast<const char*>(std::memchr(from, kCr, size));
    if (!m_lineFeedEnds) [[likely]]
        return cr;
    const std::size_t before = cr ? static_cast<std::size_t>(cr - from) : size;
    const char* lf =
        before > 0 ? static_cast<const char*>(std::memchr(from, kLf, before)) : nullptr;
    return lf ? lf : cr;
}

void InputFile::skipLineFeedInBuffer() {
    if (available() > 0) {
        if (bytes()[m_begin] == kLf)
            ++m_begin;
        m_pendingLineFeed = false;
    }
}

void InputFile::skipPendingLineFeed() {
    if (!m_pendingLineFeed)
        return;
    if (available() > 0 || refill())
        skipLineFeedInBuffer();
    m_pendingLineFeed = false;
}

} // namespace quillmere
