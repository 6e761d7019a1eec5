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
platform::Descriptor unnamedFile(bool& inMemory,
                                 const std::function<void(const SpoolNotice&)>& notice) {
    const std::string folder = platform::temporaryFolder();
    const platform::Descriptor onDisk = platform::unnamedFile(folder);
    if (onDisk)
        return onDisk;
    const platform::Descriptor memory = platform::memoryFile();
    if (memory) {
        inMemory = true;
        notice({folder, onDisk.error, -1});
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
    // A copy would lose which file it is, and with it the check that the output is not the
    // input under another name.
    const platform::Result<platform::Status> st = platform::status(in);
    if (!st) {
        why = Reason::system(st.error);
        return -1;
    }
    if (st.value.kind == platform::Kind::Regular) {
        const platform::Result<long long> at = platform::position(in);
        if (at && at.value == 0) {
            if (const platform::Descriptor copy = platform::duplicate(in))
                return copy.value;
        }
    }
    bool inMemory = false;
    const platform::Descriptor spooled = unnamedFile(inMemory, notice);
    if (!spooled) {
        why = Reason::of(Reason::Kind::CannotSave, spooled.error);
        return -1;
    }
    const int fd = spooled.value;
    const std::unique_ptr<char[]> buffer(new char[InputFile::kBufferSize]);
    for (;;) {
        const platform::Result<std::size_t> n =
            platform::read(in, buffer.get(), InputFile::kBufferSize);
        if (!n) {
            why = Reason::system(n.error);
            break;
        }
        if (n.value == 0) {
            const platform::Result<long long> size = platform::position(fd);
            const int error = size ? platform::seekToStart(fd) : size.error;
            if (error == 0) {
                if (inMemory)
                    notice({{}, 0, size.value});
                return fd;
            }
            why = Reason::system(error);
            break;
        }
        if (const int e = platform::writeAll(fd, buffer.get(), n.value)) {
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
