#include "NewFile.h"

#include "Process.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// Symbolic links are followed at most this far, as the kernel does.
constexpr int kMaxLinks = 40;
// Room for the dot, a separator and the random part within the longest file name.
constexpr std::size_t kMaxNamePart = 200;
constexpr int kTemporaryAttempts = 100;

constexpr const char* kSameFileAsInput = "the same file as the input";
constexpr std::string_view kNoRoomBeside = "cannot create a file in its folder: ";
constexpr std::string_view kNotReplaceable = "cannot replace it in its folder: ";

bool sameFile(const struct stat& st, const FileIdentity& file) {
    return st.st_dev == file.device && st.st_ino == file.inode;
}

// The path that a chain of symbolic links ends at, whether or not a file exists there; empty
// when the chain cannot be followed (a loop, an unreadable link, a folder that is no folder).
std::string finalTarget(std::string path) {
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? path : std::string{};
        if (!S_ISLNK(st.st_mode))
            return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t size = ::readlink(path.c_str(), link.data(), link.size());
        if (size < 0 || static_cast<std::size_t>(size) >= link.size())
            return {};
        link.resize(static_cast<std::size_t>(size));
        if (link.front() == '/') {
            path = link;
        } else {
            const std::size_t slash = path.rfind('/');
            path = slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
        }
    }
    return {};
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// In a sticky folder (/tmp) only the file's owner, the folder's owner and root may rename over a
// file. Found before converting, so that a user does not wait for a conversion that cannot end
// in its file.
bool mayReplaceIn(const std::string& folder, const struct stat& file) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !(st.st_mode & S_ISVTX))
        return true;
    const uid_t user = ::geteuid();
    return user == 0 || user == file.st_uid || user == st.st_uid;
}

std::string randomPart() {
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{
            device(), device(), static_cast<unsigned>(::getpid()),
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937_64(seed);
    }();
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string part(6, ' ');
    for (char& c : part)
        c = kAlphabet[pick(generator)];
    return part;
}

// The replacement keeps the owner where this process may set it, then the permission bits (a
// change of owner would clear set-id bits).
void keepOwnerAndMode(int fd, const struct stat& made, const struct stat& replaced) {
    if ((made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid) &&
        ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0 && made.st_gid != replaced.st_gid)
        (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
    (void)::fchmod(fd, replaced.st_mode & 07777);
}

// Removes `path` if it is still the file with this identity. Allocates nothing: it runs in
// clean-up.
int removeIfSame(const char* path, dev_t device, ino_t inode) {
    struct stat st {};
    if (::lstat(path, &st) != 0)
        return errno;
    if (st.st_dev != device || st.st_ino != inode)
        return ENOENT; // the file this run wrote is no longer under that name
    return ::unlink(path) == 0 ? 0 : errno;
}

} // namespace

int descriptorNamed(std::string_view name) {
    if (name == "/dev/stdout")
        return STDOUT_FILENO;
    if (name == "/dev/stderr")
        return STDERR_FILENO;
    for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!name.starts_with(folder))
            continue;
        const std::string_view digits = name.substr(folder.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(digits.begin(), digits.end(), fd);
        if (error == std::errc{} && end == digits.end() && !digits.empty())
            return fd;
    }
    return -1;
}

NewFile::NewFile(std::size_t bufferSize, std::shared_ptr<const CodePage> utf8)
    : m_bufferSize(bufferSize), m_utf8(std::move(utf8)) {}

NewFile::~NewFile() {
    if (m_kind == Kind::Temporary)
        removeIfSame(m_temporary.c_str(), m_device, m_inode);
    forgetTemporaryFile(m_ticket);
    if (m_pin != -1)
        ::close(m_pin);
}

bool NewFile::refuse(std::string reason) {
    m_reason = std::move(reason);
    return false;
}

bool NewFile::create(const std::string& name, const FileIdentity& input) {
    if (name.find_first_not_of(' ') == std::string::npos || name.find('\0') != std::string::npos)
        return refuse(name.empty() ? std::strerror(ENOENT) : "a blank file name");
    if (const int fd = descriptorNamed(name);
        fd >= 0 && (::fcntl(fd, F_GETFD) != -1 || closedAtStart(fd)))
        return adopt(fd, input);

    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return refuse(std::strerror(errno));
        // Nothing there yet, or a link that leads nowhere yet: the new file goes where the link
        // leads, so the link itself stays.
        const std::string target = finalTarget(name);
        if (target.empty())
            return refuse(std::strerror(ENOENT));
        if (target.back() == '/')
            return refuse(std::strerror(EISDIR));
        return createBeside(target, nullptr);
    }
    if (sameFile(st, input))
        return refuse(kSameFileAsInput);
    if (!S_ISREG(st.st_mode))
        return openInPlace(name, input);
    // Asked without opening it: every descriptor the run can have goes to the temporary file.
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
        return refuse(std::strerror(errno));

    const std::string target = finalTarget(name);
    struct stat targetStat {};
    if (target.empty() || ::stat(target.c_str(), &targetStat) != 0 ||
        targetStat.st_dev != st.st_dev || targetStat.st_ino != st.st_ino)
        return refuse(std::string(kNoRoomBeside) + std::strerror(ENOENT)); // moved meanwhile
    if (!mayReplaceIn(folderOf(target), st))
        return refuse(std::string(kNotReplaceable) + std::strerror(EPERM));
    return createBeside(target, &st);
}

bool NewFile::adopt(int fd, const FileIdentity& input) {
    if (closedAtStart(fd)) {
        // Whatever is written there fails, as it would have on the closed descriptor.
        m_writer = std::make_unique<OutputFile>(OutputFile::kNoFile, m_bufferSize, m_utf8);
        m_kind = Kind::InPlace;
        return true;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy == -1)
        return refuse(std::strerror(errno));
    struct stat st {};
    if (::fstat(copy, &st) != 0 || sameFile(st, input)) {
        const int error = errno;
        ::close(copy);
        return refuse(sameFile(st, input) ? kSameFileAsInput : std::strerror(error));
    }
    return writeInPlace(copy);
}

// A FIFO, device or terminal. Non-blocking, so that a FIFO without a reader fails instead of
// hanging.
bool NewFile::openInPlace(const std::string& name, const FileIdentity& input) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd == -1)
        return refuse(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || sameFile(st, input)) {
        const int error = errno;
        ::close(fd);
        return refuse(sameFile(st, input) ? kSameFileAsInput : std::strerror(error));
    }
    return writeInPlace(fd);
}

// Whatever is written to a FIFO, device or stream has gone: it is written as it stands.
bool NewFile::writeInPlace(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_writer = std::make_unique<OutputFile>(fd, m_bufferSize, m_utf8);
    m_kind = Kind::InPlace;
    return true;
}

bool NewFile::createBeside(const std::string& target, const struct stat* replaced) {
    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty())
        return refuse(std::strerror(EISDIR));
    const std::string prefix = (slash == std::string::npos ? std::string{} : folderOf(target)) +
                               "." + base.substr(0, kMaxNamePart) + ".";

    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string temporary = prefix + randomPart();
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd == -1 && errno == EEXIST)
            continue;
        if (fd == -1) {
            // A missing folder says so plainly; anything else is a folder that cannot hold it.
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                return refuse(std::strerror(error));
            return refuse(std::string(kNoRoomBeside) + std::strerror(error));
        }
        // Registered for the signal handler only now that it is ours: a file of the same name
        // that someone else made is never removed.
        m_ticket = rememberTemporaryFile(temporary);
        struct stat st {};
        ::fstat(fd, &st);
        // A path descriptor of its own: the writer's close stays the last close of what was
        // written, where a file system reports a late write error.
        m_pin = ::open(temporary.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (replaced)
            keepOwnerAndMode(fd, st, *replaced);
        m_kind = Kind::Temporary;
        m_temporary = std::move(temporary);
        m_target = target;
        m_device = st.st_dev;
        m_inode = st.st_ino;
        m_writer = std::make_unique<OutputFile>(fd, m_bufferSize, m_utf8);
        return true;
    }
    return refuse(std::string(kNoRoomBeside) + std::strerror(EEXIST));
}

bool NewFile::finish() {
    if (m_kind == Kind::None)
        return refuse(std::strerror(EBADF));
    // The last records are still buffered: a close that fails lost them.
    return m_writer->close() == err::kOk || refuse(std::strerror(m_writer->systemError()));
}

bool NewFile::commit() {
    if (!finish())
        return false;
    if (m_kind != Kind::Temporary) {
        m_kind = Kind::Committed;
        return true;
    }
    beginPublishing();
    const bool renamed = ::rename(m_temporary.c_str(), m_target.c_str()) == 0;
    const int error = errno;
    forgetTemporaryFile(m_ticket);
    m_ticket = -1;
    if (!renamed) {
        removeIfSame(m_temporary.c_str(), m_device, m_inode);
        m_kind = Kind::None;
        publishingFailed();
        return refuse(std::strerror(error));
    }
    m_kind = Kind::Committed;
    return true;
}

bool NewFile::discard() {
    if (m_writer)
        m_writer->close();
    if (m_kind != Kind::Temporary) {
        m_kind = m_kind == Kind::None ? Kind::None : Kind::Committed;
        return true;
    }
    const int error = removeIfSame(m_temporary.c_str(), m_device, m_inode);
    forgetTemporaryFile(m_ticket);
    m_ticket = -1;
    m_kind = Kind::None;
    return error == 0 || refuse(std::strerror(error));
}

} // namespace quillmere
