/*
 * Keeps a table of numbered slots, each taken by an input or an output, and turns operations on a
 * number into calls on the file in its slot. A call first looks the number up, so a free number or
 * one open the other way yields an error code and touches no file. Codes go back to the caller,
 * while the matching text is kept in m_reason or stays with the output until reason() collects it.
 * An output opened by name also has a NewFile in m_newFile, which outlives the slot: close()
 * reports how the writing ended, then publishOutput() or removeOutput() settles the file.
 */
#include "TextFiles.h"

#include "InputFile.h"
#include "NewFile.h"
#include "OutputFile.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillmere {

namespace {

// Several causes share one code, and those not listed, such as EMFILE, become kPathFileAccess. The
// exact cause survives only in the text from systemReason(), so most callers record both.
int openError(int e) {
    switch (e) {
    case ENOENT:
        return err::kFileNotFound;
    case ENOTDIR:
        return err::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return err::kPermissionDenied;
    case ENAMETOOLONG:
        return err::kBadFileName;
    default:
        return err::kPathFileAccess;
    }
}

// Clears O_NONBLOCK once the open no longer needs it, so that reads and writes behave normally.
void makeBlocking(int fd) {
    // F_SETFL replaces the whole set of status flags, so they are read first. After a failed read,
    // -1 must not be used as a set, since nearly every bit in it is on.
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Copies the text at once, because a later strerror() call may overwrite the storage it returned.
std::string systemReason(int e) {
    return std::strerror(e);
}

constexpr const char* kSameFileAsInput = "the same file as the input";

// What a file that cannot be the input is, in the user's words.
std::string notRegularReason(const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        return "is a directory";
    return std::string(S_ISFIFO(st.st_mode) ? reason::kPipe : "not a regular file");
}

} // namespace

TextFiles::TextFiles(std::size_t bufferSize) : m_bufferSize(std::max<std::size_t>(bufferSize, 1)) {}
TextFiles::~TextFiles() = default;

// Numbers start at 1 and serve directly as the index: 1 gives m_slots[1], while 0 and anything
// above kMaxFileNumber give null. Element 0 is therefore never handed out.
TextFiles::Slot* TextFiles::slot(int number) {
    if (number < 1 || number > kMaxFileNumber)
        return nullptr;
    return &m_slots[static_cast<std::size_t>(number)];
}

// Compares device and inode rather than names, so a hard link or another path to the same file is
// recognised. Both are needed, as inode numbers repeat across file systems. Only inputs are looked
// at.
bool TextFiles::isOpenHere(unsigned long long device, unsigned long long inode) const {
    return std::any_of(m_slots.begin(), m_slots.end(), [&](const Slot& s) {
        return s.input && s.input->device() == device && s.input->inode() == inode;
    });
}

// Tells a number that is not open (kBadFileNumber) from one that is open for output
// (kBadFileMode). `file` is set only on success.
int TextFiles::findInput(int number, InputFile*& file) {
    Slot* s = slot(number);
    if (!s || !s->taken())
        return err::kBadFileNumber;
    if (!s->input)
        return err::kBadFileMode;
    file = s->input.get();
    return err::kOk;
}

int TextFiles::findOutput(int number, OutputFile*& file) {
    Slot* s = slot(number);
    if (!s || !s->taken())
        return err::kBadFileNumber;
    if (!s->output)
        return err::kBadFileMode;
    file = s->output.get();
    return file->error(); // a write that failed once fails every later one
}

// For callers that know the number is open for input. The check is an assert, which disappears
// under NDEBUG, so this is a precondition and not an error path.
InputFile& TextFiles::input(int number) {
    Slot* s = slot(number);
    assert(s && s->input);
    return *s->input;
}

OutputFile& TextFiles::output(int number) {
    Slot* s = slot(number);
    assert(s && s->output);
    return *s->output;
}

int TextFiles::openForReading(const std::string& name, int number) {
    Slot* s = nullptr;
    if (int error = freeSlot(number, s))
        return error;
    // A name with a NUL inside would be cut short by c_str() and could open a different file, so
    // it counts as not found.
    if (name.empty() || name.find('\0') != std::string::npos)
        return failed(err::kFileNotFound, systemReason(ENOENT));
    // Non-blocking, so that a FIFO without a writer cannot hang the open.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd == -1)
        return failed(openError(errno), systemReason(errno));
    makeBlocking(fd);
    return adoptInput(fd, *s);
}

int TextFiles::adoptForReading(int fd, int number) {
    Slot* s = nullptr;
    int copy = -1;
    if (int error = copyIntoFreeSlot(fd, number, s, copy))
        return error;
    return adoptInput(copy, *s);
}

int TextFiles::freeSlot(int number, Slot*& s) {
    s = slot(number);
    if (!s)
        return err::kBadFileNumber;
    return s->taken() ? err::kFileAlreadyOpen : err::kOk;
}

// Works on a duplicate, so closing the slot leaves the caller's descriptor open. The two still
// share one file position. The slot is checked first, so a refused number creates no descriptor to
// clean up.
int TextFiles::copyIntoFreeSlot(int fd, int number, Slot*& s, int& copy) {
    if (int error = freeSlot(number, s))
        return error;
    copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy == -1 ? failed(openError(errno), systemReason(errno)) : err::kOk;
}

// Takes `fd` as the input of `s`, or closes it when it is not a regular file: a directory,
// FIFO or device could block or never end.
int TextFiles::adoptInput(int fd, Slot& s) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved before close(), which may change errno.
        const int e = errno;
        ::close(fd);
        return failed(err::kPathFileAccess, systemReason(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(err::kPathFileAccess, notRegularReason(st));
    }
    s.input = std::make_unique<InputFile>(fd, st, m_lineFeedEnds, m_bufferSize);
    return err::kOk;
}

int TextFiles::openForWriting(const std::string& name, int number) {
    Slot* s = nullptr;
    if (int error = freeSlot(number, s))
        return error;
    // An empty name passes the first test too, since it has no character other than a space; only
    // the reason given differs.
    if (name.find_first_not_of(' ') == std::string::npos || name.find('\0') != std::string::npos)
        return failed(err::kBadFileName, name.empty() ? systemReason(ENOENT) : "a blank file name");
    auto newFile = std::make_unique<NewFile>();
    int fd = -1;
    const int error = newFile->open(
        name, [this](const struct stat& st) { return isOpenHere(st.st_dev, st.st_ino); }, fd);
    // Tested before the general case because kIsTheInput is the NewFile's own result, not an errno
    // value that openError() and strerror() could explain.
    if (error == NewFile::kIsTheInput)
        return failed(err::kFileAlreadyOpen, kSameFileAsInput);
    if (error != 0)
        return failed(openError(error), systemReason(error));
    makeBlocking(fd);
    s->output = std::make_unique<OutputFile>(fd, m_bufferSize, m_utf8);
    // Replaced only after the open succeeded, so a refused open leaves the previous NewFile in
    // place for publishOutput() and removeOutput().
    m_newFile = std::move(newFile);
    return err::kOk;
}

// Does not touch the slot's OutputFile, so a failed write is not noticed here; it comes from
// close(), which belongs before this. m_newFile is kept afterwards, whatever the result.
int TextFiles::publishOutput() {
    if (!m_newFile)
        return err::kBadFileNumber;
    const int error = m_newFile->publish();
    return error == 0 ? err::kOk : failed(err::writeError(error), systemReason(error));
}

// The text goes to the caller's string and not to m_reason, so the failure that led to the removal
// can still be read from reason().
int TextFiles::removeOutput(std::string& reason) {
    if (!m_newFile)
        return err::kBadFileNumber;
    const int error = m_newFile->remove();
    if (error == 0)
        return err::kOk;
    reason = std::strerror(error);
    return openError(error);
}

// Leaves m_newFile alone: an adopted descriptor has no name to take and nothing to remove.
int TextFiles::adoptForWriting(int fd, int number) {
    Slot* s = nullptr;
    int copy = -1;
    if (int error = copyIntoFreeSlot(fd, number, s, copy))
        return error;
    struct stat st {};
    if (int error = checkOutput(copy, st)) {
        ::close(copy);
        return error;
    }
    s->output = std::make_unique<OutputFile>(copy, m_bufferSize, m_utf8);
    return err::kOk;
}

// An output must not be a file open here: writing the input while reading it would destroy
// it, or feed the conversion its own records without end.
int TextFiles::checkOutput(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0)
        return failed(err::kPathFileAccess, systemReason(errno));
    if (isOpenHere(st.st_dev, st.st_ino))
        return failed(err::kFileAlreadyOpen, kSameFileAsInput);
    return err::kOk;
}

int TextFiles::failed(int error, std::string reason) {
    m_reason = std::move(reason);
    return error;
}

// An open output with an error overrides whatever m_reason held; with several, the highest number
// wins. Once an output is closed, its text is here only because close() stored it through
// outputResult().
const std::string& TextFiles::reason() {
    // A write error is kept by its file, so that the writes themselves stay lean.
    for (const Slot& s : m_slots)
        if (s.output && s.output->error() != err::kOk)
            m_reason = systemReason(s.output->systemError());
    return m_reason;
}

int TextFiles::outputResult(const OutputFile& file, int error) {
    if (error != err::kOk)
        m_reason = systemReason(file.systemError());
    return error;
}

int TextFiles::readChars(int number, std::size_t count, std::string& out) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return inputResult(*in, in->readChars(count, out));
}

int TextFiles::readAtMost(int number, std::size_t count, std::string& out) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return inputResult(*in, in->readAtMost(count, out));
}

int TextFiles::rewind(int number) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return inputResult(*in, in->rewind());
}

// Copies the text, so `line` does not depend on the input's buffer. On an error `line` keeps its
// old content.
int TextFiles::readLine(int number, std::string& line) {
    std::string_view view;
    if (int error = readLine(number, view))
        return error;
    line.assign(view);
    return err::kOk;
}

int TextFiles::readLine(int number, std::string_view& line) {
    InputFile* in = nullptr;
    if (int error = findInput(number, in))
        return error;
    return in->readLine(line); // a read error is found by readFailed(), off the hot path
}

// A number that is not open for input counts as ended, so a loop that reads until the end stops
// instead of spinning.
bool TextFiles::atEnd(int number) {
    Slot* s = slot(number);
    return !s || !s->input || s->input->atEnd();
}

// To be asked once reading has stopped, since readLine() records no reason itself. False also for
// a number without an input.
bool TextFiles::readFailed(int number) {
    Slot* s = slot(number);
    if (!s || !s->input || !s->input->failed())
        return false;
    m_reason = systemReason(s->input->systemError());
    return true;
}

// Only kDeviceIo has a system error behind it; other codes leave m_reason as it was.
int TextFiles::inputResult(const InputFile& file, int error) {
    if (error == err::kDeviceIo)
        m_reason = systemReason(file.systemError());
    return error;
}

int TextFiles::writeLine(int number, std::initializer_list<std::string_view> pieces) {
    OutputFile* out = nullptr;
    if (int error = findOutput(number, out))
        return error;
    return out->writeLine(pieces);
}

int TextFiles::writeRecord(int number, std::initializer_list<std::string_view> fields) {
    return writeRecord(number, {}, fields);
}

int TextFiles::writeRecord(int number, std::string_view lead,
                           std::initializer_list<std::string_view> fields) {
    OutputFile* out = nullptr;
    if (int error = findOutput(number, out))
        return error;
    return out->writeRecord(lead, fields);
}

// Prepares fields that many records share, for the `lead` of writeRecord(). Each is followed by a
// comma, the last one too: the field DIR gives "DIR", and the record's own fields can follow
// directly. The string is sized beforehand and then cut to what was written.
std::string TextFiles::recordLead(std::initializer_list<std::string_view> fields) {
    std::string lead(records::quotedSize(fields), '\0');
    char* to = lead.data();
    for (std::string_view field : fields) {
        to = records::appendQuoted(to, field);
        *to++ = ',';
    }
    lead.resize(static_cast<std::size_t>(to - lead.data()));
    return lead;
}

int TextFiles::close(int number) {
    Slot* s = slot(number);
    if (!s || !s->taken())
        return err::kBadFileNumber;
    int result = err::kOk;
    // The result and its reason are taken before the reset below destroys the file that holds
    // them. The slot becomes free even when closing failed.
    if (s->output)
        result = outputResult(*s->output, s->output->close());
    s->input.reset();
    s->output.reset();
    return result;
}

// Free numbers just return an error, which is ignored here, as are failed closes; a caller that
// needs an output's result closes that number itself first.
void TextFiles::closeAll() {
    for (int number = 1; number <= kMaxFileNumber; ++number)
        close(number);
}

int TextFiles::remove(const std::string& name) {
    struct stat st {};
    // lstat() looks at the name itself, so that a symbolic link is seen as a link and not as the
    // file it leads to.
    if (::lstat(name.c_str(), &st) != 0)
        return openError(errno);
    if (S_ISLNK(st.st_mode)) {
        // The link is the user's, not ours to remove; what was written through it is undone
        // by emptying the file it leads to, if that is a regular file.
        if (::stat(name.c_str(), &st) != 0)
            return openError(errno);
        if (!S_ISREG(st.st_mode))
            return err::kPathFileAccess;
        return ::truncate(name.c_str(), 0) == 0 ? err::kOk : openError(errno);
    }
    if (!S_ISREG(st.st_mode))
        return err::kPathFileAccess;
    if (::unlink(name.c_str()) != 0)
        return openError(errno);
    return err::kOk;
}

} // namespace quillmere
