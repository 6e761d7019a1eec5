#include "StandardInput.h"

#include "InputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// On disk in the temporary folder where the file system allows a file without a name, so
// that a large index does not take memory; otherwise in memory.
int unnamedFile() {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd != -1)
        return fd;
    return ::memfd_create("quillmere-standard-input", MFD_CLOEXEC);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int saveStandardInput(std::string& why) {
    // A file redirected to standard input can be read again as it is: copying it first would
    // read and write every byte once more.
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
        ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd != -1)
            return fd;
    }
    const int fd = unnamedFile();
    if (fd == -1) {
        why = std::string("cannot save it: ") + std::strerror(errno);
        return -1;
    }
    const std::unique_ptr<char[]> buffer(new char[InputFile::kBufferSize]);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.get(), InputFile::kBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            break;
        }
        if (n == 0) {
            if (::lseek(fd, 0, SEEK_SET) == 0)
                return fd;
            why = std::strerror(errno);
            break;
        }
        if (!writeAll(fd, buffer.get(), static_cast<std::size_t>(n))) {
            why = std::string("cannot save it: ") + std::strerror(errno ? errno : EIO);
            break;
        }
    }
    ::close(fd);
    return -1;
}

} // namespace quillmere
