#include "TextFiles.h"

#include "NewFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

} // namespace

class InputFile {
public:
    explicit InputFile(int fd, const struct stat& st)
        : fd_(fd), device_(st.st_dev), inode_(st.st_ino), buffer_(TextFiles::kBufferSize) {}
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
        if (::lseek(fd_, 0, SEEK_SET) == -1)
            return err::kDeviceIo;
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
            const char* cr = static_cast<const char*>(std::memchr(from, kCr, size));
            const std::size_t take = cr ? static_cast<std::size_t>(cr - from) : size;
            if (first && cr) {
                line.assign(from, take);
                begin_ += take + 1;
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

private:
    std::size_t available() const { return end_ - begin_; }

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
                return false;
            }
        }
    }

    int fd_;
    unsigned long long device_;
    unsigned long long inode_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ioError_ = false;
    std::string scratch_;
};

class OutputFile {
public:
    explicit OutputFile(int fd) : fd_(fd), buffer_(new char[TextFiles::kBufferSize]) {}
    ~OutputFile() {
        if (fd_ != -1)
            ::close(fd_);
    }

    // Appends to the current line. A piece larger than the buffer goes straight to the file,
    // so an enormous line is never held twice.
    void put(std::string_view piece) {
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
            error_ = writeError(errno);
        fd_ = -1;
        return error_;
    }

    int error() const { return error_; }

private:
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
                error_ = err::kDeviceIo;
            else if (errno != EINTR)
                error_ = writeError(errno);
        }
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    int error_ = err::kOk;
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
    Slot* s = slot(number);
    if (!s)
        return err::kBadFileNumber;
    if (s->taken())
        return err::kFileAlreadyOpen;
    if (name.empty() || name.find('\0') != std::string::npos)
        return err::kFileNotFound;
    // Non-blocking, so that a FIFO without a writer cannot hang the open.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd == -1)
        return openError(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return err::kPathFileAccess;
    }
    makeBlocking(fd);
    s->input = std::make_unique<InputFile>(fd, st);
    return err::kOk;
}

int TextFiles::openForWriting(const std::string& name, int number) {
    Slot* s = slot(number);
    if (!s)
        return err::kBadFileNumber;
    if (s->taken())
        return err::kFileAlreadyOpen;
    if (name.find_first_not_of(' ') == std::string::npos || name.find('\0') != std::string::npos)
        return err::kBadFileName;
    auto newFile = std::make_unique<NewFile>();
    int fd = -1;
    const int error = newFile->open(
        name, [this](const struct stat& st) { return isOpenHere(st.st_dev, st.st_ino); }, fd);
    if (error == NewFile::kIsTheInput)
        return err::kFileAlreadyOpen;
    if (error != 0)
        return openError(error);
    makeBlocking(fd);
    s->output = std::make_unique<OutputFile>(fd);
    newFile_ = std::move(newFile);
    return err::kOk;
}

int TextFiles::publishOutput() {
    if (!newFile_)
        return err::kBadFileNumber;
    const int error = newFile_->publish();
    return error == 0 ? err::kOk : writeError(error);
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

int TextFiles::readChars(int number, std::size_t count, std::string& out) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return in->readChars(count, out);
}

int TextFiles::readAtMost(int number, std::size_t count, std::string& out) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return in->readAtMost(count, out);
}

int TextFiles::rewind(int number) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return in->rewind();
}

int TextFiles::readLine(int number, std::string& line) {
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
    return s && s->input && s->input->failed();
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
        result = s->output->close();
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
