#include "TextFiles.h"

#include "ByteWords.h"
#include "CodePage.h"
#include "NewFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillmere {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

int openError(int e) {
    switch (e) {
    case ENOENT:
        return err::kFileNotFound;
    case ENOTDIR:
        return err::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return err::kPermissionDenied;
    case ENAMETOOLONG:
        return err::kBadFileName;
    default:
        return err::kPathFileAccess;
    }
}

int writeError(int e) {
    return e == ENOSPC || e == EDQUOT ? err::kDiskFull : err::kDeviceIo;
}

// Clears O_NONBLOCK once the open no longer needs it, so that reads and writes behave normally.
void makeBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

std::string systemReason(int e) {
    return std::strerror(e);
}

constexpr const char* kSameFileAsInput = "the same file as the input";

// What a file that cannot be the input is, in the user's words.
std::string notRegularReason(const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        return "is a directory";
    return std::string(S_ISFIFO(st.st_mode) ? reason::kPipe : "not a regular file");
}

// Bytes of a buffer that is filled before it is read: nothing is gained by zeroing them first.
// Buffers start on a cache line, so that the kernel's copies into and out of them run aligned.
constexpr std::size_t kAlignment = 64;
// Writes cover whole pages of the file where they can, for the same reason.
constexpr std::size_t kPage = 4096;

struct FreeAligned {
    void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{kAlignment}); }
};
using Buffer = std::unique_ptr<char[], FreeAligned>;

Buffer uninitialised(std::size_t size) {
    return Buffer(static_cast<char*>(::operator new[](size, std::align_val_t{kAlignment})));
}

// These are forced inline into the record writer: as calls, saving registers cost as much as
// the work on a field of a few bytes.
using words::holds;
using words::load32;
using words::load64;

// The first `byte` in [from, to), or nullptr. Up to 16 bytes are covered by two overlapping
// words, and only a hit, which is rare, is looked at byte by byte; memchr takes longer ranges.
[[gnu::always_inline]] inline const char* findByte(const char* from, const char* to, char byte) {
    const std::size_t size = static_cast<std::size_t>(to - from);
    if (size >= 8 && size <= 16) {
        if (!holds(load64(from), byte) && !holds(load64(to - 8), byte))
            return nullptr;
    } else if (size >= 4 && size < 8) {
        if (!holds(load32(from) | load32(to - 4) << 32, byte))
            return nullptr;
    } else if (size == 0) {
        return nullptr; // an empty range may have no storage at all
    }
    return static_cast<const char*>(std::memchr(from, byte, size));
}

// Copies [from, from + size) to `to` and returns its end.
[[gnu::always_inline]] inline char* copyBytes(char* to, const char* from, std::size_t size) {
    if (size >= 8 && size <= 16) {
        const std::uint64_t head = load64(from);
        const std::uint64_t tail = load64(from + size - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4 && size < 8) {
        const auto head = static_cast<std::uint32_t>(load32(from));
        const auto tail = static_cast<std::uint32_t>(load32(from + size - 4));
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else if (size > 0 && size < 4) {
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    } else if (size > 16) {
        std::memcpy(to, from, size);
    }
    return to + size;
}

} // namespace

// Lines are handed out as views into one buffer. A refill never moves the last line handed out:
// the unread rest goes to the front of the buffer and new bytes are read in up to that line, so
// an entry line stays where it is while its description is read. Only when that leaves too
// little room (lines near the buffer's size) does the buffer grow, and the old one is kept for
// as long as that line may be in use.
class InputFile {
public:
    InputFile(int fd, const struct stat& st, bool lineFeedEnds, std::size_t bufferSize)
        : m_fd(fd), m_device(st.st_dev), m_inode(st.st_ino), m_lineFeedEnds(lineFeedEnds),
          m_capacity(std::clamp<std::size_t>(static_cast<std::size_t>(st.st_size) + kSmallest,
                                             kSmallest, std::max(bufferSize, kSmallest))) {}
    ~InputFile() { ::close(m_fd); }

    unsigned long long device() const { return m_device; }
    unsigned long long inode() const { return m_inode; }

    int readChars(std::size_t count, std::string& out) {
        skipPendingLineFeed();
        while (available() < count && fill()) {
        }
        if (m_ioError)
            return err::kDeviceIo;
        if (available() < count)
            return err::kInputPastEnd;
        out.assign(m_buffer.get() + m_begin, count);
        m_begin += count;
        release();
        return err::kOk;
    }

    int readAtMost(std::size_t count, std::string& out) {
        const int error = readChars(count, out);
        if (error != err::kInputPastEnd)
            return error;
        out.assign(m_buffer.get() + m_begin, available());
        m_begin = m_end;
        release();
        return err::kOk;
    }

    int rewind() {
        if (::lseek(m_fd, 0, SEEK_SET) == -1) {
            m_systemError = errno;
            return err::kDeviceIo;
        }
        m_begin = m_end = 0;
        release();
        m_retired.reset();
        m_pendingLineFeed = false;
        m_ioError = false;
        return err::kOk;
    }

    int readLine(std::string_view& line) {
        // The usual case first: a whole line in the buffer, its line feed with it.
        if (!m_pendingLineFeed) {
            const char* from = m_buffer.get() + m_begin;
            const char* end = m_buffer.get() + m_end;
            const char* cr = findLineEnd(from, end);
            if (cr && end - cr >= 2) {
                line = handOut({from, static_cast<std::size_t>(cr - from)});
                m_begin = static_cast<std::size_t>(cr + 1 + (*cr == kCr && cr[1] == kLf) -
                                                   m_buffer.get());
                return err::kOk;
            }
        }
        return readLineAcrossRefill(line);
    }

    int readLine(std::string& line) {
        std::string_view view;
        if (int error = readLine(view))
            return error;
        line.assign(view);
        return err::kOk;
    }

    // A read error ends the input too, even with the start of a line still in the buffer.
    bool atEnd() {
        if (m_begin < m_end && !m_pendingLineFeed && !m_ioError)
            return false;
        skipPendingLineFeed();
        return m_ioError || (available() == 0 && !fill());
    }
    bool failed() const { return m_ioError; }
    int systemError() const { return m_systemError; }

private:
    // Kept out of line, so that the usual case stays small enough to save no registers.
    [[gnu::noinline]] int readLineAcrossRefill(std::string_view& line) {
        if (atEnd())
            return m_ioError ? err::kDeviceIo : err::kInputPastEnd;
        // What has been searched stays searched across a refill: a long line is scanned once.
        std::size_t searched = 0;
        for (;;) {
            const char* from = m_buffer.get() + m_begin;
            const char* end = m_buffer.get() + m_end;
            if (const char* cr = findLineEnd(from + searched, end)) {
                line = handOut({from, static_cast<std::size_t>(cr - from)});
                m_begin = static_cast<std::size_t>(cr + 1 - m_buffer.get());
                // The line feed after a carriage return at the end of the buffer is looked for
                // on the next call, so that this refill cannot move the line just handed out.
                m_pendingLineFeed = *cr == kCr;
                if (m_pendingLineFeed)
                    skipLineFeedInBuffer();
                break;
            }
            searched = available();
            if (!fill()) {
                if (m_ioError)
                    return err::kDeviceIo;
                // The last line may lack its line end.
                line = handOut({m_buffer.get() + m_begin, available()});
                m_begin = m_end;
                break;
            }
        }
        return err::kOk;
    }

    // A buffer for a file of a few bytes still takes the probe read in one go; a refill with
    // less room than this grows the buffer instead.
    static constexpr std::size_t kSmallest = 128;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::size_t available() const { return m_end - m_begin; }

    // A carriage return, or with line-feed ends also a line feed, whichever comes first;
    // nullptr when none of the bytes up to `to` is one.
    const char* findLineEnd(const char* from, const char* to) const {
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

    std::string_view handOut(std::string_view line) {
        m_held = static_cast<std::size_t>(line.data() - m_buffer.get());
        m_heldInRetired = false;
        return line;
    }

    // Nothing handed out needs to stay where it is any more.
    void release() {
        m_held = kNone;
        m_heldInRetired = false;
    }

    void skipLineFeedInBuffer() {
        if (available() > 0) {
            if (m_buffer[m_begin] == kLf)
                ++m_begin;
            m_pendingLineFeed = false;
        }
    }

    void skipPendingLineFeed() {
        if (!m_pendingLineFeed)
            return;
        if (available() > 0 || fill())
            skipLineFeedInBuffer();
        m_pendingLineFeed = false;
    }

    // Reads more behind the unread bytes; false when nothing came. The last line handed out keeps
    // its place: new bytes go either behind the unread ones, or, with the unread ones moved to
    // the front, up to that line, whichever has more room.
    bool fill() {
        if (m_ioError)
            return false;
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
        for (;;) {
            ssize_t n = ::read(m_fd, m_buffer.get() + m_end, limit - m_end);
            if (n > 0) {
                m_end += static_cast<std::size_t>(n);
                return true;
            }
            if (n == 0)
                return false;
            if (errno != EINTR) {
                m_ioError = true;
                m_systemError = errno;
                return false;
            }
        }
    }

    // A buffer twice the size, with the unread bytes at its front. The old one stays alive while
    // it holds the last line handed out.
    void grow() {
        const std::size_t unread = available();
        m_capacity = std::max(2 * m_capacity, unread + kSmallest);
        Buffer bigger = uninitialised(m_capacity);
        if (unread > 0)
            std::memcpy(bigger.get(), m_buffer.get() + m_begin, unread);
        if (m_held != kNone && !m_heldInRetired) {
            m_retired = std::exchange(m_buffer, std::move(bigger));
            m_heldInRetired = true;
        } else {
            m_buffer = std::move(bigger);
        }
        m_begin = 0;
        m_end = unread;
    }

    int m_fd;
    unsigned long long m_device;
    unsigned long long m_inode;
    bool m_lineFeedEnds;
    std::size_t m_capacity;
    Buffer m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_held = kNone; // where the last line handed out starts
    bool m_heldInRetired = false;
    Buffer m_retired;
    bool m_pendingLineFeed = false;
    bool m_ioError = false;
    int m_systemError = 0;
};

// Records are assembled straight into one buffer, which starts small, so that a small output
// costs little, and doubles with every flush up to its full size. Every byte leaves
// through flush().
class OutputFile {
public:
    OutputFile(int fd, std::size_t bufferSize, std::shared_ptr<const CodePage> utf8)
        : m_fd(fd), m_limit(bufferSize), m_utf8(std::move(utf8)) {}
    ~OutputFile() {
        if (m_fd != -1)
            ::close(m_fd);
    }

    // Room for `size` more bytes at the end of the buffer, to be filled and then committed; null
    // when they would not fit even in an empty buffer.
    char* reserve(std::size_t size) {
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
    int commit(const char* end) {
        m_used = static_cast<std::size_t>(end - m_buffer.get());
        return m_error;
    }

    // Whether bytes are translated on their way out: then records go through put().
    bool translates() const { return m_utf8 != nullptr; }

    // Appends to the current line. A piece larger than the buffer goes straight to the file,
    // so an enormous line is never held twice.
    void put(std::string_view piece) {
        if (m_utf8) [[unlikely]] {
            putUtf8(piece);
            return;
        }
        putBytes(piece);
    }

    int close() {
        flush(Whole);
        if (::close(m_fd) != 0 && !m_error)
            fail(errno);
        m_fd = -1;
        return m_error;
    }

    int error() const { return m_error; }
    int systemError() const { return m_systemError; }

private:
    static constexpr std::size_t kFirstCapacity = 4096;

    void putBytes(std::string_view piece) {
        if (piece.empty())
            return; // an empty field may have no storage at all
        if (piece.size() > m_limit) {
            flush(Whole);
            writeAll(piece);
            return;
        }
        char* to = reserve(piece.size());
        std::memcpy(to, piece.data(), piece.size());
        commit(to + piece.size());
    }

    // Each byte as its character of the code page. Bytes below 128 are ASCII in every code
    // page that is accepted and go out as they are, a run of them at a time.
    [[gnu::noinline]] void putUtf8(std::string_view piece) {
        const CodePage& page = *m_utf8;
        while (!piece.empty()) {
            const std::size_t ascii = asciiPrefix(piece);
            putBytes(piece.substr(0, ascii));
            if (ascii == piece.size())
                return;
            const CodePage::Character& character = page[static_cast<unsigned char>(piece[ascii])];
            char* to = reserve(sizeof character.bytes);
            std::memcpy(to, character.bytes, sizeof character.bytes);
            commit(to + character.size);
            piece.remove_prefix(ascii + 1);
        }
    }

    // How many bytes at the start are below 128; eight are tested at once.
    static std::size_t asciiPrefix(std::string_view s) {
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            if (words::load64(s.data() + i) & words::kHigh)
                break;
        }
        while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
            ++i;
        return i;
    }

    void fail(int e) {
        m_error = writeError(e);
        m_systemError = e;
    }

    enum Flush { Whole, Partly };

    // Partly: once the buffer has its full size, the bytes beyond the file's last whole page stay
    // and move to the front, so that every write after the first few covers whole pages.
    void flush(Flush how) {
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
        if (m_used == 0 && m_capacity < m_limit)
            enlarge();
    }

    // Only while the buffer is empty: nothing needs copying.
    void enlarge() {
        m_capacity =
            m_capacity == 0 ? std::min(kFirstCapacity, m_limit) : std::min(2 * m_capacity, m_limit);
        m_buffer = uninitialised(m_capacity);
    }

    void writeAll(std::string_view bytes) {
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

    void waitUntilWritable() {
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
    }

    int m_fd;
    std::size_t m_limit;
    std::shared_ptr<const CodePage> m_utf8;
    Buffer m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    std::uint64_t m_written = 0;
    int m_error = err::kOk;
    int m_systemError = 0;
};

namespace {

char* append(char* to, std::string_view bytes) {
    if (!bytes.empty()) // an empty view may have no storage at all
        std::memcpy(to, bytes.data(), bytes.size());
    return to + bytes.size();
}

char* endLine(char* to) {
    *to++ = kCr;
    *to++ = kLf;
    return to;
}

// The field between double quotes, a quote inside it written twice so that CSV readers read the
// field back whole.
[[gnu::always_inline]] inline char* appendQuoted(char* to, std::string_view field) {
    *to++ = '"';
    const char* from = field.data();
    const char* end = from + field.size();
    for (const char* quote; (quote = findByte(from, end, '"')); from = quote + 1) {
        to = copyBytes(to, from, static_cast<std::size_t>(quote + 1 - from));
        *to++ = '"';
    }
    to = copyBytes(to, from, static_cast<std::size_t>(end - from));
    *to++ = '"';
    return to;
}

// The most that quoted fields can take: every byte a quote, written twice.
std::size_t quotedSize(std::initializer_list<std::string_view> fields) {
    std::size_t size = 0;
    for (std::string_view field : fields)
        size += 2 * field.size() + 3; // quotes and comma
    return size;
}

} // namespace

TextFiles::TextFiles(std::size_t bufferSize) : m_bufferSize(std::max<std::size_t>(bufferSize, 1)) {}
TextFiles::~TextFiles() = default;

TextFiles::Slot* TextFiles::slot(int number) {
    if (number < 1 || number > kMaxFileNumber)
        return nullptr;
    return &m_slots[static_cast<std::size_t>(number)];
}

bool TextFiles::isOpenHere(unsigned long long device, unsigned long long inode) const {
    return std::any_of(m_slots.begin(), m_slots.end(), [&](const Slot& s) {
        return s.input && s.input->device() == device && s.input->inode() == inode;
    });
}

int TextFiles::findInput(int number, InputFile*& file) {
    Slot* s = slot(number);
    if (!s || !s->taken())
        return err::kBadFileNumber;
    if (!s->input)
        return err::kBadFileMode;
    file = s->input.get();
    return err::kOk;
}

int TextFiles::findOutput(int number, OutputFile*& file) {
    Slot* s = slot(number);
    if (!s || !s->taken())
        return err::kBadFileNumber;
    if (!s->output)
        return err::kBadFileMode;
    file = s->output.get();
    return file->error(); // a write that failed once fails every later one
}

int TextFiles::openForReading(const std::string& name, int number) {
    Slot* s = nullptr;
    if (int error = freeSlot(number, s))
        return error;
    if (name.empty() || name.find('\0') != std::string::npos)
        return failed(err::kFileNotFound, systemReason(ENOENT));
    // Non-blocking, so that a FIFO without a writer cannot hang the open.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd == -1)
        return failed(openError(errno), systemReason(errno));
    makeBlocking(fd);
    return adoptInput(fd, *s);
}

int TextFiles::adoptForReading(int fd, int number) {
    Slot* s = nullptr;
    int copy = -1;
    if (int error = copyIntoFreeSlot(fd, number, s, copy))
        return error;
    return adoptInput(copy, *s);
}

int TextFiles::freeSlot(int number, Slot*& s) {
    s = slot(number);
    if (!s)
        return err::kBadFileNumber;
    return s->taken() ? err::kFileAlreadyOpen : err::kOk;
}

int TextFiles::copyIntoFreeSlot(int fd, int number, Slot*& s, int& copy) {
    if (int error = freeSlot(number, s))
        return error;
    copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy == -1 ? failed(openError(errno), systemReason(errno)) : err::kOk;
}

// Takes `fd` as the input of `s`, or closes it when it is not a regular file: a directory,
// FIFO or device could block or never end.
int TextFiles::adoptInput(int fd, Slot& s) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return failed(err::kPathFileAccess, systemReason(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(err::kPathFileAccess, notRegularReason(st));
    }
    s.input = std::make_unique<InputFile>(fd, st, m_lineFeedEnds, m_bufferSize);
    return err::kOk;
}

int TextFiles::openForWriting(const std::string& name, int number) {
    Slot* s = nullptr;
    if (int error = freeSlot(number, s))
        return error;
    if (name.find_first_not_of(' ') == std::string::npos || name.find('\0') != std::string::npos)
        return failed(err::kBadFileName, name.empty() ? systemReason(ENOENT) : "a blank file name");
    auto newFile = std::make_unique<NewFile>();
    int fd = -1;
    const int error = newFile->open(
        name, [this](const struct stat& st) { return isOpenHere(st.st_dev, st.st_ino); }, fd);
    if (error == NewFile::kIsTheInput)
        return failed(err::kFileAlreadyOpen, kSameFileAsInput);
    if (error != 0)
        return failed(openError(error), systemReason(error));
    makeBlocking(fd);
    s->output = std::make_unique<OutputFile>(fd, m_bufferSize, m_utf8);
    m_newFile = std::move(newFile);
    return err::kOk;
}

int TextFiles::publishOutput() {
    if (!m_newFile)
        return err::kBadFileNumber;
    const int error = m_newFile->publish();
    return error == 0 ? err::kOk : failed(writeError(error), systemReason(error));
}

int TextFiles::removeOutput(std::string& reason) {
    if (!m_newFile)
        return err::kBadFileNumber;
    const int error = m_newFile->remove();
    if (error == 0)
        return err::kOk;
    reason = std::strerror(error);
    return openError(error);
}

int TextFiles::adoptForWriting(int fd, int number) {
    Slot* s = nullptr;
    int copy = -1;
    if (int error = copyIntoFreeSlot(fd, number, s, copy))
        return error;
    struct stat st {};
    if (int error = checkOutput(copy, st)) {
        ::close(copy);
        return error;
    }
    s->output = std::make_unique<OutputFile>(copy, m_bufferSize, m_utf8);
    return err::kOk;
}

// An output must not be a file open here: writing the input while reading it would destroy
// it, or feed the conversion its own records without end.
int TextFiles::checkOutput(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0)
        return failed(err::kPathFileAccess, systemReason(errno));
    if (isOpenHere(st.st_dev, st.st_ino))
        return failed(err::kFileAlreadyOpen, kSameFileAsInput);
    return err::kOk;
}

int TextFiles::failed(int error, std::string reason) {
    m_reason = std::move(reason);
    return error;
}

const std::string& TextFiles::reason() {
    // A write error is kept by its file, so that the writes themselves stay lean.
    for (const Slot& s : m_slots)
        if (s.output && s.output->error() != err::kOk)
            m_reason = systemReason(s.output->systemError());
    return m_reason;
}

int TextFiles::outputResult(const OutputFile& file, int error) {
    if (error != err::kOk)
        m_reason = systemReason(file.systemError());
    return error;
}

int TextFiles::readChars(int number, std::size_t count, std::string& out) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return inputResult(*in, in->readChars(count, out));
}

int TextFiles::readAtMost(int number, std::size_t count, std::string& out) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return inputResult(*in, in->readAtMost(count, out));
}

int TextFiles::rewind(int number) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return inputResult(*in, in->rewind());
}

int TextFiles::readLine(int number, std::string& line) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return in->readLine(line); // a read error is found by readFailed(), off the hot path
}

int TextFiles::readLine(int number, std::string_view& line) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return in->readLine(line);
}

bool TextFiles::atEnd(int number) {
    Slot* s = slot(number);
    return !s || !s->input || s->input->atEnd();
}

bool TextFiles::readFailed(int number) {
    Slot* s = slot(number);
    if (!s || !s->input || !s->input->failed())
        return false;
    m_reason = systemReason(s->input->systemError());
    return true;
}

int TextFiles::inputResult(const InputFile& file, int error) {
    if (error == err::kDeviceIo)
        m_reason = systemReason(file.systemError());
    return error;
}

int TextFiles::writeLine(int number, std::initializer_list<std::string_view> pieces) {
    OutputFile* file = nullptr;
    if (int error = findOutput(number, file))
        return error;
    OutputFile& out = *file;
    std::size_t size = 2;
    for (std::string_view piece : pieces)
        size += piece.size();
    if (char* to = out.translates() ? nullptr : out.reserve(size)) {
        for (std::string_view piece : pieces)
            to = append(to, piece);
        return out.commit(endLine(to));
    }
    for (std::string_view piece : pieces)
        out.put(piece);
    out.put("\r\n");
    return out.error();
}

int TextFiles::writeRecord(int number, std::initializer_list<std::string_view> fields) {
    return writeRecord(number, {}, fields);
}

int TextFiles::writeRecord(int number, std::string_view lead,
                           std::initializer_list<std::string_view> fields) {
    OutputFile* file = nullptr;
    if (int error = findOutput(number, file))
        return error;
    OutputFile& out = *file;
    if (char* to = out.translates() ? nullptr : out.reserve(lead.size() + quotedSize(fields) + 2)) {
        to = append(to, lead);
        bool first = true;
        for (std::string_view field : fields) {
            if (!first)
                *to++ = ',';
            first = false;
            to = appendQuoted(to, field);
        }
        return out.commit(endLine(to));
    }
    // A record too large for the buffer, or one to translate, goes out a piece at a time.
    out.put(lead);
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            out.put(",");
        first = false;
        out.put("\"");
        for (std::size_t quote; (quote = field.find('"')) != std::string_view::npos;) {
            out.put(field.substr(0, quote + 1));
            out.put("\"");
            field.remove_prefix(quote + 1);
        }
        out.put(field);
        out.put("\"");
    }
    out.put("\r\n");
    return out.error();
}

std::string TextFiles::recordLead(std::initializer_list<std::string_view> fields) {
    std::string lead(quotedSize(fields), '\0');
    char* to = lead.data();
    for (std::string_view field : fields) {
        to = appendQuoted(to, field);
        *to++ = ',';
    }
    lead.resize(static_cast<std::size_t>(to - lead.data()));
    return lead;
}

int TextFiles::close(int number) {
    Slot* s = slot(number);
    if (!s || !s->taken())
        return err::kBadFileNumber;
    int result = err::kOk;
    if (s->output)
        result = outputResult(*s->output, s->output->close());
    s->input.reset();
    s->output.reset();
    return result;
}

void TextFiles::closeAll() {
    for (int number = 1; number <= kMaxFileNumber; ++number)
        close(number);
}

int TextFiles::remove(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0)
        return openError(errno);
    if (S_ISLNK(st.st_mode)) {
        // The link is the user's, not ours to remove; what was written through it is undone
        // by emptying the file it leads to, if that is a regular file.
        if (::stat(name.c_str(), &st) != 0)
            return openError(errno);
        if (!S_ISREG(st.st_mode))
            return err::kPathFileAccess;
        return ::truncate(name.c_str(), 0) == 0 ? err::kOk : openError(errno);
    }
    if (!S_ISREG(st.st_mode))
        return err::kPathFileAccess;
    if (::unlink(name.c_str()) != 0)
        return openError(errno);
    return err::kOk;
}

} // namespace quillmere
