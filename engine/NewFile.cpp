#include "NewFile.h"

#include "Process.h"

#include <cerrno>
#include <chrono>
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

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// Removes `path` if it is still the file with this identity.
int removeIfSame(const std::string& path, dev_t device, ino_t inode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno;
    if (st.st_dev != device || st.st_ino != inode)
        return ENOENT; // the file this run wrote is no longer under that name
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

} // namespace

NewFile::~NewFile() {
    if (m_kind == Kind::Temporary)
        removeIfSame(m_temporary, m_device, m_inode);
    forget();
}

void NewFile::forget() {
    if (m_pin != -1)
        ::close(m_pin);
    m_pin = -1;
    forgetTemporaryFile(m_ticket);
    m_ticket = -1;
    m_kind = Kind::None;
}

int NewFile::open(const std::string& name, const std::function<bool(const struct stat&)>& isInput,
                  int& fd) {
    // Without O_CREAT: this open only tells what the name holds now, and that an existing file
    // may be written. Non-blocking so that a FIFO without a reader fails instead of hanging.
    const int existing = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (existing == -1) {
        if (errno != ENOENT)
            return errno;
        // Nothing there yet, or a link that leads nowhere yet: the new file goes where the
        // link leads, so the link itself stays.
        const std::string target = finalTarget(name);
        if (target.empty())
            return ENOENT;
        if (target.back() == '/')
            return EISDIR;
        return createTemporary(target, nullptr, fd) ? 0 : errno;
    }

    struct stat st {};
    if (::fstat(existing, &st) != 0) {
        const int error = errno;
        ::close(existing);
        return error;
    }
    if (isInput(st)) {
        ::close(existing);
        return kIsTheInput;
    }
    if (!S_ISREG(st.st_mode)) {
        m_kind = Kind::SpecialInPlace;
        fd = existing;
        return 0;
    }

    const std::string target = finalTarget(name);
    struct stat targetStat {};
    if (!target.empty() && ::stat(target.c_str(), &targetStat) == 0 && sameFile(st, targetStat) &&
        createTemporary(target, &st, fd)) {
        ::close(existing);
        return 0;
    }

    // No temporary file can be made beside it (a folder this user may not write in): the
    // file is written in place, as it always was.
    if (st.st_size > 0 && ::ftruncate(existing, 0) != 0) {
        const int error = errno;
        ::close(existing);
        return error;
    }
    m_kind = Kind::RegularInPlace;
    m_target = target.empty() ? name : target;
    m_pin = ::open(m_target.c_str(), O_PATH | O_CLOEXEC);
    m_device = st.st_dev;
    m_inode = st.st_ino;
    fd = existing;
    return 0;
}

bool NewFile::createTemporary(const std::string& target, const struct stat* replaced, int& fd) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR;
        return false;
    }
    const std::string prefix = (slash == std::string::npos ? std::string{} : folder) + "." +
                               base.substr(0, kMaxNamePart) + ".";

    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string temporary = prefix + randomPart();
        // Remembered before it exists, so that no signal can come between its creation and its
        // registration; a handler that runs before the open removes nothing.
        const int ticket = rememberTemporaryFile(temporary);
        const int created =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (created == -1) {
            const int error = errno;
            forgetTemporaryFile(ticket);
            if (error == EEXIST)
                continue;
            errno = error;
            return false;
        }
        struct stat st {};
        ::fstat(created, &st);
        // A path descriptor of its own: the output's close stays the last close of what was
        // written, where a file system reports a late write error.
        m_pin = ::open(temporary.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (replaced) {
            // The replacement keeps the owner where this process may set it, then the
            // permission bits (a change of owner would clear set-id bits).
            if ((st.st_uid != replaced->st_uid || st.st_gid != replaced->st_gid) &&
                ::fchown(created, replaced->st_uid, replaced->st_gid) != 0 &&
                st.st_gid != replaced->st_gid)
                (void)::fchown(created, static_cast<uid_t>(-1), replaced->st_gid);
            (void)::fchmod(created, replaced->st_mode & 07777);
        }
        m_kind = Kind::Temporary;
        m_temporary = std::move(temporary);
        m_target = target;
        m_device = st.st_dev;
        m_inode = st.st_ino;
        m_ticket = ticket;
        fd = created;
        return true;
    }
    errno = EEXIST;
    return false;
}

int NewFile::publish() {
    if (m_kind != Kind::Temporary) {
        m_kind = Kind::None;
        return 0;
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return errno;
    // Forgotten only after the rename: a signal in between finds no file under the old name.
    forget();
    return 0;
}

int NewFile::remove() {
    int result = 0;
    switch (m_kind) {
    case Kind::Temporary:
        result = removeIfSame(m_temporary, m_device, m_inode);
        break;
    case Kind::RegularInPlace:
        result = removeIfSame(m_target, m_device, m_inode);
        break;
    case Kind::SpecialInPlace:
    case Kind::None:
        break;
    }
    forget();
    return result;
}

} // namespace quillmere
