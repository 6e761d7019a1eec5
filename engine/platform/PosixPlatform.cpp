#include "platform/Platform.h"

#include <atomic>
#include <attr/libattr.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <span>
#include <string>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace quillmere::platform {

const std::string_view kNameSeparators = "/";
static_assert(kLongestName == PATH_MAX);

namespace {

// Symbolic links are followed at most this far, as the kernel does.
constexpr int kMaxLinks = 40;

// Every signal whose default action ends the program, but those that mean it is broken (SEGV,
// BUS...), after which nothing should be trusted, and KILL and STOP, which cannot be caught.
constexpr int kEndings[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                            SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

long long nanoseconds(const struct timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

mode_t modeFor(Access access) {
    return access == Access::OwnerOnly ? 0600 : 0666;
}

// The descriptor a call gave, or its error.
Descriptor descriptorOr(int fd) {
    return fd == -1 ? failedDescriptor(errno) : Descriptor{fd, 0};
}

bool unsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

Kind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return Kind::Regular;
    if (S_ISDIR(mode))
        return Kind::Directory;
    return S_ISFIFO(mode) ? Kind::Fifo : Kind::Other;
}

Status statusOf(const struct stat& st) {
    Status s;
    s.kind = kindOf(st.st_mode);
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = static_cast<unsigned long long>(st.st_size);
    s.owner = st.st_uid;
    s.group = st.st_gid;
    s.mode = st.st_mode;
    s.modified = nanoseconds(st.st_mtim);
    s.changed = nanoseconds(st.st_ctim);
    return s;
}

// The old file opened to read its extended attributes, if it is still the file that was found.
int openToCopyFrom(const std::string& name, const Status& expected) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd != -1 &&
        (::fstat(fd, &st) != 0 || st.st_dev != expected.device || st.st_ino != expected.inode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void makeBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

Descriptor openForReading(const std::string& name) {
    // Non-blocking, so that a FIFO without a writer cannot hang the open.
    const Descriptor opened =
        descriptorOr(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (opened)
        makeBlocking(opened.value);
    return opened;
}

Result<std::size_t> read(int fd, char* into, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0)
            return {static_cast<std::size_t>(n), 0};
        if (errno != EINTR)
            return {0, errno};
    }
}

int seekToStart(int fd) {
    return ::lseek(fd, 0, SEEK_SET) == -1 ? errno : 0;
}

Result<long long> position(int fd) {
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset == -1)
        return {-1, errno};
    return {offset, 0};
}

namespace {

// How often a write that waits for its reader looks whether it should stop waiting.
constexpr int kCancelLookMs = 100;

// Until `fd` may take more bytes: 0, or ECANCELED once `cancel` is set. Whatever ends the wait
// (room, the reader gone, an error, a signal), the next write finds out what it was.
int waitToWrite(int fd, const std::atomic<bool>* cancel) {
    pollfd p{fd, POLLOUT, 0};
    if (!cancel) {
        ::poll(&p, 1, -1);
        return 0;
    }
    for (;;) {
        if (cancel->load(std::memory_order_relaxed))
            return ECANCELED;
        if (::poll(&p, 1, kCancelLookMs) != 0)
            return 0;
    }
}

} // namespace

int writeAll(int fd, const char* bytes, std::size_t size, const std::atomic<bool>* cancel) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            return EIO;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A stream handed to us may be non-blocking, and so is a FIFO or terminal opened
            // to be written in place by a conversion that can be stopped.
            if (const int stopped = waitToWrite(fd, cancel))
                return stopped;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// A terminal here takes the bytes as they are.
bool isConsole(int) {
    return false;
}

int writeToConsole(int fd, const char* text, std::size_t size) {
    return writeAll(fd, text, size);
}

int close(int fd) {
    return ::close(fd) == 0 ? 0 : errno;
}

Descriptor duplicate(int fd) {
    return descriptorOr(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

namespace {

// What statx adds to stat: whether a file is mounted over the name, and whether it may only grow.
// Kernels and file systems without it leave the marks off.
void addAttributes(int folder, const char* name, int flags, Status& s) {
    struct statx sx {};
    if (::statx(folder, name, flags, STATX_BASIC_STATS, &sx) != 0)
        return;
    const auto has = [&](std::uint64_t attribute) {
        return (sx.stx_attributes_mask & attribute) != 0 && (sx.stx_attributes & attribute) != 0;
    };
    s.mountPoint = has(STATX_ATTR_MOUNT_ROOT);
    s.appendOnly = has(STATX_ATTR_APPEND);
}

} // namespace

Result<Status> status(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {{}, errno};
    Status s = statusOf(st);
    addAttributes(fd, "", AT_EMPTY_PATH, s);
    return {s, 0};
}

Result<Status> statusOfName(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return {{}, errno};
    Status s = statusOf(st);
    addAttributes(AT_FDCWD, name.c_str(), 0, s);
    return {s, 0};
}

int checkWritable(const std::string& name) {
    return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

namespace {

// The contents of the link `path`, or its error.
Result<std::string> linkText(const std::string& path, const struct stat& st) {
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t size = ::readlink(path.c_str(), link.data(), link.size());
    if (size < 0)
        return {{}, errno};
    if (size == 0 || static_cast<std::size_t>(size) >= link.size())
        return {{}, ENOENT}; // changed while it was read
    link.resize(static_cast<std::size_t>(size));
    return {std::move(link), 0};
}

// Where the link at `path`, whose text is `link`, leads.
std::string resolved(const std::string& path, const std::string& link) {
    if (link.front() == '/')
        return link;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
}

// Whether a link or FIFO owned by `owner` in the folder of `path` is a stranger's in a shared
// folder: one that is sticky and that everyone may write, whose owner is not its owner either.
bool strangersInSharedFolder(const std::string& path, uid_t owner) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    const bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
    return shared && owner != ::geteuid() && owner != st.st_uid;
}

} // namespace

Result<std::string> finalTarget(const std::string& name) {
    std::string path = name;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? Result<std::string>{std::move(path), 0}
                                   : Result<std::string>{{}, errno};
        if (!S_ISLNK(st.st_mode))
            return {std::move(path), 0};
        const Result<std::string> link = linkText(path, st);
        if (!link)
            return link;
        path = resolved(path, link.value);
    }
    return {{}, ELOOP};
}

int checkSharedFolder(const std::string& name) {
    std::string path = name;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return 0;
        if (S_ISFIFO(st.st_mode))
            return strangersInSharedFolder(path, st.st_uid) ? kForeignFifo : 0;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (strangersInSharedFolder(path, st.st_uid))
            return kForeignLink;
        const Result<std::string> link = linkText(path, st);
        if (!link)
            return 0;
        path = resolved(path, link.value);
    }
    return 0;
}

// In a sticky folder (/tmp) only the file's owner, the folder's owner and root may rename over a
// file.
int mayReplaceIn(const std::string& folder, const Status& file) {
    struct stat st {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0)
        return errno;
    if (!(st.st_mode & S_ISVTX))
        return 0;
    const uid_t user = ::geteuid();
    return user == 0 || user == file.owner || user == st.st_uid ? 0 : EPERM;
}

Descriptor openInPlace(const std::string& name) {
    return descriptorOr(::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

Descriptor openFolder(const std::string& path) {
    const char* name = path.empty() ? "." : path.c_str();
    // Readable, so that it can be synced; a folder that may be written but not listed is still
    // a place for the new file, found through a descriptor that only leads there.
    int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1 && errno == EACCES)
        fd = ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return descriptorOr(fd);
}

void closeFolder(int folder) {
    if (folder != -1)
        ::close(folder);
}

// Without asking, the whole conversion would run before the rename found out.
int checkRenamable(int folder) {
    int flags = 0;
    if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
        return EPERM;
    return 0;
}

// Linked later through /proc, or by a process that may link any descriptor (AT_EMPTY_PATH):
// without either, an unnamed file could never take its name.
Descriptor createUnnamed(int folder, Access access) {
    if (::access("/proc/self/fd", X_OK) != 0 && ::geteuid() != 0)
        return failedDescriptor(EOPNOTSUPP);
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, modeFor(access));
    if (fd == -1)
        return failedDescriptor(errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno);
    return {fd, 0};
}

Descriptor createExclusive(int folder, const char* name, Access access) {
    return descriptorOr(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                 modeFor(access)));
}

int nameUnnamed(int fd, int folder, const char* name) {
    if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return errno;
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int pin(int folder, const char* name) {
    return ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

void unpin(int pin) {
    if (pin != -1)
        ::close(pin);
}

// Owner and group in one change where the owner differs: a change of owner clears set-id bits,
// and a file given away may no longer take an ACL from us, so it comes first of all.
int giveOwner(int fd, const Status& created, const Status& replaced) {
    const auto owner = static_cast<uid_t>(replaced.owner);
    const auto group = static_cast<gid_t>(replaced.group);
    if (created.owner != replaced.owner)
        return ::fchown(fd, owner, group) == 0 ? 0 : errno;
    if (created.group != replaced.group)
        return ::fchown(fd, static_cast<uid_t>(-1), group) == 0 ? 0 : errno;
    return 0;
}

// The ACL goes whole, minimal or not, so that one inherited from the folder's default does not
// stay; its mask then is the group bits that the mode sets last, as in the old file.
int keepMetadata(int fd, const std::string& replacedName, const Status& replaced) {
    if (const acl_t acl = ::acl_get_file(replacedName.c_str(), ACL_TYPE_ACCESS)) {
        const int set = ::acl_set_fd(fd, acl);
        const int error = errno;
        ::acl_free(acl);
        if (set != 0 && !unsupported(error))
            return error;
    } else if (!unsupported(errno)) {
        return errno;
    }

    // As `cp --preserve=xattr`: libattr's rules skip what must not travel, and an attribute this
    // file system or this user cannot set is left out.
    if (const int from = openToCopyFrom(replacedName, replaced); from != -1) {
        (void)::attr_copy_fd(replacedName.c_str(), from, nullptr, fd, nullptr, nullptr);
        ::close(from);
    }

    // A mode that cannot be set leaves the file as private as it was made.
    (void)::fchmod(fd, static_cast<mode_t>(replaced.mode & 07777));
    return 0;
}

namespace {

// An open-file-description lock over the whole file: held by the open file, not the process,
// so that it goes with the last descriptor of that open file and nothing else.
bool lockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

// A write lock: another run asks with a read lock, which a file opened only to read can take.
// Where the file system keeps no locks (ENOLCK, EINVAL), the file is held all the same: another
// run cannot take a lock there either, and so never takes the file for one left behind.
Descriptor holdNewFile(int fd) {
    (void)lockWhole(fd, F_WRLCK);
    return duplicate(fd);
}

void releaseNewFile(int held) {
    if (held != -1)
        ::close(held);
}

Result<std::vector<std::string>> namesIn(int folder) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed == -1)
        return {{}, errno == EACCES || errno == EBADF ? EOPNOTSUPP : errno};
    DIR* d = ::fdopendir(listed);
    if (!d) {
        const int error = errno;
        ::close(listed);
        return {{}, error};
    }
    Result<std::vector<std::string>> names;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.value.emplace_back(name);
    }
    names.error = errno;
    ::closedir(d);
    return names;
}

// Opened to read, never through a link and never waiting, and checked to be what was looked at,
// before the lock is asked; the name is checked again under the lock, just before the removal.
Result<bool> removeLeftBehind(int folder, const char* name, int seconds) {
    struct stat seen {};
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid())
        return {false, 0};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (seen.st_mtim.tv_sec + seconds >= now.tv_sec)
        return {false, 0};
    const int fd =
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == -1)
        return {false, 0};
    struct stat opened {};
    struct stat again {};
    const bool same =
        ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
    Result<bool> removed{false, 0};
    if (same && lockWhole(fd, F_RDLCK) &&
        ::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == seen.st_dev &&
        again.st_ino == seen.st_ino)
        removed =
            ::unlinkat(folder, name, 0) == 0 ? Result<bool>{true, 0} : Result<bool>{false, errno};
    ::close(fd);
    return removed;
}

namespace {

// The name of an entry of the user or group database, with the buffer size its call asks for.
template <class Entry, class Lookup>
std::string nameOf(unsigned long id, Lookup lookup, char* Entry::*field) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    Entry entry{};
    Entry* found = nullptr;
    for (;;) {
        const int error =
            lookup(static_cast<unsigned>(id), &entry, buffer.data(), buffer.size(), &found);
        if (error != ERANGE || buffer.size() > (1u << 20))
            break;
        buffer.resize(buffer.size() * 2);
    }
    return found ? std::string(found->*field) : std::to_string(id);
}

} // namespace

std::string userName(unsigned long id) {
    return nameOf<passwd>(
        id,
        [](unsigned uid, passwd* e, char* b, std::size_t n, passwd** r) {
            return ::getpwuid_r(uid, e, b, n, r);
        },
        &passwd::pw_name);
}

std::string groupName(unsigned long id) {
    return nameOf<group>(
        id,
        [](unsigned gid, group* e, char* b, std::size_t n, group** r) {
            return ::getgrgid_r(gid, e, b, n, r);
        },
        &group::gr_name);
}

int reserveSpace(int fd, std::uint64_t offset, std::uint64_t size) {
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                       static_cast<off_t>(size)) == 0
               ? 0
               : errno;
}

int cutToSize(int fd, std::uint64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int startWriteBack(int fd, std::uint64_t offset, std::uint64_t size) {
#ifdef SYNC_FILE_RANGE_WRITE
    return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                             SYNC_FILE_RANGE_WRITE) == 0
               ? 0
               : errno;
#else
    static_cast<void>(fd);
    static_cast<void>(offset);
    static_cast<void>(size);
    return EOPNOTSUPP;
#endif
}

int syncData(int fd) {
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

int keepOnClose(int) {
    return 0;
}

int replace(int folder, const char* from, const char* to) {
    return ::renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

// A folder opened only to lead somewhere (EBADF) cannot be synced either.
int syncFolder(int folder) {
    if (::fsync(folder) == 0 || errno == EINVAL || errno == EBADF || unsupported(errno))
        return 0;
    return errno;
}

int removeIfSame(int folder, const char* name, unsigned long long device,
                 unsigned long long inode) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (st.st_dev != device || st.st_ino != inode)
        return ENOENT; // the file this run wrote is no longer under that name
    return ::unlinkat(folder, name, 0) == 0 ? 0 : errno;
}

void removeNow(int folder, const char* name) {
    ::unlinkat(folder, name, 0);
}

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// Where the file system allows a file without a name.
Descriptor unnamedFile(const std::string& folder) {
    return descriptorOr(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

Descriptor memoryFile() {
    return descriptorOr(::memfd_create("quillmere-standard-input", MFD_CLOEXEC));
}

bool openIfClosed(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return false;
    // The lowest free descriptor is `fd` itself, since the ones below it are open.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

void prepareStreams() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

void handleEndings(void (*onEnding)(int), bool (*)()) {
    struct sigaction action {};
    action.sa_handler = onEnding;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndings)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kEndings) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue; // nohup, or a background job: the parent wants this signal ignored
        ::sigaction(signal, &action, nullptr);
    }
}

// The signal is blocked while its handler runs: its default action ends the program once the
// handler returns.
void endFromHandler(int ending) {
    ::signal(ending, SIG_DFL);
    ::raise(ending);
}

void endAs(int ending) {
    ::signal(ending, SIG_DFL);
    ::raise(ending);
    waitForTheEnd();
}

void waitForTheEnd() {
    for (;;)
        ::pause();
}

unsigned processId() {
    return static_cast<unsigned>(::getpid());
}

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

// A file that shrinks beneath a view makes a read of its pages past the new end fault (SIGBUS).
// The fault is turned into zeros: a page of them is mapped over the page that faulted, the
// view's flag is set, and the read goes on, so that the conversion comes to the check of its
// input, which finds the change and fails the way a file changed under read() does. Nothing is
// unwound: the read that faulted may be anywhere in the engine, in the middle of a record. The
// handler is the process's, installed with the first view; it takes only faults within the views
// listed below, and hands every other one to the handler there was before, or to the default
// action, which ends the program as it would have.
namespace {

struct ViewSlot {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<std::atomic<bool>*> shrunk{nullptr};
};
// Each reader holds two views at most.
constexpr std::size_t kViewSlots = 64;
ViewSlot g_views[kViewSlots];
struct sigaction g_busBefore {};
// The page the handler maps zeros over; set before the handler is installed.
std::size_t g_pageSize = 4096;

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // Only a fault the kernel raised has an address; a SIGBUS sent by a process has none.
    const bool fault = info->si_code > 0;
    for (std::size_t i = 0; fault && i < kViewSlots; ++i) {
        ViewSlot& slot = g_views[i];
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= slot.end.load(std::memory_order_acquire))
            continue;
        void* page = reinterpret_cast<void*>(at & ~(std::uintptr_t{g_pageSize} - 1));
        if (::mmap(page, g_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED)
            break;
        if (std::atomic<bool>* shrunk = slot.shrunk.load(std::memory_order_acquire))
            shrunk->store(true, std::memory_order_relaxed);
        return;
    }
    if ((g_busBefore.sa_flags & SA_SIGINFO) != 0 && g_busBefore.sa_sigaction) {
        g_busBefore.sa_sigaction(signal, info, context);
        return;
    }
    if (g_busBefore.sa_handler != SIG_DFL && g_busBefore.sa_handler != SIG_IGN) {
        g_busBefore.sa_handler(signal);
        return;
    }
    if (g_busBefore.sa_handler == SIG_IGN && !fault)
        return;
    // Ends the program as it would have: a signal sent is raised again, a fault happens again on
    // return.
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

void handleBusErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_pageSize = viewGranularity();
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_busBefore);
    });
}

bool listView(const char* view, std::size_t size, std::atomic<bool>* shrunk) {
    for (ViewSlot& slot : g_views) {
        bool free = false;
        if (!slot.taken.compare_exchange_strong(free, true))
            continue;
        slot.shrunk.store(shrunk, std::memory_order_release);
        slot.end.store(reinterpret_cast<std::uintptr_t>(view) + size, std::memory_order_release);
        slot.begin.store(reinterpret_cast<std::uintptr_t>(view), std::memory_order_release);
        return true;
    }
    return false;
}

void unlistView(const char* view) {
    for (ViewSlot& slot : g_views) {
        if (slot.begin.load(std::memory_order_acquire) != reinterpret_cast<std::uintptr_t>(view))
            continue;
        slot.begin.store(0, std::memory_order_release);
        slot.end.store(0, std::memory_order_release);
        slot.shrunk.store(nullptr, std::memory_order_release);
        slot.taken.store(false, std::memory_order_release);
        return;
    }
}

} // namespace

std::size_t viewGranularity() {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

MappedBytes mapView(int fd, unsigned long long offset, std::size_t size, bool populate,
                    std::atomic<bool>* shrunk) {
    handleBusErrors();
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    if (populate)
        flags |= MAP_POPULATE;
#else
    (void)populate;
#endif
    void* view = ::mmap(nullptr, size, PROT_READ, flags, fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED)
        return {nullptr, errno};
    const auto* bytes = static_cast<const char*>(view);
    if (!listView(bytes, size, shrunk)) {
        ::munmap(view, size);
        return {nullptr, ENOMEM};
    }
    ::madvise(view, size, MADV_SEQUENTIAL);
    return {bytes, 0};
}

void unmapView(const char* view, std::size_t size) {
    unlistView(view);
    ::munmap(const_cast<char*>(view), size);
}

void releasePages(char* bytes, std::size_t size) {
    const std::uintptr_t page = viewGranularity();
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~(page - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

} // namespace quillmere::platform
