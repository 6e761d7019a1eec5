// The system calls of the engine, so that the engine above them is the same on every system:
// PosixPlatform.cpp or WindowsPlatform.cpp is compiled, never both.
//
// A file is an int descriptor on every system: on Windows the C library's, over a Win32 handle
// that reads and writes go to directly. Names are UTF-8; on Windows they go to the Win32 API as
// UTF-16. Errors are errno numbers on every system, so that their texts and the engine's tests of
// them are the same: on Windows the Win32 errors are translated.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// A file that another program holds open without sharing it, or has locked: no errno says so,
// so it has a number of its own, beyond every errno. Only Windows reports it.
inline constexpr int kInUse = 0x10000;
// Beyond every errno too: in a shared folder (sticky and writable by everyone, as /tmp), a
// symbolic link, or a FIFO, that neither this user nor the folder's owner made. Following such a
// link, or writing such a FIFO, would let another user choose what the run writes, or read it.
inline constexpr int kForeignLink = 0x10001;
inline constexpr int kForeignFifo = 0x10002;
// The characters after which a name's last part starts.
extern const std::string_view kNameSeparators;
// The longest name, in bytes with its terminating zero, that a file can be removed by from a
// signal or console control handler.
inline constexpr std::size_t kLongestName = 4096;

// A value, or the errno of why there is none (the value is then its type's empty value, and a
// descriptor -1).
template <class T> struct Result {
    T value{};
    int error = 0;
    explicit operator bool() const { return error == 0; }
};
using Descriptor = Result<int>;

inline Descriptor failedDescriptor(int error) {
    return {-1, error};
}

enum class Kind { Regular, Directory, Fifo, Other };

// What a descriptor or name leads to.
struct Status {
    Kind kind = Kind::Other;
    // Which file it is, whatever it is called: device and inode, or volume serial number and
    // file id. A device of 0 is a volume the system could not name.
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // The upper half of a 128-bit file id (Windows, ReFS); 0 elsewhere.
    unsigned long long inodeHigh = 0;
    unsigned long long size = 0;
    // When its bytes and when its status last changed, in the system's own units (nanoseconds
    // on POSIX; Windows has only the first, and gives 0 for the second).
    long long modified = 0;
    long long changed = 0;
    // What a file that replaces it keeps: owner, group and permission bits (POSIX).
    unsigned long owner = 0;
    unsigned long group = 0;
    unsigned long mode = 0;
    // Another file mounted over this name (a bind mount of a single file, as containers mount
    // them), and a file that may only grow (append-only): neither can be replaced. POSIX only.
    bool mountPoint = false;
    bool appendOnly = false;
};

// Reading and writing. A read of 0 bytes is the end.
Descriptor openForReading(const std::string& name);
Result<std::size_t> read(int fd, char* into, std::size_t size);
// 0 or the error.
int seekToStart(int fd);
// The offset of the descriptor.
Result<long long> position(int fd);
// Writes all of `size` bytes, waiting where the descriptor would block; 0 or the error. With
// `cancel`, a wait on a non-blocking descriptor wakes every tenth of a second and gives up with
// ECANCELED once `cancel` is set, so that a reader that stopped reading cannot hold the writer
// for ever (POSIX; on Windows a write waits as it would without it).
int writeAll(int fd, const char* bytes, std::size_t size,
             const std::atomic<bool>* cancel = nullptr);
// Whether `fd` is a console that takes text as UTF-16 (Windows); false for every other stream
// and on every other system.
bool isConsole(int fd);
// UTF-8 text to the console `fd`, as UTF-16, so that it shows as written whatever the console's
// code page; 0 or the error.
int writeToConsole(int fd, const char* text, std::size_t size);
// 0 or the error of the close, where a file system reports a late write error.
int close(int fd);
// A copy of the descriptor, which the program's children do not inherit.
Descriptor duplicate(int fd);
bool isOpen(int fd);
// Clears the non-blocking mode of a stream handed over or opened that way, so that writes to it
// behave normally.
void makeBlocking(int fd);
Result<Status> status(int fd);

// Views of a file, mapped read-only, so that its bytes are read where the system keeps them.
// The offset of a view is a multiple of this (the page size, or Windows' allocation granularity).
std::size_t viewGranularity();
struct MappedBytes {
    const char* bytes = nullptr; // null when the view could not be made
    int error = 0;
};
// `size` bytes of `fd` from `offset`, which the file must hold, to be read front to back;
// `populate` maps every page at once, where that is cheaper than a fault per few pages. When the
// file shrinks beneath the view, a read of a page that it no longer holds gives zeros and sets
// `*shrunk` (POSIX, where it would otherwise end the program); Windows lets no mapped file shrink.
MappedBytes mapView(int fd, unsigned long long offset, std::size_t size, bool populate,
                    std::atomic<bool>* shrunk);
void unmapView(const char* view, std::size_t size);
// The pages that lie wholly within [bytes, bytes + size) of allocated memory whose bytes will not
// be read again are given back to the system, where it allows that.
void releasePages(char* bytes, std::size_t size);

// Names.
// Follows symbolic links; ENOENT when nothing is there.
Result<Status> statusOfName(const std::string& name);
// 0 when this process may write the file, otherwise the error that says why not.
int checkWritable(const std::string& name);
// The name at the end of a chain of symbolic links, whether or not a file exists there, or the
// error of why the chain cannot be followed (ELOOP, an unreadable link, a folder that is no
// folder...).
Result<std::string> finalTarget(const std::string& name);
// kForeignLink when a symbolic link on the way from `name` to its file (the name itself, or a
// link it leads to) lies in a shared folder and is neither this user's nor the folder owner's;
// kForeignFifo when the file at its end is such a FIFO; otherwise 0, whatever else is wrong (the
// later steps find that). As the kernel's protected_symlinks and protected_fifos rules have it,
// whether or not they are switched on; links among the folders of the path are the kernel's.
int checkSharedFolder(const std::string& name);
// 0 when this process may replace `file` in the folder `folder` (empty: the current folder),
// otherwise the error that the rename would meet (EPERM).
int mayReplaceIn(const std::string& folder, const Status& file);
// A FIFO, device or terminal opened to write in place; never blocks on a FIFO without a reader.
// It is left non-blocking (POSIX): makeBlocking() makes it wait as a plain descriptor does, or
// writeAll() with a cancel flag waits on it in steps.
Descriptor openInPlace(const std::string& name);

// The new file, made in a folder held open for the whole run, so that every later step finds it
// there even when the folder is moved or renamed meanwhile. A folder is a descriptor of its own
// kind: only the calls below take it.
Descriptor openFolder(const std::string& path);
void closeFolder(int folder);
// 0, or EPERM where files can be made in the folder but not renamed or removed (append-only or
// immutable).
int checkRenamable(int folder);
// Who may read a new file from its first byte: its owner alone (the file it replaces gives the
// rest), or as any new file (0666 less the umask, and the folder's default ACL).
enum class Access { OwnerOnly, AsNewFile };
// A new file in `folder` that has no name, so that nothing of it can be left behind; EOPNOTSUPP
// where the file system or the system has none (the caller then makes a named one).
Descriptor createUnnamed(int folder, Access access);
// A new file of that name in `folder`, made only if no file has it (EEXIST), never through a
// symbolic link; hidden where files can be.
Descriptor createExclusive(int folder, const char* name, Access access);
// Gives the unnamed file `fd` the name `name` in `folder`; 0 or the error (EEXIST when taken).
int nameUnnamed(int fd, int folder, const char* name);
// A hold on the named file's identity that is no descriptor to write it through, so that the
// writer's close stays the last close of what was written; -1 where the system has none.
int pin(int folder, const char* name);
void unpin(int pin);
// The new file `fd`, made as `created`, is given the owner and group of `replaced`: 0, or the
// error of the change (EPERM where this user may not give a file away). Only trying tells: the
// ids a network file system shows may not be what it would let us set.
int giveOwner(int fd, const Status& created, const Status& replaced);
// The new file `fd`, which has the owner and group of `replaced` (at `replacedName`), takes on
// its ACL, extended attributes and permission bits, in that order, as far as this process may
// set them. 0, or the error of an ACL that could not be set, which leaves the new file more open
// than the old one.
int keepMetadata(int fd, const std::string& replacedName, const Status& replaced);
// Locks the new file `fd` (an open-file-description lock over the whole file) so that no other
// run takes it for a file left behind: returns a descriptor that holds the lock, and the file,
// until releaseNewFile(), so that the writer's descriptor can close before the file takes its
// name; -1 with the error where it cannot be held (no descriptor left). A file system that keeps
// no locks still holds the file, unlocked: removeLeftBehind() can take no lock there either.
// Windows needs none (its new file goes when closed): {-1, 0}.
Descriptor holdNewFile(int fd);
void releaseNewFile(int held);
// The names in `folder`, but . and ..; EOPNOTSUPP where it cannot be listed (Windows, or a
// folder that may be written but not read).
Result<std::vector<std::string>> namesIn(int folder);
// Removes `name` in `folder` if it is a new file that a run left behind: a regular file of this
// user, last written more than `seconds` ago, that no process holds locked (holdNewFile). true
// when it was removed, false when it was left alone; the error when it could not be removed.
Result<bool> removeLeftBehind(int folder, const char* name, int seconds);
// The name of the user or group with this id, or its number where it has none.
std::string userName(unsigned long id);
std::string groupName(unsigned long id);
// Room on the disk for [offset, offset + size) of the file, its size left as it is: writes into
// room taken ahead cost the file system less than writes that must find room one page at a time.
// 0 or the error; EOPNOTSUPP where the system or file system cannot.
int reserveSpace(int fd, std::uint64_t offset, std::uint64_t size);
// The file cut to `size` bytes, giving back any room taken past them.
int cutToSize(int fd, std::uint64_t size);
// Asks the system to start writing [offset, offset + size) of the file to the disk, without
// waiting for it; 0 or the error (EOPNOTSUPP where there is no such call). A sync still follows.
int startWriteBack(int fd, std::uint64_t offset, std::uint64_t size);
// The new file's data on the disk, before it takes a name: 0 or the error.
int syncData(int fd);
// The file stays when it is closed (Windows marks a new file to go when closed, so that nothing
// is left if the process is killed); 0 or the error. Nothing to do elsewhere.
int keepOnClose(int fd);
// `from` takes the name `to` in `folder`, in one step, in place of any file there; 0 or the
// error.
int replace(int folder, const char* from, const char* to);
// The folder's names on the disk, after a rename: 0 or the error; 0 where the file system cannot
// sync a folder.
int syncFolder(int folder);
// Removes `name` in `folder` if it is still the file with this identity; 0 or the error (ENOENT
// when another file has the name now). Allocates nothing: it runs in clean-up.
int removeIfSame(int folder, const char* name, unsigned long long device, unsigned long long inode);
// Removes `name` in `folder` from a signal or console control handler: allocates nothing, never
// blocks.
void removeNow(int folder, const char* name);

// Standard input saved: a file without a name in the temporary folder, gone when closed.
std::string temporaryFolder();
Descriptor unnamedFile(const std::string& folder);
// The same in memory, where the system has that.
Descriptor memoryFile();

// The process.
// Puts a standard descriptor that is closed onto the null device; true when it was closed.
bool openIfClosed(int fd);
// Writes to a reader that went away, or beyond a file-size limit, fail as ordinary write errors
// (POSIX); the standard streams pass every byte as it is (Windows' binary mode).
void prepareStreams();
// `onEnding` is called with a number for what is ending the program: every signal whose default
// action ends it (HUP, INT, QUIT, TERM, USR1, USR2, ALRM, VTALRM, PROF, XCPU), or a console's
// Ctrl+C, Ctrl+Break, closing, logoff or shutdown. An ending that the parent set to be ignored
// stays ignored. When `onEnding` returns, the program goes on.
// `publishing` tells whether a new file is taking its name just now: a console that is closing
// (Windows) is held until it has, since the system ends the process once the handler returns.
void handleEndings(void (*onEnding)(int), bool (*publishing)());
// Ends the program as that ending would have without a handler, from the handler: at once, or as
// soon as the handler returns.
void endFromHandler(int ending);
// The same outside the handler.
[[noreturn]] void endAs(int ending);
// Waits for the end that a handler on another thread is bringing.
[[noreturn]] void waitForTheEnd();

unsigned processId();

// The program's arguments after its name, as UTF-8 (on Windows from its UTF-16 command line).
std::vector<std::string> arguments(int argc, char** argv);

} // namespace quillmere::platform
