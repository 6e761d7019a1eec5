#include "files/InputFile.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace quillmere {

InputFile::InputFile(int fd, const platform::Status& st, bool lineFeedEnds, std::size_t bufferSize)
    : ReadBuffer(fd, std::clamp<std::size_t>(static_cast<std::size_t>(st.size) + kSmallest,
                                             kSmallest, std::max(bufferSize, kSmallest))),
      m_opened{st.device, st.inode, st.inodeHigh, st.size, st.modified, st.changed},
      m_lineFeedEnds(lineFeedEnds) {}

bool InputFile::changedWhileRead() const {
    if (shrankBeneath())
        return true;
    const platform::Result<platform::Status> asked = platform::status(descriptor());
    if (!asked)
        return false; // a descriptor that cannot be asked has nothing more to tell
    const platform::Status& now = asked.value;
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
    const platform::Descriptor opened = platform::openForReading(name);
    if (!opened) {
        reason = Reason::system(opened.error);
        return nullptr;
    }
    return take(opened.value, lineFeedEnds, bufferSize, reason);
}

std::unique_ptr<InputFile> InputFile::open(const std::string& name, bool lineFeedEnds,
                                           std::size_t bufferSize, Reason& reason,
                                           Reading reading) {
    std::unique_ptr<InputFile> input = open(name, lineFeedEnds, bufferSize, reason);
    if (input && input->size() > 0 && reading == Reading::Mapped)
        input->readThroughViews(kWindowsPerBuffer * bufferSize, input->size());
    return input;
}

std::unique_ptr<InputFile> InputFile::adopt(int fd, bool lineFeedEnds, std::size_t bufferSize,
                                            Reason& reason) {
    const platform::Descriptor copy = platform::duplicate(fd);
    if (!copy) {
        reason = Reason::system(copy.error);
        return nullptr;
    }
    return take(copy.value, lineFeedEnds, bufferSize, reason);
}

// Only a regular file is taken: a directory, FIFO or device could block or never end.
std::unique_ptr<InputFile> InputFile::take(int fd, bool lineFeedEnds, std::size_t bufferSize,
                                           Reason& reason) {
    const platform::Result<platform::Status> st = platform::status(fd);
    if (!st)
        reason = Reason::system(st.error);
    else if (st.value.kind != platform::Kind::Regular)
        reason = notRegularReason(st.value);
    else
        return std::unique_ptr<InputFile>(new InputFile(fd, st.value, lineFeedEnds, bufferSize));
    platform::close(fd);
    return nullptr;
}

ReadResult InputFile::readChars(std::size_t count, std::string& out) {
    while (available() < count && refill()) {
    }
    if (failed())
        return ReadResult::Failed;
    if (available() < count)
        return ReadResult::End;
    out.assign(bytes() + m_begin, count);
    m_begin += count;
    release();
    return ReadResult::Read;
}

ReadResult InputFile::readAtMost(std::size_t count, std::string& out) {
    const ReadResult result = readChars(count, out);
    if (result != ReadResult::End)
        return result;
    out.assign(bytes() + m_begin, available());
    m_begin = m_end;
    release();
    return ReadResult::Read;
}

ReadResult InputFile::rewind() {
    if (!restart())
        return ReadResult::Failed;
    forgetLineEndsAhead();
    return ReadResult::Read;
}

bool InputFile::atEndOfBuffer() {
    return failed() || (available() == 0 && !refill());
}

// A line whose end has not been found yet, or whose carriage return is the last byte in the
// buffer: the buffer is refilled until the end comes, or the input does.
ReadResult InputFile::readLineSlowly(std::string_view& line) {
    if (atEnd())
        return failed() ? ReadResult::Failed : ReadResult::End;
    for (;;) {
        const char* end = nextLineEnd();
        // The byte after a carriage return may be its line feed: it must be in the buffer first.
        if (end && (*end != kCr || end + 1 < bytes() + m_end)) {
            line = takeLine(static_cast<std::size_t>(end - bytes()));
            return ReadResult::Read;
        }
        // The refill moves the unread bytes but keeps their order. What has been searched stays
        // searched, so that a long line is scanned once.
        const std::size_t searched =
            (end ? static_cast<std::size_t>(end - bytes()) : m_end) - m_begin;
        if (!refill()) {
            if (end) { // nothing after the carriage return, or a read error
                line = takeLine(m_begin + searched);
                return ReadResult::Read;
            }
            if (failed())
                return ReadResult::Failed;
            // The last line may lack its line end.
            line = handOut(m_begin, m_end);
            m_begin = m_end;
            return ReadResult::Read;
        }
        m_scanTo = m_begin + searched;
    }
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

} // namespace quillmere
