#include "NewFile.h"

#include "Process.h"
#include "platform/Platform.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <random>

namespace quillmere {

namespace {

// Room for the dot, a separator and the random part within the longest file name.
constexpr std::size_t kMaxNamePart = 200;
constexpr int kTemporaryAttempts = 100;

constexpr const char* kSameFileAsInput = "the same file as the input";
constexpr std::string_view kNoRoomBeside = "cannot create a file in its folder: ";
constexpr std::string_view kNotReplaceable = "cannot replace it in its folder: ";

bool sameFile(const platform::Status& st, const FileIdentity& file) {
    return st.device == file.device && st.inode == file.inode;
}

// Where the name's last part starts.
std::size_t lastSeparator(const std::string& path) {
    return path.find_last_of(platform::kNameSeparators);
}

// The folder with its separator, empty for the current folder.
std::string folderOf(const std::string& path) {
    const std::size_t slash = lastSeparator(path);
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

std::string randomPart() {
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{
            device(), device(), static_cast<unsigned>(platform::processId()),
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

} // namespace

int descriptorNamed(std::string_view name) {
    if (name == "/dev/stdout")
        return platform::kStandardOutput;
    if (name == "/dev/stderr")
        return platform::kStandardError;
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
        platform::removeIfSame(m_temporary.c_str(), m_device, m_inode);
    forgetTemporaryFile(m_ticket);
    platform::unpin(m_pin);
}

bool NewFile::refuse(std::string reason) {
    m_reason = std::move(reason);
    return false;
}

bool NewFile::create(const std::string& name, const FileIdentity& input) {
    if (name.find_first_not_of(' ') == std::string::npos || name.find('\0') != std::string::npos)
        return refuse(name.empty() ? std::strerror(ENOENT) : "a blank file name");
    if (const int fd = descriptorNamed(name);
        fd >= 0 && (platform::isOpen(fd) || closedAtStart(fd)))
        return adopt(fd, input);

    platform::Status st;
    int error = 0;
    if (!platform::statusOfName(name, st, error)) {
        if (error != ENOENT)
            return refuse(std::strerror(error));
        // Nothing there yet, or a link that leads nowhere yet: the new file goes where the link
        // leads, so the link itself stays.
        const std::string target = platform::finalTarget(name);
        if (target.empty())
            return refuse(std::strerror(ENOENT));
        if (platform::kNameSeparators.find(target.back()) != std::string_view::npos)
            return refuse(std::strerror(EISDIR));
        return createBeside(target, nullptr);
    }
    if (sameFile(st, input))
        return refuse(kSameFileAsInput);
    if (st.kind != platform::Kind::Regular)
        return openInPlace(name, input);
    // Asked without opening it: every descriptor the run can have goes to the temporary file.
    if (const int notWritable = platform::checkWritable(name))
        return refuse(std::strerror(notWritable));

    const std::string target = platform::finalTarget(name);
    platform::Status targetStatus;
    if (target.empty() || !platform::statusOfName(target, targetStatus, error) ||
        targetStatus.device != st.device || targetStatus.inode != st.inode)
        return refuse(std::string(kNoRoomBeside) + std::strerror(ENOENT)); // moved meanwhile
    // Found before converting, so that a user does not wait for a conversion that cannot end in
    // its file.
    if (!platform::mayReplaceIn(folderOf(target), st))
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
    int error = 0;
    const int copy = platform::duplicate(fd, error);
    if (copy == -1)
        return refuse(std::strerror(error));
    return writeInPlace(copy, input);
}

// A FIFO, device or terminal. Non-blocking, so that a FIFO without a reader fails instead of
// hanging.
bool NewFile::openInPlace(const std::string& name, const FileIdentity& input) {
    int error = 0;
    const int fd = platform::openInPlace(name, error);
    if (fd == -1)
        return refuse(std::strerror(error));
    return writeInPlace(fd, input);
}

// Whatever is written to a FIFO, device or stream has gone: it is written as it stands, unless it
// is the input under another name.
bool NewFile::writeInPlace(int fd, const FileIdentity& input) {
    platform::Status st;
    int error = 0;
    if (!platform::status(fd, st, error) || sameFile(st, input)) {
        platform::close(fd);
        return refuse(error == 0 ? kSameFileAsInput : std::strerror(error));
    }
    platform::makeBlocking(fd);
    m_writer = std::make_unique<OutputFile>(fd, m_bufferSize, m_utf8);
    m_kind = Kind::InPlace;
    return true;
}

bool NewFile::createBeside(const std::string& target, const platform::Status* replaced) {
    const std::size_t slash = lastSeparator(target);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty())
        return refuse(std::strerror(EISDIR));
    const std::string prefix = folderOf(target) + "." + base.substr(0, kMaxNamePart) + ".";

    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string temporary = prefix + randomPart();
        int error = 0;
        const int fd = platform::createExclusive(temporary, error);
        if (fd == -1 && error == EEXIST)
            continue;
        if (fd == -1) {
            // A missing folder says so plainly; anything else is a folder that cannot hold it.
            if (error == ENOENT || error == ENOTDIR)
                return refuse(std::strerror(error));
            return refuse(std::string(kNoRoomBeside) + std::strerror(error));
        }
        // Registered for the signal handler only now that it is ours: a file of the same name
        // that someone else made is never removed.
        m_ticket = rememberTemporaryFile(temporary);
        platform::Status st;
        platform::status(fd, st, error);
        m_pin = platform::pin(temporary);
        // The replacement keeps the owner and permission bits of the file it replaces.
        if (replaced)
            platform::keepOwnerAndMode(fd, st, *replaced);
        m_kind = Kind::Temporary;
        m_temporary = std::move(temporary);
        m_target = target;
        m_device = st.device;
        m_inode = st.inode;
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
    const int error = platform::replace(m_temporary, m_target);
    forgetTemporaryFile(m_ticket);
    m_ticket = -1;
    if (error != 0) {
        platform::removeIfSame(m_temporary.c_str(), m_device, m_inode);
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
    const int error = platform::removeIfSame(m_temporary.c_str(), m_device, m_inode);
    forgetTemporaryFile(m_ticket);
    m_ticket = -1;
    m_kind = Kind::None;
    return error == 0 || refuse(std::strerror(error));
}

} // namespace quillmere
