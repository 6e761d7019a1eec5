// An input read front to back, its lines handed out as views into one buffer. The usual read of
// a line is inline, so that a conversion's loop over its entries makes no call per line.
#pragma once

#include "files/ReadBuffer.h"
#include "text/ByteWords.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <quillmere/Conversion.h>
#include <string>
#include <string_view>

namespace quillmere {

namespace platform {
struct Status;
} // namespace platform

// How a read of the input went: what was asked for was read, the input ended first, or a read
// failed (its errno is InputFile::error()).
enum class ReadResult { Read, End, Failed };

// The line rules over a ReadBuffer: a line ends at a carriage return, and a line feed right after
// it belongs to it.
class InputFile : private ReadBuffer {
public:
    // Buffered transfers of this size keep the conversion at disk speed. A smaller input gets a
    // buffer of its own size; tests that need lines to straddle a refill make it small.
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // The regular file `name`, or nothing with the reason in `reason` (the system's error, or a
    // folder, pipe or device). A line also ends at a line feed alone when `lineFeedEnds`; the
    // buffer holds `bufferSize` bytes at most.
    static std::unique_ptr<InputFile> open(const std::string& name, bool lineFeedEnds,
                                           std::size_t bufferSize, Reason& reason);
    // The same, read the way `reading` says: Mapped reads it through views of the file, in
    // windows of kWindowsPerBuffer times `bufferSize`, where it can be mapped. Automatic reads it
    // into the buffer. Views of 2 MiB took about a tenth less CPU time on Linux 6.18, which maps
    // the page cache's 2 MiB pages whole, but the view kept for the last line handed out then
    // holds a whole 2 MiB page too: the converter's peak memory went from 6 MiB to nearly 10 MiB.
    // Smaller views, or small pages, cost more CPU time than the buffer.
    using Reading = ConversionOptions::Reading;
    static constexpr std::size_t kWindowsPerBuffer = 4;
    static std::unique_ptr<InputFile> open(const std::string& name, bool lineFeedEnds,
                                           std::size_t bufferSize, Reason& reason, Reading reading);
    // The same for an open descriptor, of which it takes a copy: standard input.
    static std::unique_ptr<InputFile> adopt(int fd, bool lineFeedEnds, std::size_t bufferSize,
                                            Reason& reason);

    unsigned long long device() const { return m_opened.device; }
    unsigned long long inode() const { return m_opened.inode; }
    unsigned long long inodeHigh() const { return m_opened.inodeHigh; }
    // Its size when it was opened.
    unsigned long long size() const { return m_opened.size; }
    // When its bytes and its status last changed, when it was opened.
    long long modified() const { return m_opened.modified; }
    long long changed() const { return m_opened.changed; }

    // Whether the file was changed while it was read: its size or times are not those it had at
    // the open, or its end came before the size it had then. Asked after the last read, so that
    // a conversion cut short or padded by a writer elsewhere is not taken for the whole.
    bool changedWhileRead() const;

    // Exactly `count` characters, line ends included; End, yielding nothing, when fewer remain.
    ReadResult readChars(std::size_t count, std::string& out);
    // Up to `count` characters: all that remain when fewer do.
    ReadResult readAtMost(std::size_t count, std::string& out);
    ReadResult rewind();

    // The characters up to the next carriage return (or, with line-feed ends, line feed), as a
    // view into the buffer; a line feed right after a carriage return is consumed with it. The
    // view stays valid through the next read of a line, so that an entry line and its description
    // can be used together; any later call may move it. Past the end it gives End and leaves
    // `line` as it was.
    ReadResult readLine(std::string_view& line) {
        // The usual case first: the next line end already found, the byte after it in the buffer.
        if (m_nextEnd < m_endCount) [[likely]] {
            std::size_t at = m_scanFrom + m_ends[m_nextEnd];
            // With line-feed ends the line feed of a CR LF is found as well: it is passed here.
            if (at < m_begin && m_nextEnd + 1 < m_endCount)
                at = m_scanFrom + m_ends[++m_nextEnd];
            if (at >= m_begin && at + 1 < m_end) {
                ++m_nextEnd;
                line = takeLine(at);
                return ReadResult::Read;
            }
        }
        // Through a view of its own, so that the caller's never has its address taken: it stays
        // in registers. In memory, its two halves were stored apart and loaded as one, which the
        // processor cannot forward from its stores, and every entry waited for it.
        std::string_view slowly;
        const ReadResult result = readLineSlowly(slowly);
        if (result == ReadResult::Read)
            line = slowly;
        return result;
    }

    // Whether the `count` bytes from `at`, in one of the last two lines handed out, can be read:
    // that line's and those the reader holds after it, whatever they are. A line that a refill
    // left in an older buffer has none that are known.
    bool readable(const char* at, std::size_t count) const {
        const auto from = reinterpret_cast<std::uintptr_t>(at);
        const auto begin = reinterpret_cast<std::uintptr_t>(bytes());
        const std::uintptr_t end = begin + m_end;
        return from >= begin && from <= end && count <= end - from;
    }

    // True at the end of the input, and also once a read has failed: nothing more comes. A read
    // error ends the input even with the start of a line still in the buffer.
    bool atEnd() {
        if (m_begin < m_end && !failed())
            return false;
        return atEndOfBuffer();
    }
    // Whether the input stopped at a read error rather than at its end.
    using ReadBuffer::bytesRead;
    using ReadBuffer::error;
    using ReadBuffer::failed;
    using ReadBuffer::stopWhen;

private:
    InputFile(int fd, const platform::Status& st, bool lineFeedEnds, std::size_t bufferSize);
    static std::unique_ptr<InputFile> take(int fd, bool lineFeedEnds, std::size_t bufferSize,
                                           Reason& reason);

    static constexpr char kCr = '\r';
    static constexpr char kLf = '\n';

    // The first line end from m_begin on, or nullptr when there is none before m_end.
    const char* nextLineEnd();
    void findLineEndsAhead();
    // The line ends found ahead are no longer where they were.
    void forgetLineEndsAhead() {
        m_scanTo = 0;
        m_endCount = m_nextEnd = 0;
    }

    // The line that ends at `at`: the reader goes past its line end, and past a line feed right
    // after a carriage return. Every line is taken here, so that a line end's bytes are the same
    // wherever the buffer happens to stop; a carriage return is taken only with the byte after it
    // in the buffer, or at the end of the input.
    std::string_view takeLine(std::size_t at) {
        const std::string_view line = handOut(m_begin, at);
        const char* end = bytes() + at;
        m_begin = at + 1 + (at + 1 < m_end && end[0] == kCr && end[1] == kLf);
        return line;
    }

    ReadResult readLineSlowly(std::string_view& line);
    bool atEndOfBuffer();
    // The bytes move, or more come: the line ends found ahead go with them.
    bool refill() {
        forgetLineEndsAhead();
        return fill();
    }

    // What the file was when it was opened.
    struct Opened {
        unsigned long long device;
        unsigned long long inode;
        unsigned long long inodeHigh;
        unsigned long long size;
        long long modified;
        long long changed;
    } m_opened;
    bool m_lineFeedEnds;

    // Line ends are found ahead of the reader, a stretch of the buffer at a time: one tight loop
    // over the bytes, where a search per line would pay a call, or a mispredicted branch, for
    // every line. Those in [m_scanFrom, m_scanTo) are kept as offsets from m_scanFrom; the next
    // to hand out is m_ends[m_nextEnd]. A stretch holds at most one end per byte, and what is
    // written past the last end found stays within the places of the bytes searched.
    std::size_t m_scanFrom = 0;
    std::size_t m_scanTo = 0;
    unsigned m_endCount = 0;
    unsigned m_nextEnd = 0;
    std::array<std::uint16_t, lineEnds::kStretch> m_ends;
};

} // namespace quillmere
