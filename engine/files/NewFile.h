// The output of one conversion, from its creation to the moment it takes its name: the one place
// that keeps the promise that the name shows either the whole new file or what was there before.
//
//   create(name) ──> writer() ... ──> commit()   the new file takes the name
//        │                       └──> discard()  nothing of it stays
//        └─ refused: nothing was made, the old file is untouched
//   and the destructor discards whatever was neither committed nor discarded.
//
// A regular file, or a name not taken yet, is written to a new file in its folder: one without a
// name where the file system allows it, otherwise ".NAME.quillmere-XXXXXX", a pattern no other
// tool uses. The new file is locked from its creation until it has its name or is gone, so that
// another run can tell it from one that a run ended by SIGKILL or a power cut left behind: each
// run removes those beside its output (this user's, older than a minute, held by nobody) and
// says so. A file that replaces another is readable by its owner alone from its first byte, and
// takes the old file's owner and group, then its ACL, extended attributes and mode, before any
// record is written; where the owner or group cannot be given, the output is refused, so that
// the old file's mode never goes to anyone else. At commit its data is synced; a new output
// without a name is linked straight under the output's name, so that no other name ever shows
// it; one that replaces a file is given the hidden name if it had none and renamed over the
// output; then the folder is synced. When no temporary file can be made there, or it could not
// be renamed or not keep the old file's owner, group or ACL, the output is refused: an existing
// file is never emptied or written in place, nor is a file mounted over the name or one that may
// only grow. In a shared folder (sticky, writable by everyone) another user's symbolic link is
// not followed and another user's FIFO not written. A FIFO, device or terminal is written in
// place and never removed, and so is a name that stands for one of the program's own
// descriptors (/dev/stdout, /dev/fd/N ...): it is written through that descriptor.
#pragma once

#include "files/OutputFile.h"
#include "platform/Platform.h"

#include <atomic>
#include <memory>
#include <quillmere/Conversion.h>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

class CodePage;

// Which file a descriptor or name leads to, whatever it is called: its device and inode, and, for
// a view of it through another mount (bindfs, a FUSE view) that shows another device, its size
// and times.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned long long inodeHigh = 0;
    unsigned long long size = 0;
    long long modified = 0;
    long long changed = 0;
};

// The descriptor that a name such as /dev/stdout or /proc/self/fd/3 stands for, or -1.
int descriptorNamed(std::string_view name);

class NewFile {
public:
    // The writer gets `bufferSize` bytes at most and, with `utf8`, writes UTF-8. Without `sync`
    // the new file takes its name without waiting for the disk: faster, but a power cut soon
    // after may leave neither the old file nor the new one.
    NewFile(std::size_t bufferSize, std::shared_ptr<const CodePage> utf8, bool sync = true);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Makes the file that is to take `name`; false, with the reason, when the name cannot be
    // written, leads to `input`, or has no room beside it for the temporary file.
    bool create(const std::string& name, const FileIdentity& input);
    // Writes into the open descriptor `fd` as it stands, at its position: standard output.
    bool adopt(int fd, const FileIdentity& input);
    // Set before create(): once `cancel` is set, a write to a FIFO or terminal opened by its name
    // stops waiting for a reader that does not read, and fails with ECANCELED; and a commit
    // whose sync has returned fails with ECANCELED instead of giving the new file its name.
    void stopWhen(const std::atomic<bool>* cancel) { m_cancel = cancel; }

    bool exists() const { return m_kind != Kind::None; }
    OutputFile& writer() { return *m_writer; }

    // Writes out what is pending; false, with the reason, when a write failed. What was written
    // stays to be committed or discarded.
    bool finish();
    // Finishes, syncs, and gives the file its name; false, with the reason, when a write, the
    // sync or the rename failed, or a cancel came before the rename (the temporary file is then
    // gone, or goes with discard()), or when the folder could not be synced after the rename (the
    // new file has its name then).
    bool commit();
    // Removes what was created; a FIFO, device or descriptor stays as written. False, with the
    // reason, when a file could not be removed: leftBehind() names it.
    bool discard();
    // Whether discard() takes back what was written.
    bool removable() const { return m_kind == Kind::Temporary; }
    // The temporary file that could not be removed.
    const std::string& leftBehind() const { return m_temporaryPath; }
    // The new files of earlier runs that create() found beside the output: removed (error 0),
    // or the error of a removal that failed.
    struct LeftBehind {
        std::string file;
        int error = 0;
    };
    const std::vector<LeftBehind>& earlierLeftBehind() const { return m_earlier; }

    // Why the last step failed.
    const Reason& reason() const { return m_reason; }

private:
    // Stray: a temporary file that could not be removed, which discard() reports.
    enum class Kind { None, Temporary, InPlace, Committed, Stray };

    bool refuse(Reason reason);
    bool openInPlace(const std::string& name, const FileIdentity& input);
    bool writeInPlace(int fd, const FileIdentity& input, bool openedHere);
    bool createBeside(const std::string& target, const platform::Status* replaced);
    std::string hiddenName() const;
    bool isHiddenName(std::string_view name) const;
    void removeEarlierLeftBehind();
    platform::Descriptor createTemporary(platform::Access access);
    int holdTemporary(int fd);
    bool keepOwner(int fd, const platform::Status& created, const platform::Status& replaced);
    bool refuseTemporary(int fd, Reason reason);
    void dropTemporary(int fd, bool removeName);
    void releaseHold();
    int nameTemporary(int fd);
    bool publish();
    bool published();
    bool publishingFailed(int error);
    bool removeTemporary();

    std::size_t m_bufferSize;
    std::shared_ptr<const CodePage> m_utf8;
    bool m_sync;
    const std::atomic<bool>* m_cancel = nullptr;
    std::unique_ptr<OutputFile> m_writer;
    Kind m_kind = Kind::None;
    // The output's folder, held open from creation to commit, as it was named and as a
    // descriptor; the temporary file's name in it (empty while it has none), and the output's.
    std::string m_folderName;
    int m_folder = -1;
    std::string m_temporary;
    // The temporary file's name with its folder, made when the name is chosen, so that the
    // clean-up that may have to report it allocates nothing.
    std::string m_temporaryPath;
    std::string m_target;
    // ".NAME.quillmere-": what the hidden names of the output's new files begin with.
    std::string m_hiddenPrefix;
    // Whether a file stood at the output's name when the run began.
    bool m_replacing = false;
    // Whether files in the output's folder can be renamed and removed (not append-only).
    bool m_renamable = true;
    std::vector<LeftBehind> m_earlier;
    int m_strayError = 0;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    int m_ticket = -1;
    // Holds the inode of the temporary file, so that its number cannot pass to another file while
    // the removal by identity may still need it.
    int m_pin = -1;
    // Holds the new file's lock, and the file itself, from its creation until it has its name or
    // is gone (-1 where the system needs none).
    int m_hold = -1;
    Reason m_reason;
};

} // namespace quillmere
