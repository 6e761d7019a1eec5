#include "StandardInput.h"

#include "ConsoleWindow.h"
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

constexpr std::string_view kHeldInMemory = ": standard input is held in memory: ";

// On disk in the temporary folder where the file system allows a file without a name, so
// that a large index does not take memory; otherwise in memory, which the user is told, since
// a large input then takes as much memory as it holds.
int unnamedFile(bool& inMemory, const std::function<void(std::string_view)>& say) {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd != -1)
        return fd;
    const int error = errno;
    const int memory = ::memfd_create("quillmere-standard-input", MFD_CLOEXEC);
    if (memory != -1) {
        inMemory = true;
        say(std::string(kProgram) + std::string(kHeldInMemory) + "cannot create a file in " +
            folder + ": " + std::strerror(error));
    }
    return memory;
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

int saveStandardInput(std::string& why, const std::function<void(std::string_view)>& say,
                      bool verbose) {
    // A file redirected to standard input can be read again as it is: copying it first would
    // read and write every byte once more.
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
        ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd != -1)
            return fd;
    }
    bool inMemory = false;
    const int fd = unnamedFile(inMemory, say);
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
            const off_t size = ::lseek(fd, 0, SEEK_CUR);
            if (size != -1 && ::lseek(fd, 0, SEEK_SET) == 0) {
                if (inMemory && verbose)
                    say(std::string(kProgram) + std::string(kHeldInMemory) + std::to_string(size) +
                        " bytes");
                return fd;
            }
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
