#include "files/InputFile.h"
#include "platform/Platform.h"
#include "program/Process.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <quillmere/StandardInput.h>

namespace quillmere {

namespace {

// On disk in the temporary folder where the file system allows a file without a name, so that a
// large index does not take memory; otherwise in memory, which the program is told, since a
// large input then takes as much memory as it holds.
int unnamedFile(bool& inMemory, const std::function<void(const SpoolNotice&)>& notice, int& error) {
    const std::string folder = platform::temporaryFolder();
    const int fd = platform::unnamedFile(folder, error);
    if (fd != -1)
        return fd;
    const int onDisk = error;
    const int memory = platform::memoryFile(error);
    if (memory != -1) {
        inMemory = true;
        notice({folder, onDisk, -1});
    }
    return memory;
}

} // namespace

int saveStandardInput(Reason& why, const std::function<void(const SpoolNotice&)>& notice) {
    // A file redirected to standard input can be read again as it is: copying it first would
    // read and write every byte once more.
    const int in = platform::kStandardInput;
    // What the start-up put there is not what the user gave: a closed input is no empty file.
    if (closedAtStart(in)) {
        why = Reason::system(EBADF);
        return -1;
    }
    platform::Status st;
    int error = 0;
    // A copy would lose which file it is, and with it the check that the output is not the
    // input under another name.
    if (!platform::status(in, st, error)) {
        why = Reason::system(error);
        return -1;
    }
    if (st.kind == platform::Kind::Regular && platform::position(in, error) == 0) {
        const int fd = platform::duplicate(in, error);
        if (fd != -1)
            return fd;
    }
    bool inMemory = false;
    const int fd = unnamedFile(inMemory, notice, error);
    if (fd == -1) {
        why = Reason::of(Reason::Kind::CannotSave, error);
        return -1;
    }
    const std::unique_ptr<char[]> buffer(new char[InputFile::kBufferSize]);
    for (;;) {
        const long long n = platform::read(in, buffer.get(), InputFile::kBufferSize, error);
        if (n < 0) {
            why = Reason::system(error);
            break;
        }
        if (n == 0) {
            const long long size = platform::position(fd, error);
            if (size != -1 && platform::seekToStart(fd, error)) {
                if (inMemory)
                    notice({{}, 0, size});
                return fd;
            }
            why = Reason::system(error);
            break;
        }
        if (const int e = platform::writeAll(fd, buffer.get(), static_cast<std::size_t>(n))) {
            why = Reason::of(Reason::Kind::CannotSave, e);
            break;
        }
    }
    platform::close(fd);
    return -1;
}

void releaseStandardInput(int fd) {
    if (fd != -1)
        platform::close(fd);
}

} // namespace quillmere
