// The output of one conversion, from its creation to the moment it takes its name: the one place
// that keeps the promise that the name shows either the whole new file or what was there before.
//
//   create(name) ──> writer() ... ──> commit()   the new file takes the name
//        │                       └──> discard()  nothing of it stays
//        └─ refused: nothing was made, the old file is untouched
//   and the destructor discards whatever was neither committed nor discarded.
//
// A regular file, or a name not taken yet, is written to a temporary file beside it,
// ".NAME.XXXXXX", which takes the name in one rename. When no temporary file can be made there
// the output is refused: an existing file is never emptied or written in place. A FIFO, device or
// terminal is written in place and never removed, and so is a name that stands for one of the
// program's own descriptors (/dev/stdout, /dev/fd/N ...): it is written through that descriptor.
#pragma once

#include "OutputFile.h"

#include <memory>
#include <string>
#include <string_view>

namespace quillmere {

namespace platform {
struct Status;
} // namespace platform

class CodePage;

// Which file a descriptor or name leads to, whatever it is called.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

// The descriptor that a name such as /dev/stdout or /proc/self/fd/3 stands for, or -1.
int descriptorNamed(std::string_view name);

class NewFile {
public:
    // The writer gets `bufferSize` bytes at most and, with `utf8`, writes UTF-8.
    NewFile(std::size_t bufferSize, std::shared_ptr<const CodePage> utf8);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Makes the file that is to take `name`; false, with the reason, when the name cannot be
    // written, leads to `input`, or has no room beside it for the temporary file.
    bool create(const std::string& name, const FileIdentity& input);
    // Writes into the open descriptor `fd` as it stands, at its position: standard output.
    bool adopt(int fd, const FileIdentity& input);

    bool exists() const { return m_kind != Kind::None; }
    OutputFile& writer() { return *m_writer; }

    // Writes out what is pending and closes the file; false, with the reason, when a write
    // failed. What was written stays to be committed or discarded.
    bool finish();
    // Finishes, and gives the file its name; false, with the reason, when a write or the rename
    // failed (the temporary file is then gone, or goes with discard()).
    bool commit();
    // Removes what was created; a FIFO, device or descriptor stays as written. False, with the
    // reason, when a file could not be removed.
    bool discard();
    // Whether discard() takes back what was written.
    bool removable() const { return m_kind == Kind::Temporary; }

    // Why the last step failed, as the system says it or in words of our own.
    const std::string& reason() const { return m_reason; }

private:
    enum class Kind { None, Temporary, InPlace, Committed };

    bool refuse(std::string reason);
    bool openInPlace(const std::string& name, const FileIdentity& input);
    bool writeInPlace(int fd, const FileIdentity& input);
    bool createBeside(const std::string& target, const platform::Status* replaced);

    std::size_t m_bufferSize;
    std::shared_ptr<const CodePage> m_utf8;
    std::unique_ptr<OutputFile> m_writer;
    Kind m_kind = Kind::None;
    std::string m_temporary;
    std::string m_target;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    int m_ticket = -1;
    // Holds the inode of the temporary file, so that its number cannot pass to another file while
    // the removal by identity may still need it.
    int m_pin = -1;
    std::string m_reason;
};

} // namespace quillmere
