#include "TextFiles.h"

#include "CodePage.h"
#include "NewFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

} // namespace

class InputFile {
public:
    InputFile(int fd, const struct stat& st, bool lineFeedEnds)
        : fd_(fd), device_(st.st_dev), inode_(st.st_ino), lineFeedEnds_(lineFeedEnds),
          buffer_(TextFiles::kBufferSize) {}
    ~InputFile() { ::close(fd_); }

    unsigned long long device() const { return device_; }
    unsigned long long inode() const { return inode_; }

    int readChars(std::size_t count, std::string& out) {
        if (count > buffer_.size())
            buffer_.resize(count);
        while (available() < count) {
            if (!fill())
                break;
        }
        if (ioError_)
            return err::kDeviceIo;
        if (available() < count)
            return err::kInputPastEnd;
        out.assign(buffer_.data() + begin_, count);
        begin_ += count;
        return err::kOk;
    }

    int readAtMost(std::size_t count, std::string& out) {
        const int error = readChars(count, out);
        if (error != err::kInputPastEnd)
            return error;
        out.assign(buffer_.data() + begin_, available());
        begin_ = end_;
        return err::kOk;
    }

    int rewind() {
        if (::lseek(fd_, 0, SEEK_SET) == -1) {
            systemError_ = errno;
            return err::kDeviceIo;
        }
        begin_ = end_ = 0;
        ioError_ = false;
        return err::kOk;
    }

    int readLine(std::string& line) {
        if (atEnd())
            return ioError_ ? err::kDeviceIo : err::kInputPastEnd;
        // The destination may only change on success, so a line that spans several buffers is
        // gathered in a scratch string first and swapped in once its end has been found.
        bool first = true;
        for (;;) {
            const char* from = buffer_.data() + begin_;
            const std::size_t size = available();
            const char* cr = findLineEnd(from, size);
            const std::size_t take = cr ? static_cast<std::size_t>(cr - from) : size;
            if (first && cr) {
                line.assign(from, take);
                begin_ += take + 1;
                if (*cr == kCr)
                    consumeLineFeed();
                return err::kOk;
            }
            if (first) {
                scratch_.assign(from, take);
                first = false;
            } else {
                scratch_.append(from, take);
            }
            begin_ += take + (cr ? 1 : 0);
            if (cr) {
                if (*cr == kCr)
                    consumeLineFeed();
                break;
            }
            if (!fill()) {
                if (ioError_)
                    return err::kDeviceIo;
                break; // the last line may lack its line end
            }
        }
        line.swap(scratch_);
        return err::kOk;
    }

    bool atEnd() { return available() == 0 && !fill(); }
    bool failed() const { return ioError_; }
    int systemError() const { return systemError_; }

private:
    std::size_t available() const { return end_ - begin_; }

    // A carriage return, or with line-feed ends also a line feed, whichever comes first.
    const char* findLineEnd(const char* from, std::size_t size) const {
        const char* cr = static_cast<const char*>(std::memchr(from, kCr, size));
        if (!lineFeedEnds_)
            return cr;
        const std::size_t before = cr ? static_cast<std::size_t>(cr - from) : size;
        const char* lf = static_cast<const char*>(std::memchr(from, kLf, before));
        return lf ? lf : cr;
    }

    void consumeLineFeed() {
        if (available() == 0 && !fill())
            return;
        if (buffer_[begin_] == kLf)
            ++begin_;
    }

    // Moves what is left to the front and reads more behind it; false when nothing came.
    bool fill() {
        if (ioError_)
            return false;
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, available());
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ == buffer_.size())
            return true;
        for (;;) {
            ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (n > 0) {
                end_ += static_cast<std::size_t>(n);
                return true;
            }
            if (n == 0)
                return false;
            if (errno != EINTR) {
                ioError_ = true;
                systemError_ = errno;
                return false;
            }
        }
    }

    int fd_;
    unsigned long long device_;
    unsigned long long inode_;
    bool lineFeedEnds_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ioError_ = false;
    int systemError_ = 0;
    std::string scratch_;
};

class OutputFile {
public:
    OutputFile(int fd, std::shared_ptr<const CodePage> utf8)
        : fd_(fd), utf8_(std::move(utf8)), buffer_(new char[TextFiles::kBufferSize]) {}
    ~OutputFile() {
        if (fd_ != -1)
            ::close(fd_);
    }

    // Appends to the current line. A piece larger than the buffer goes straight to the file,
    // so an enormous line is never held twice.
    void put(std::string_view piece) {
        if (utf8_) [[unlikely]] {
            putUtf8(piece);
            return;
        }
        putBytes(piece);
    }

    // Quotes, commas and line ends are written one character at a time.
    void put(char c) {
        if (used_ == TextFiles::kBufferSize)
            flush();
        buffer_[used_++] = c;
    }

    int endLine() {
        put('\r');
        put('\n');
        return error_;
    }

    int close() {
        flush();
        if (::close(fd_) != 0 && !error_)
            fail(errno);
        fd_ = -1;
        return error_;
    }

    int error() const { return error_; }
    int systemError() const { return systemError_; }

private:
    // Kept inline in put(): it is the whole of the default conversion's output path.
    [[gnu::always_inline]] void putBytes(std::string_view piece) {
        if (piece.empty())
            return; // an empty field may have no storage at all
        if (piece.size() > TextFiles::kBufferSize - used_) {
            flush();
            if (piece.size() >= TextFiles::kBufferSize) {
                writeAll(piece);
                return;
            }
        }
        std::memcpy(buffer_.get() + used_, piece.data(), piece.size());
        used_ += piece.size();
    }

    // Each byte as its character of the code page. Bytes below 128 are ASCII in every code
    // page that is accepted and go out as they are, a run of them at a time.
    [[gnu::noinline]] void putUtf8(std::string_view piece) {
        const CodePage& page = *utf8_;
        while (!piece.empty()) {
            const std::size_t ascii = asciiPrefix(piece);
            putBytes(piece.substr(0, ascii));
            if (ascii == piece.size())
                return;
            const CodePage::Character& character = page[static_cast<unsigned char>(piece[ascii])];
            if (TextFiles::kBufferSize - used_ < sizeof character.bytes)
                flush();
            std::memcpy(buffer_.get() + used_, character.bytes, sizeof character.bytes);
            used_ += character.size;
            piece.remove_prefix(ascii + 1);
        }
    }

    // How many bytes at the start are below 128; eight are tested at once.
    static std::size_t asciiPrefix(std::string_view s) {
        constexpr std::uint64_t kHighBits = 0x8080808080808080;
        std::size_t i = 0;
        for (std::uint64_t word; i + sizeof word <= s.size(); i += sizeof word) {
            std::memcpy(&word, s.data() + i, sizeof word);
            if (word & kHighBits)
                break;
        }
        while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
            ++i;
        return i;
    }

    void fail(int e) {
        error_ = writeError(e);
        systemError_ = e;
    }

    void flush() {
        writeAll({buffer_.get(), used_});
        used_ = 0;
    }

    void writeAll(std::string_view bytes) {
        while (!error_ && !bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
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
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, -1);
    }

    int fd_;
    std::shared_ptr<const CodePage> utf8_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    int error_ = err::kOk;
    int systemError_ = 0;
};

TextFiles::TextFiles() = default;
TextFiles::~TextFiles() = default;

TextFiles::Slot* TextFiles::slot(int number) {
    if (number < 1 || number > kMaxFileNumber)
        return nullptr;
    return &slots_[static_cast<std::size_t>(number)];
}

bool TextFiles::isOpenHere(unsigned long long device, unsigned long long inode) const {
    return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) {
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
    s.input = std::make_unique<InputFile>(fd, st, lineFeedEnds_);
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
    s->output = std::make_unique<OutputFile>(fd, utf8_);
    newFile_ = std::move(newFile);
    return err::kOk;
}

int TextFiles::publishOutput() {
    if (!newFile_)
        return err::kBadFileNumber;
    const int error = newFile_->publish();
    return error == 0 ? err::kOk : failed(writeError(error), systemReason(error));
}

int TextFiles::removeOutput(std::string& reason) {
    if (!newFile_)
        return err::kBadFileNumber;
    const int error = newFile_->remove();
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
    s->output = std::make_unique<OutputFile>(copy, utf8_);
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
    reason_ = std::move(reason);
    return error;
}

const std::string& TextFiles::reason() {
    // A write error is kept by its file, so that the writes themselves stay lean.
    for (const Slot& s : slots_)
        if (s.output && s.output->error() != err::kOk)
            reason_ = systemReason(s.output->systemError());
    return reason_;
}

int TextFiles::outputResult(const OutputFile& file, int error) {
    if (error != err::kOk)
        reason_ = systemReason(file.systemError());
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

bool TextFiles::atEnd(int number) {
    Slot* s = slot(number);
    return !s || !s->input || s->input->atEnd();
}

bool TextFiles::readFailed(int number) {
    Slot* s = slot(number);
    if (!s || !s->input || !s->input->failed())
        return false;
    reason_ = systemReason(s->input->systemError());
    return true;
}

int TextFiles::inputResult(const InputFile& file, int error) {
    if (error == err::kDeviceIo)
        reason_ = systemReason(file.systemError());
    return error;
}

int TextFiles::writeLine(int number, std::initializer_list<std::string_view> pieces) {
    OutputFile* file = nullptr;
    if (int error = findOutput(number, file))
        return error;
    OutputFile& out = *file;
    for (std::string_view piece : pieces)
        out.put(piece);
    return out.endLine();
}

int TextFiles::writeRecord(int number, std::initializer_list<std::string_view> fields) {
    OutputFile* file = nullptr;
    if (int error = findOutput(number, file))
        return error;
    OutputFile& out = *file;
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            out.put(',');
        out.put('"');
        first = false;
        // A quote inside a field is written twice, so that CSV readers read the field back whole.
        for (std::size_t quote; (quote = field.find('"')) != std::string_view::npos;) {
            out.put(field.substr(0, quote + 1));
            out.put('"');
            field.remove_prefix(quote + 1);
        }
        out.put(field);
        out.put('"');
    }
    return out.endLine();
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
