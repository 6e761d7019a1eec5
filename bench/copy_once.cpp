// The floor under any conversion that reads a file into a buffer and writes a new one: every byte
// read, copied once in user space, written, and the new file synced before the end, in blocks of
// the converter's size. No line is looked for and no record assembled: what the converter costs
// beyond this program is its own work.
//
//   copy_once INPUT OUTPUT
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::size_t kBlock = 512 * 1024;

bool writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: copy_once INPUT OUTPUT\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        std::perror("copy_once");
        return 1;
    }
    const auto read = std::make_unique<char[]>(kBlock);
    const auto written = std::make_unique<char[]>(kBlock);
    for (;;) {
        const ssize_t n = ::read(in, read.get(), kBlock);
        if (n < 0) {
            std::perror("copy_once: read");
            return 1;
        }
        if (n == 0)
            break;
        std::memcpy(written.get(), read.get(), static_cast<std::size_t>(n));
        if (!writeAll(out, written.get(), static_cast<std::size_t>(n))) {
            std::perror("copy_once: write");
            return 1;
        }
    }
    if (::fsync(out) != 0 || ::close(out) != 0) {
        std::perror("copy_once: sync");
        return 1;
    }
    return 0;
}
