#include "files/NewFile.h"

#include "platform/Platform.h"
#include "program/Process.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <random>

namespace quillmere {

namespace {

// Room for the dot, the mark and the random part within the longest file name: 200 bytes of
// UTF-8 are at most 200 UTF-16 units, and 218 with the rest, within every system's 255.
constexpr std::size_t kMaxNamePart = 200;
constexpr int kTemporaryAttempts = 100;
// What the new file's hidden name holds after the output's name: no other tool's pattern
// (rsync's is ".NAME.XXXXXX"), so that a file of it found later can only be one of ours.
constexpr std::string_view kHiddenMark = ".quillmere-";
constexpr std::size_t kRandomPart = 6;
// A file left behind is one last written longer ago than this, and that no run holds.
constexpr int kLeftBehindSeconds = 60;

using Why = Reason::Kind;

// A volume of 0 is one the system could not name (Windows, for a handle a Unix shell passed
// on): the file's own number must then tell, or a redirection could overwrite its input.
// A view of the file through another mount (bindfs, a FUSE view of a folder) shows another
// device but the same inode number, size and times, to the nanosecond: no other file has them.
bool sameFile(const platform::Status& st, const FileIdentity& file) {
    const bool sameVolume = st.device == file.device || st.device == 0 || file.device == 0;
    const bool sameNumber = st.inode == file.inode && st.inodeHigh == file.inodeHigh;
    if (sameVolume && sameNumber)
        return true;
    return sameNumber && file.changed != 0 && st.size == file.size &&
           st.modified == file.modified && st.changed == file.changed;
}

// In words of the conversion: another user's link or FIFO in a shared folder.
Reason strangers(int trap) {
    return Reason::of(trap == platform::kForeignLink ? Why::ForeignLink : Why::ForeignFifo);
}

// The first `size` bytes of a UTF-8 name, never cut inside a character.
std::string_view cutName(std::string_view name, std::size_t size) {
    if (name.size() <= size)
        return name;
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80)
        --size;
    return name.substr(0, size);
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
    std::string part(kRandomPart, ' ');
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

NewFile::NewFile(std::size_t bufferSize, std::shared_ptr<const CodePage> utf8, bool sync)
    : m_bufferSize(bufferSize), m_utf8(std::move(utf8)), m_sync(sync) {}

NewFile::~NewFile() {
    if (m_kind == Kind::Temporary && !m_temporary.empty())
        platform::removeIfSame(m_folder, m_temporary.c_str(), m_device, m_inode);
    forgetTemporaryFile(m_ticket);
    platform::unpin(m_pin);
    platform::releaseNewFile(m_hold);
    m_writer.reset(); // an unnamed file goes with its last descriptor
    platform::closeFolder(m_folder);
}

bool NewFile::refuse(Reason reason) {
    m_reason = std::move(reason);
    return false;
}

bool NewFile::create(const std::string& name, const FileIdentity& input) {
    if (name.find_first_not_of(' ') == std::string::npos || name.find('\0') != std::string::npos)
        return refuse(name.empty() ? Reason::system(ENOENT) : Reason::of(Why::BlankName));
    if (const int fd = descriptorNamed(name);
        fd >= 0 && (platform::isOpen(fd) || closedAtStart(fd)))
        return adopt(fd, input);
    // Before anything follows the name, whatever the kernel's own protections are set to: in a
    // shared folder another user could otherwise choose which file the run replaces, or read
    // its records from a FIFO.
    if (const int trap = platform::checkSharedFolder(name))
        return refuse(strangers(trap));

    const platform::Result<platform::Status> found = platform::statusOfName(name);
    if (!found) {
        if (found.error != ENOENT)
            return refuse(Reason::system(found.error));
        // Nothing there yet, or a link that leads nowhere yet: the new file goes where the link
        // leads, so the link itself stays.
        const platform::Result<std::string> target = platform::finalTarget(name);
        if (!target)
            return refuse(Reason::system(target.error));
        if (platform::kNameSeparators.find(target.value.back()) != std::string_view::npos)
            return refuse(Reason::system(EISDIR));
        return createBeside(target.value, nullptr);
    }
    const platform::Status& st = found.value;
    if (sameFile(st, input))
        return refuse(Reason::of(Why::SameFileAsInput));
    if (st.kind != platform::Kind::Regular)
        return openInPlace(name, input);
    // Neither can be replaced by a rename: found now, not after the whole conversion.
    if (st.mountPoint)
        return refuse(Reason::of(Why::MountedOver));
    if (st.appendOnly)
        return refuse(Reason::of(Why::AppendOnlyOutput));
    // Asked without opening it: every descriptor the run can have goes to the temporary file.
    if (const int notWritable = platform::checkWritable(name))
        return refuse(Reason::system(notWritable));

    const platform::Result<std::string> target = platform::finalTarget(name);
    if (!target)
        return refuse(Reason::of(Why::CannotCreateInFolder, target.error)); // changed meanwhile
    const platform::Result<platform::Status> targetStatus = platform::statusOfName(target.value);
    if (!targetStatus || targetStatus.value.device != st.device ||
        targetStatus.value.inode != st.inode)
        return refuse(Reason::of(Why::CannotCreateInFolder, ENOENT)); // moved meanwhile
    // Found before converting, so that a user does not wait for a conversion that cannot end in
    // its file.
    if (const int error = platform::mayReplaceIn(folderOf(target.value), st))
        return refuse(Reason::of(Why::CannotReplaceInFolder, error));
    return createBeside(target.value, &st);
}

bool NewFile::adopt(int fd, const FileIdentity& input) {
    if (closedAtStart(fd)) {
        // Whatever is written there fails, as it would have on the closed descriptor.
        m_writer = std::make_unique<OutputFile>(OutputFile::kNoFile, m_bufferSize, m_utf8);
        m_kind = Kind::InPlace;
        return true;
    }
    const platform::Descriptor copy = platform::duplicate(fd);
    if (!copy)
        return refuse(Reason::system(copy.error));
    return writeInPlace(copy.value, input, false);
}

// A FIFO, device or terminal. Non-blocking, so that a FIFO without a reader fails instead of
// hanging.
bool NewFile::openInPlace(const std::string& name, const FileIdentity& input) {
    const platform::Descriptor opened = platform::openInPlace(name);
    if (!opened)
        return refuse(Reason::system(opened.error));
    return writeInPlace(opened.value, input, true);
}

// Whatever is written to a FIFO, device or stream has gone: it is written as it stands, unless it
// is the input under another name. A conversion that can be stopped keeps what it opened itself
// non-blocking, so that its writes wait in steps and give up when asked; no other program shares
// that open file, so nobody else sees the mode.
bool NewFile::writeInPlace(int fd, const FileIdentity& input, bool openedHere) {
    const platform::Result<platform::Status> st = platform::status(fd);
    if (!st || sameFile(st.value, input)) {
        platform::close(fd);
        return refuse(st ? Reason::of(Why::SameFileAsInput) : Reason::system(st.error));
    }
    const bool stoppable = openedHere && m_cancel;
    if (!stoppable)
        platform::makeBlocking(fd);
    m_writer = std::make_unique<OutputFile>(fd, m_bufferSize, m_utf8);
    if (stoppable)
        m_writer->stopWhen(m_cancel);
    m_kind = Kind::InPlace;
    return true;
}

bool NewFile::createBeside(const std::string& target, const platform::Status* replaced) {
    const std::size_t slash = lastSeparator(target);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty())
        return refuse(Reason::system(EISDIR));
    m_folderName = folderOf(target);
    const platform::Descriptor folder = platform::openFolder(m_folderName);
    if (!folder) {
        // A missing folder says so plainly; anything else is a folder that cannot hold it.
        if (folder.error == ENOENT || folder.error == ENOTDIR)
            return refuse(Reason::system(folder.error));
        return refuse(Reason::of(Why::CannotCreateInFolder, folder.error));
    }
    m_folder = folder.value;
    // Found before converting, as a sticky folder is: otherwise the whole conversion would run
    // and then leave its file there. A new output without a name needs no rename: it is linked
    // straight under its name, which an append-only folder allows.
    const int notRenamable = platform::checkRenamable(m_folder);
    if (notRenamable && replaced)
        return refuse(Reason::of(Why::CannotReplaceInFolder, notRenamable));
    m_renamable = notRenamable == 0;
    m_target = base;
    m_replacing = replaced != nullptr;
    m_hiddenPrefix = "." + std::string(cutName(m_target, kMaxNamePart)) + std::string(kHiddenMark);
    if (m_renamable)
        removeEarlierLeftBehind();

    // Whoever may read the old file, and only they, may read the new one: it is made private and
    // given the old file's rights before anything is written to it.
    const platform::Descriptor created =
        createTemporary(replaced ? platform::Access::OwnerOnly : platform::Access::AsNewFile);
    if (!created && !m_renamable)
        return refuse(Reason::of(Why::CannotCreateInFolder, notRenamable));
    if (!created) {
        if (created.error == ENOENT || created.error == ENOTDIR)
            return refuse(Reason::system(created.error));
        return refuse(Reason::of(Why::CannotCreateInFolder, created.error));
    }
    const int fd = created.value;
    const platform::Result<platform::Status> st = platform::status(fd);
    if (!st)
        return refuseTemporary(fd, Reason::of(Why::CannotCreateInFolder, st.error));
    if (replaced) {
        if (!keepOwner(fd, st.value, *replaced))
            return refuseTemporary(fd, m_reason);
        if (const int aclError = platform::keepMetadata(fd, target, *replaced))
            return refuseTemporary(fd, Reason::of(Why::AccessNotKept, aclError));
    }
    m_kind = Kind::Temporary;
    m_device = st.value.device;
    m_inode = st.value.inode;
    m_writer = std::make_unique<OutputFile>(fd, m_bufferSize, m_utf8);
    m_writer->reserveAhead();
    if (m_sync)
        m_writer->writeBackAsWritten();
    return true;
}

// The new file is given the old one's owner and group, or the output is refused: given to
// anyone else, the old file's mode would let others read it, or lock its owner out. Whether the
// change took is asked of the file itself, since a network file system may map the ids.
bool NewFile::keepOwner(int fd, const platform::Status& created, const platform::Status& replaced) {
    int error = platform::giveOwner(fd, created, replaced);
    if (error == 0) {
        const platform::Result<platform::Status> now = platform::status(fd);
        if (!now)
            error = now.error;
        else if (now.value.owner != replaced.owner || now.value.group != replaced.group)
            error = EPERM;
    }
    if (error == 0)
        return true;
    const bool owner = created.owner != replaced.owner;
    Reason why = Reason::of(owner ? Why::OwnerNotKept : Why::GroupNotKept, error);
    why.count = owner ? replaced.owner : replaced.group;
    return refuse(std::move(why));
}

// ".NAME.quillmere-XXXXXX" beside the output, its name cut on a character boundary where it is
// long.
std::string NewFile::hiddenName() const {
    return m_hiddenPrefix + randomPart();
}

bool NewFile::isHiddenName(std::string_view name) const {
    if (name.size() != m_hiddenPrefix.size() + kRandomPart || !name.starts_with(m_hiddenPrefix))
        return false;
    for (const char c : name.substr(m_hiddenPrefix.size())) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            return false;
    }
    return true;
}

// What a run ended by SIGKILL or a power cut between the link and the rename left beside the
// output, or a run on a file system without unnamed files at any moment: nothing else would ever
// remove it. Only names of exactly the program's own pattern are looked at; the platform leaves
// any that another user owns, that was written within the last minute, or that a live run holds.
void NewFile::removeEarlierLeftBehind() {
    const platform::Result<std::vector<std::string>> names = platform::namesIn(m_folder);
    for (const std::string& name : names.value) {
        if (!isHiddenName(name))
            continue;
        const platform::Result<bool> removed =
            platform::removeLeftBehind(m_folder, name.c_str(), kLeftBehindSeconds);
        if (removed.value || removed.error != 0)
            m_earlier.push_back({m_folderName + name, removed.error});
    }
}

// Unnamed where the file system allows it, so that nothing of it can be left behind; otherwise
// under a hidden name of its own, which only this run can have made. Either way it is held
// locked from the start.
platform::Descriptor NewFile::createTemporary(platform::Access access) {
    if (const platform::Descriptor unnamed = platform::createUnnamed(m_folder, access)) {
        if (const int error = holdTemporary(unnamed.value)) {
            platform::close(unnamed.value);
            return platform::failedDescriptor(error);
        }
        return unnamed;
    }
    // A named file could never take the output's name, nor go, in a folder that only grows.
    if (!m_renamable)
        return platform::failedDescriptor(EPERM);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string temporary = hiddenName();
        std::string path = m_folderName + temporary;
        const platform::Descriptor fd =
            platform::createExclusive(m_folder, temporary.c_str(), access);
        if (fd.error == EEXIST)
            continue;
        if (!fd)
            return fd;
        // Registered for the signal handler only now that it is ours: a file of the same name
        // that someone else made is never removed.
        m_ticket = rememberTemporaryFile(m_folder, temporary);
        m_temporary = std::move(temporary);
        m_temporaryPath = std::move(path);
        const int error = holdTemporary(fd.value);
        // Pinned once locked, and so checked to be still this file: another run takes a file for
        // one left behind only when it is over a minute old and unlocked, which a clock put
        // forward meanwhile could make of this one. A name that is no longer ours is left alone.
        m_pin = platform::pin(m_folder, m_temporary.c_str());
        const platform::Result<platform::Status> named = platform::status(m_pin);
        const platform::Result<platform::Status> opened = platform::status(fd.value);
        const bool stillOurs =
            m_pin == -1 || !named || !opened ||
            (named.value.device == opened.value.device && named.value.inode == opened.value.inode);
        if (error == 0 && stillOurs)
            return fd;
        dropTemporary(fd.value, stillOurs);
        if (error != 0)
            return platform::failedDescriptor(error);
    }
    return platform::failedDescriptor(EEXIST);
}

int NewFile::holdTemporary(int fd) {
    const platform::Descriptor held = platform::holdNewFile(fd);
    if (!held)
        return held.error;
    m_hold = held.value;
    return 0;
}

// A temporary file that cannot be used goes at once: it was made by this run a moment ago.
bool NewFile::refuseTemporary(int fd, Reason reason) {
    dropTemporary(fd, true);
    return refuse(std::move(reason));
}

// Everything this run holds of a temporary file it will not use; its name goes too unless told
// that the name may no longer lead to it.
void NewFile::dropTemporary(int fd, bool removeName) {
    if (removeName && !m_temporary.empty())
        platform::removeNow(m_folder, m_temporary.c_str());
    platform::close(fd);
    releaseHold();
    forgetTemporaryFile(m_ticket);
    m_ticket = -1;
    platform::unpin(m_pin);
    m_pin = -1;
    m_temporary.clear();
    m_temporaryPath.clear();
}

void NewFile::releaseHold() {
    platform::releaseNewFile(m_hold);
    m_hold = -1;
}

bool NewFile::finish() {
    if (m_kind == Kind::None || m_kind == Kind::Stray)
        return refuse(Reason::system(EBADF));
    const int error = m_writer->writeOut();
    return error == 0 || refuse(Reason::system(error));
}

bool NewFile::commit() {
    if (!finish())
        return false;
    if (m_kind == Kind::Temporary)
        return publish();
    // The last records are still on their way: a close that fails lost them.
    if (const int error = m_writer->close())
        return refuse(Reason::system(error));
    m_kind = Kind::Committed;
    return true;
}

// The data on the disk first, so that the name never leads to a file the disk has not got; then
// the name, and the folder that holds it. A new output without a name takes the output's name
// in one link, so that no other name ever shows it, not even to a power cut; one that replaces
// a file takes its hidden name first, and the output's in the rename.
bool NewFile::publish() {
    const int fd = m_writer->descriptor();
    if (m_sync) {
        if (const int error = platform::syncData(fd))
            return refuse(Reason::system(error));
    }
    // The sync may take seconds, on a slow disk or share: a cancel that came meanwhile still
    // keeps the old output, up to the moment the new file would take its name.
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        return refuse(Reason::system(ECANCELED));
    beginPublishing();
    // The held descriptor keeps the unnamed file once the writer's is closed.
    const int unnamed = m_hold != -1 ? m_hold : fd;
    if (m_temporary.empty() && !m_replacing && m_hold != -1) {
        if (const int error = platform::keepOnClose(fd))
            return publishingFailed(error);
        if (const int closeError = m_writer->close())
            return publishingFailed(closeError);
        const int error = platform::nameUnnamed(unnamed, m_folder, m_target.c_str());
        if (error == 0)
            return published();
        // A file took the name meanwhile: the new file replaces it, as it would have replaced a
        // file found there at the start, unless the folder only grows.
        if (error != EEXIST || !m_renamable)
            return publishingFailed(error);
    }
    if (m_temporary.empty()) {
        if (const int error = nameTemporary(unnamed))
            return publishingFailed(error);
    }
    if (const int error = platform::keepOnClose(fd))
        return publishingFailed(error);
    if (const int closeError = m_writer->close())
        return publishingFailed(closeError);
    const int error = platform::replace(m_folder, m_temporary.c_str(), m_target.c_str());
    forgetTemporaryFile(m_ticket);
    m_ticket = -1;
    if (error != 0)
        return publishingFailed(error);
    return published();
}

// The new file has the output's name: the lock has nothing more to keep.
bool NewFile::published() {
    m_kind = Kind::Committed;
    releaseHold();
    if (m_sync) {
        if (const int folderError = platform::syncFolder(m_folder))
            return refuse(Reason::of(Why::FolderNotSynced, folderError));
    }
    return true;
}

// The hidden name, for the moment between the link and the rename.
int NewFile::nameTemporary(int fd) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string temporary = hiddenName();
        std::string path = m_folderName + temporary;
        const int error = platform::nameUnnamed(fd, m_folder, temporary.c_str());
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        m_ticket = rememberTemporaryFile(m_folder, temporary);
        m_temporary = std::move(temporary);
        m_temporaryPath = std::move(path);
        return 0;
    }
    return EEXIST;
}

// Removed before the signal held meanwhile, if any, ends the program.
bool NewFile::publishingFailed(int error) {
    forgetTemporaryFile(m_ticket);
    m_ticket = -1;
    removeTemporary();
    quillmere::publishingFailed();
    return refuse(Reason::system(error));
}

// Nothing of the temporary file stays, or it is a stray that discard() reports by its name.
bool NewFile::removeTemporary() {
    int error = 0;
    if (!m_temporary.empty()) {
        error = platform::removeIfSame(m_folder, m_temporary.c_str(), m_device, m_inode);
        if (error == ENOENT)
            error = 0; // gone already, or another file has the name now: nothing of ours is left
    }
    m_writer->close();
    releaseHold();
    if (error != 0) {
        m_kind = Kind::Stray;
        m_strayError = error;
        return false;
    }
    m_kind = Kind::None;
    return true;
}

bool NewFile::discard() {
    if (m_kind == Kind::Stray)
        return refuse(Reason::system(m_strayError));
    if (m_kind != Kind::Temporary) {
        if (m_writer)
            m_writer->close();
        m_kind = m_kind == Kind::None ? Kind::None : Kind::Committed;
        return true;
    }
    forgetTemporaryFile(m_ticket);
    m_ticket = -1;
    return removeTemporary() || refuse(Reason::system(m_strayError));
}

} // namespace quillmere
