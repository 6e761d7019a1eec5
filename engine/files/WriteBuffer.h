// Bytes written front to back through one buffer, which starts small, so that a small output
// costs little, and doubles with every flush up to its full size. Every byte leaves through
// flush(). A write that failed once fails every later one, with the same error. Errors are
// errno numbers (ENOSPC, EDQUOT, EIO ...); 0 is success.
#pragma once

#include "files/Buffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmere {

class WriteBuffer {
public:
    // Writes to `fd`, which it closes, through a buffer of at most `limit` bytes.
    WriteBuffer(int fd, std::size_t limit) : m_limit(limit), m_fd(fd) {}
    ~WriteBuffer();
    WriteBuffer(const WriteBuffer&) = delete;
    WriteBuffer& operator=(const WriteBuffer&) = delete;

    // Writes out what is pending and closes the file. Allocates nothing and throws nothing, so
    // that it can be part of any clean-up.
    int close();
    // Writes out what is pending and keeps the file open, to be synced or named; allocates
    // nothing.
    int writeOut() {
        flush(Whole, Keep);
        giveBackReserved();
        return m_error;
    }
    // The descriptor written to, while it is open.
    int descriptor() const { return m_fd; }
    // How many bytes have been handed to it, written out or not.
    std::uint64_t bytesWritten() const { return m_written + m_used; }

    // 0, or the errno of the first write that failed.
    int error() const { return m_error; }
    // A write that waits for a non-blocking file (a FIFO whose reader stopped reading) gives up
    // with ECANCELED once `cancel` is set, instead of waiting for ever.
    void stopWhen(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    // For a new regular file that nobody else writes: once the output outgrows the buffer, room
    // on the disk is taken a stretch ahead of the writes, and what was not used is given back
    // when the last bytes are written out.
    void reserveAhead() { m_reserve = true; }
    // For a file that will be synced before it takes its name: every stretch written is handed
    // to the disk at once, without waiting for it, so that the final sync finds little left to
    // write and a conversion ends (or is cancelled) soon after its last record.
    void writeBackAsWritten() { m_writeBack = true; }

protected:
    // Room for `size` more bytes at the end of the buffer, flushing or growing it; null when they
    // would not fit even in an empty buffer of the full size.
    char* makeRoom(std::size_t size);
    bool fits(std::size_t size) const { return size <= m_capacity - m_used; }
    char* bufferStart() const { return m_buffer.get(); }
    char* usedEnd() const { return m_buffer.get() + m_used; }
    // The buffer filled up to `end`.
    int advance(const char* end) {
        m_used = static_cast<std::size_t>(end - m_buffer.get());
        return m_error;
    }
    // Bytes too many for the buffer go straight to the file, after what is pending.
    void writeThrough(std::string_view bytes);

    std::size_t m_limit;

private:
    enum Flush { Whole, Partly };
    enum Growth { Grow, Keep };
    void flush(Flush how, Growth growth = Grow);
    void enlarge();
    void writeAll(std::string_view bytes);
    void reserveFor(std::size_t size);
    void giveBackReserved();
    void startWriteBack();

    static constexpr int kClosed = -2;
    static constexpr std::size_t kFirstCapacity = 4096;
    // Writes cover whole pages of the file where they can, so that the kernel's copies run aligned.
    static constexpr std::size_t kPage = 4096;
    // On ext4 this cut the system time of writing a 300 MiB file by a quarter; a larger stretch
    // gained nothing more.
    static constexpr std::uint64_t kReserveStretch = std::uint64_t{8} << 20;
    // The kernel is asked to start writing each time this much more has been written: large
    // enough that the calls cost nothing worth measuring, small enough that a gigabyte leaves
    // only the last few megabytes to the final sync.
    static constexpr std::uint64_t kWriteBackStretch = std::uint64_t{8} << 20;

    int m_fd;
    Buffer m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    std::uint64_t m_written = 0;
    int m_error = 0;
    const std::atomic<bool>* m_cancel = nullptr;
    bool m_reserve = false;
    // Room was asked for up to here; the file may hold room it does not use.
    std::uint64_t m_reservedTo = 0;
    bool m_writeBack = false;
    // Bytes before this have been handed to the disk.
    std::uint64_t m_writtenBackTo = 0;
};

} // namespace quillmere
