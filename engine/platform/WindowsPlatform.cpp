#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

namespace quillmere::platform {

const std::string_view kNameSeparators = "\\/:";

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

// What Windows reports, as the errno of the same meaning, so that the engine's tests of errors
// and their texts are those of every system.
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    // Another program has the file open without sharing it, or has locked a part of it.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return kInUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
    case ERROR_NETWORK_ACCESS_DENIED:
    // ReplaceFileW's word for an old file that another program holds.
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
        return ENOSPC;
    // The reader of a pipe went away: "Broken pipe", as a POSIX system says it.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    default:
        return EIO;
    }
}

int lastError() {
    return errnoOf(::GetLastError());
}

// The longest name part, in UTF-16 units, that Windows' file systems take.
constexpr std::size_t kLongestPart = 255;

// 0, or ENAMETOOLONG for a name with a part that no file system here could hold: found before
// converting, as POSIX finds it, rather than when the new file takes the name.
int checkParts(const wchar_t* name) {
    std::size_t run = 0;
    for (; *name; ++name) {
        if (*name == L'\\' || *name == L'/')
            run = 0;
        else if (++run > kLongestPart)
            return ENAMETOOLONG;
    }
    return 0;
}

// From this length on, a name may be too long for the Win32 API where the system's long-path
// setting is off (a folder's limit: MAX_PATH less room for an 8.3 name).
constexpr std::size_t kLegacyLongest = MAX_PATH - 12;

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A long absolute name, of a drive (C:\...) or a share (\\server\share\...), in the \\?\ form,
// which takes names of any length whatever the long-path setting: made whole first (separators
// as \, "." and ".." resolved), since the system takes a \\?\ name as it stands. A relative
// name, or one already in a \\?\ or \\.\ form, stays as it is.
void allowLongName(std::wstring& name) {
    if (name.size() < kLegacyLongest)
        return;
    const bool drive =
        ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z')) &&
        name[1] == L':' && isSeparator(name[2]);
    const bool share =
        isSeparator(name[0]) && isSeparator(name[1]) && name[2] != L'?' && name[2] != L'.';
    if (!drive && !share)
        return;
    const DWORD size = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return;
    std::wstring full(size, L'\0');
    const DWORD written = ::GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size)
        return;
    full.resize(written);
    if (drive)
        name = L"\\\\?\\" + full;
    else if (full.size() > 2 && isSeparator(full[0]) && isSeparator(full[1]))
        name = L"\\\\?\\UNC\\" + full.substr(2);
}

// The length of a name's last part as Win32 reads it: without the dots and spaces that end it,
// which Win32 drops from a name of the usual length but keeps in the \\?\ form of a long one.
// Made so by hand, a file so named cannot be opened or deleted by the usual means (del, Explorer),
// and the name meant is not written. "." and ".." stay: they are the folder and its parent.
std::size_t untrailed(const wchar_t* part, std::size_t size) {
    if ((size == 1 && part[0] == L'.') || (size == 2 && part[0] == L'.' && part[1] == L'.'))
        return size;
    while (size > 0 && (part[size - 1] == L'.' || part[size - 1] == L' '))
        --size;
    return size;
}

// A name as the Win32 API takes it: 0, EINVAL when it is not UTF-8 (never an empty name, which
// would say that nothing is there), or ENAMETOOLONG. Its last part is trimmed as Win32 trims it,
// before a long name takes the \\?\ form; a name the user gave in that form stays as given.
int toWide(const std::string& name, std::wstring& out) {
    out.clear();
    if (name.empty())
        return 0;
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                           static_cast<int>(name.size()), nullptr, 0);
    if (size <= 0)
        return EINVAL;
    out.resize(static_cast<std::size_t>(size));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                          out.data(), size);
    if (const int e = checkParts(out.c_str()))
        return e;
    const bool literal = out.size() >= 4 && isSeparator(out[0]) && isSeparator(out[1]) &&
                         (out[2] == L'?' || out[2] == L'.') && isSeparator(out[3]);
    if (!literal) {
        const std::size_t separator = out.find_last_of(L"\\/");
        const std::size_t start = separator == std::wstring::npos ? 0 : separator + 1;
        const std::size_t kept = untrailed(out.data() + start, out.size() - start);
        if (start + kept > 0)
            out.resize(start + kept);
    }
    allowLongName(out);
    return 0;
}

std::string narrow(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size) - 1);
    return out;
}

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The handle as a descriptor of the C library, which owns it from then on.
Descriptor descriptorOf(HANDLE handle, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd == -1) {
        ::CloseHandle(handle);
        return failedDescriptor(EMFILE);
    }
    return {fd, 0};
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

unsigned long long joined(DWORD high, DWORD low) {
    return (static_cast<unsigned long long>(high) << 32) | low;
}

// What the handle leads to. A disk file is never taken for a stream: without its identity the
// caller cannot tell it from the input, so that is an error. Allocates nothing: it runs in
// clean-up.
Result<Status> statusOf(HANDLE handle) {
    Status s;
    switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        s.kind = Kind::Fifo;
        return {s, 0};
    default:
        s.kind = Kind::Other;
        return {s, 0};
    }
    // The 128-bit file id, which ReFS needs; and Wine gives it for a file that a Unix shell
    // redirected, where GetFileInformationByHandle fails. Wine knows no volume for such a file:
    // its serial number is 0, a volume that is not known.
    FILE_ID_INFO id{};
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) &&
        ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
        ::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        s.device = id.VolumeSerialNumber;
        std::memcpy(&s.inode, id.FileId.Identifier, sizeof s.inode);
        std::memcpy(&s.inodeHigh, id.FileId.Identifier + sizeof s.inode, sizeof s.inodeHigh);
        s.size = static_cast<unsigned long long>(standard.EndOfFile.QuadPart);
        s.modified = basic.LastWriteTime.QuadPart;
        s.mode = basic.FileAttributes;
    } else {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(handle, &info))
            return {{}, lastError()};
        s.device = info.dwVolumeSerialNumber;
        s.inode = joined(info.nFileIndexHigh, info.nFileIndexLow);
        s.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
        s.modified = static_cast<long long>(
            joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
        s.mode = info.dwFileAttributes;
    }
    s.kind = (s.mode & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::Regular;
    return {s, 0};
}

// The folders that new files are made in, held open for the run. A folder is its place here.
struct Folder {
    std::atomic<bool> taken{false};
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Its full name when opened, for a file system that cannot say where a handle is now.
    wchar_t opened[kLongestName] = {};
};
constexpr int kFolders = 8;
Folder folders[kFolders];

// The full name of `name` in `folder`, where the folder is now; 0 or the error. Allocates
// nothing, for the clean-up paths and the console control handler.
int pathIn(int folder, const char* name, wchar_t (&out)[kLongestName]) {
    if (folder < 0 || folder >= kFolders || !folders[folder].taken.load())
        return EBADF;
    wchar_t part[kLongestPart + 1];
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, part, kLongestPart + 1) <= 0)
        return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EINVAL;
    // The part as Win32 reads a name of the usual length, whatever the length of this one.
    const std::size_t partSize = untrailed(part, std::wcslen(part));
    if (partSize == 0)
        return EINVAL;
    part[partSize] = L'\0';

    const Folder& f = folders[folder];
    DWORD size = ::GetFinalPathNameByHandleW(f.handle, out, kLongestName,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0 || size >= kLongestName) {
        size = static_cast<DWORD>(std::wcslen(f.opened));
        std::wmemcpy(out, f.opened, size + 1);
    }
    std::size_t at = size;
    if (at > 0 && out[at - 1] != L'\\')
        out[at++] = L'\\';
    // The name comes back as \\?\C:\... or \\?\UNC\server\...; where the whole fits the usual
    // limit it is written as usual, so that Windows reads it as it did when the name was first
    // looked at.
    if (at + partSize < MAX_PATH) {
        std::size_t drop = 0;
        if (std::wcsncmp(out, L"\\\\?\\UNC\\", 8) == 0) {
            drop = 6;
            out[6] = L'\\';
        } else if (std::wcsncmp(out, L"\\\\?\\", 4) == 0 && out[5] == L':') {
            drop = 4;
        }
        std::wmemmove(out, out + drop, at - drop);
        at -= drop;
    }
    if (at + partSize >= kLongestName)
        return ENAMETOOLONG;
    std::wmemcpy(out + at, part, partSize + 1);
    return 0;
}

// ntdll's word for why the last call failed, which tells a file that is going from one that may
// not be opened; 0 where it cannot be had.
LONG lastStatus() {
    using Reader = LONG(WINAPI*)();
    static const auto reader = reinterpret_cast<Reader>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
    return reader ? reader() : 0;
}
constexpr LONG kDeletePending = static_cast<LONG>(0xC0000056);

// Virus scanners and search indexers open a file that was just written, for a moment, without
// sharing it: a step that meets such a hold, or the access violation that some report instead,
// is tried again a little later each time, for about three seconds in all, and then fails.
// Allocates nothing and never waits long, since it runs in clean-up; never from a console
// control handler, which must not block.
template <class Step> int retryWhile(bool alsoAccess, Step step) {
    constexpr DWORD kLongestWait = 500;
    constexpr DWORD kAllWaits = 3000;
    int error = step();
    for (DWORD wait = 10, waited = 0;
         (error == kInUse || (alsoAccess && error == EACCES)) && waited < kAllWaits;
         waited += wait, wait = wait * 2 < kLongestWait ? wait * 2 : kLongestWait) {
        ::Sleep(wait);
        error = step();
    }
    return error;
}

template <class Step> int retryWhileHeld(Step step) {
    return retryWhile(true, step);
}

// The same hold met by the run's first look at its input or its existing output (a scanner
// looking at a file just downloaded or written): waited out alike before the file is said to be in
// use. Only a sharing or lock violation is, though: an access refused at the start is the
// user's to see at once.
template <class Step> int retryWhileInUse(Step step) {
    return retryWhile(false, step);
}

bool markForDeletion(HANDLE handle, bool deleted) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                        sizeof disposition);
}

} // namespace

Descriptor openForReading(const std::string& name) {
    std::wstring wideName;
    if (const int e = toWide(name, wideName))
        return failedDescriptor(e);
    // Other programs may go on reading, writing, renaming or deleting it meanwhile, as on POSIX.
    // A folder opens too, so that it is refused as one.
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (const int e = retryWhileInUse([&] {
            handle =
                ::CreateFileW(wideName.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            return handle == INVALID_HANDLE_VALUE ? lastError() : 0;
        }))
        return failedDescriptor(e);
    return descriptorOf(handle, _O_RDONLY);
}

Result<std::size_t> read(int fd, char* into, std::size_t size) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return {0, EBADF};
    DWORD got = 0;
    const DWORD most = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!::ReadFile(handle, into, most, &got, nullptr)) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF)
            return {0, 0}; // the writer of a pipe went away: its end
        return {0, errnoOf(e)};
    }
    return {got, 0};
}

int seekToStart(int fd) {
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(handleOf(fd), zero, nullptr, FILE_BEGIN) ? 0 : lastError();
}

Result<long long> position(int fd) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    if (!::SetFilePointerEx(handleOf(fd), zero, &at, FILE_CURRENT))
        return {-1, lastError()};
    return {at.QuadPart, 0};
}

// A handle opened without overlapped I/O waits in WriteFile until the reader takes the bytes:
// `cancel` is not looked at.
int writeAll(int fd, const char* bytes, std::size_t size, const std::atomic<bool>*) {
    const HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return EBADF;
    while (size > 0) {
        DWORD wrote = 0;
        const DWORD most = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!::WriteFile(handle, bytes, most, &wrote, nullptr))
            return lastError();
        if (wrote == 0)
            return EIO;
        bytes += wrote;
        size -= wrote;
    }
    return 0;
}

bool isConsole(int fd) {
    DWORD mode = 0;
    return fd >= 0 && ::GetConsoleMode(handleOf(fd), &mode);
}

// A piece at a time, each cut at a character's start, so that no conversion takes memory in
// proportion to the text; a byte that is not UTF-8 shows as U+FFFD.
int writeToConsole(int fd, const char* text, std::size_t size) {
    constexpr std::size_t kPiece = 4096;
    const HANDLE handle = handleOf(fd);
    wchar_t wide[kPiece];
    while (size > 0) {
        std::size_t piece = size < kPiece ? size : kPiece;
        if (piece < size) {
            std::size_t start = piece;
            while (start > piece - 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                --start;
            if (start > piece - 4)
                piece = start;
        }
        const int units = ::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), wide,
                                                static_cast<int>(kPiece));
        if (units <= 0)
            return lastError();
        for (DWORD done = 0; done < static_cast<DWORD>(units);) {
            DWORD wrote = 0;
            if (!::WriteConsoleW(handle, wide + done, static_cast<DWORD>(units) - done, &wrote,
                                 nullptr))
                return lastError();
            if (wrote == 0)
                return EIO;
            done += wrote;
        }
        text += piece;
        size -= piece;
    }
    return 0;
}

int close(int fd) {
    return ::_close(fd) == 0 ? 0 : errno;
}

Descriptor duplicate(int fd) {
    const int copy = ::_dup(fd);
    return copy == -1 ? failedDescriptor(errno) : Descriptor{copy, 0};
}

bool isOpen(int fd) {
    const intptr_t handle = ::_get_osfhandle(fd);
    return handle != -1 && handle != -2;
}

// Windows' handles do not block where a POSIX descriptor would have been set non-blocking.
void makeBlocking(int) {}

Result<Status> status(int fd) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return {{}, EBADF};
    return statusOf(handle);
}

Result<Status> statusOfName(const std::string& name) {
    std::wstring wideName;
    if (const int e = toWide(name, wideName))
        return {{}, e};
    // Opened only to ask: no access to the file's contents, so that no program's sharing rules
    // stand in the way.
    const HANDLE handle =
        ::CreateFileW(wideName.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {{}, lastError()};
    const Result<Status> known = statusOf(handle);
    ::CloseHandle(handle);
    return known;
}

int checkWritable(const std::string& name) {
    std::wstring wideName;
    if (const int e = toWide(name, wideName))
        return e;
    const DWORD attributes = ::GetFileAttributesW(wideName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return EACCES;
    // Opened as the new file's publishing will replace it, sharing everything: a program that
    // holds it open without letting it be deleted is found now, before the conversion, rather
    // than when the new file should take its name.
    return retryWhileInUse([&] {
        const HANDLE handle =
            ::CreateFileW(wideName.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return lastError();
        ::CloseHandle(handle);
        return 0;
    });
}

// Symbolic links are rare on Windows, and the file system follows them itself.
Result<std::string> finalTarget(const std::string& name) {
    return {name, 0};
}

// No sticky folders, and links that only an administrator may make by default.
int checkSharedFolder(const std::string&) {
    return 0;
}

int mayReplaceIn(const std::string&, const Status&) {
    return 0;
}

Descriptor openInPlace(const std::string& name) {
    std::wstring wideName;
    if (const int e = toWide(name, wideName))
        return failedDescriptor(e);
    const DWORD attributes = ::GetFileAttributesW(wideName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return failedDescriptor(EISDIR);
    const HANDLE handle =
        ::CreateFileW(wideName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failedDescriptor(lastError());
    return descriptorOf(handle, _O_WRONLY);
}

// Held by a handle, whose full name is asked again at every later step: a folder renamed
// meanwhile is still found (Wine keeps the name it was opened by).
Descriptor openFolder(const std::string& path) {
    std::wstring wideName;
    if (const int e = toWide(path.empty() ? std::string(".") : path, wideName))
        return failedDescriptor(e);
    int slot = 0;
    for (bool free = false; slot < kFolders; ++slot) {
        if (folders[slot].taken.compare_exchange_strong(free, true))
            break;
        free = false;
    }
    if (slot == kFolders)
        return failedDescriptor(EMFILE);
    Folder& f = folders[slot];
    // Its full name now, so that a later change of the current folder does not matter.
    const DWORD size = ::GetFullPathNameW(wideName.c_str(), kLongestName, f.opened, nullptr);
    HANDLE handle = INVALID_HANDLE_VALUE;
    FILE_BASIC_INFO basic{};
    int error = 0;
    if (size == 0 || size >= kLongestName) {
        error = size == 0 ? lastError() : ENAMETOOLONG;
    } else if (handle = ::CreateFileW(f.opened, FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
               handle == INVALID_HANDLE_VALUE) {
        error = lastError();
    } else if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        error = lastError();
    } else if (!(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = ENOTDIR;
    } else {
        f.handle = handle;
        return {slot, 0};
    }
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    f.taken.store(false);
    return failedDescriptor(error);
}

void closeFolder(int folder) {
    if (folder < 0 || folder >= kFolders || !folders[folder].taken.load())
        return;
    ::CloseHandle(folders[folder].handle);
    folders[folder].handle = INVALID_HANDLE_VALUE;
    folders[folder].taken.store(false);
}

int checkRenamable(int) {
    return 0;
}

// Windows has no file without a name: the caller makes a named one, which goes when closed.
Descriptor createUnnamed(int, Access) {
    return failedDescriptor(EOPNOTSUPP);
}

// Hidden while it is being written, and marked to go when its last handle closes, so that a
// process ended from outside (TerminateProcess) leaves nothing; keepOnClose clears the mark just
// before it takes its name. Another program may remove it by name, as a POSIX file can be, but
// may read it only when it will be as open to others as any new file.
Descriptor createExclusive(int folder, const char* name, Access access) {
    wchar_t path[kLongestName];
    if (const int e = pathIn(folder, name, path))
        return failedDescriptor(e);
    const DWORD share =
        access == Access::OwnerOnly ? FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_DELETE;
    const HANDLE handle = ::CreateFileW(path, GENERIC_WRITE | DELETE, share, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failedDescriptor(lastError());
    if (!markForDeletion(handle, true)) {
        const int error = lastError();
        ::CloseHandle(handle);
        ::DeleteFileW(path);
        return failedDescriptor(error);
    }
    return descriptorOf(handle, _O_WRONLY);
}

int nameUnnamed(int, int, const char*) {
    return EOPNOTSUPP;
}

int pin(int, const char*) {
    return -1;
}

void unpin(int) {}

// ReplaceFileW keeps the replaced file's owner and ACL.
int giveOwner(int, const Status&, const Status&) {
    return 0;
}

// The ACL and named streams come with ReplaceFileW, and the attributes are given in replace():
// given now, they would show the file while it is being written.
int keepMetadata(int, const std::string&, const Status&) {
    return 0;
}

// The new file goes when its handle closes, whatever ends the program: nothing is left to find.
Descriptor holdNewFile(int) {
    return {-1, 0};
}

void releaseNewFile(int) {}

Result<std::vector<std::string>> namesIn(int) {
    return {{}, EOPNOTSUPP};
}

Result<bool> removeLeftBehind(int, const char*, int) {
    return {false, 0};
}

std::string userName(unsigned long id) {
    return std::to_string(id);
}

std::string groupName(unsigned long id) {
    return std::to_string(id);
}

// NTFS allocates as the file grows, with nothing to gain from room taken ahead.
int reserveSpace(int, std::uint64_t, std::uint64_t) {
    return EOPNOTSUPP;
}

int cutToSize(int fd, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(handleOf(fd), FileEndOfFileInfo, &end, sizeof end)
               ? 0
               : lastError();
}

// FlushFileBuffers has no asynchronous form: the one at the end does it all.
int startWriteBack(int, std::uint64_t, std::uint64_t) {
    return EOPNOTSUPP;
}

int syncData(int fd) {
    return ::FlushFileBuffers(handleOf(fd)) ? 0 : lastError();
}

int keepOnClose(int fd) {
    return markForDeletion(handleOf(fd), false) ? 0 : lastError();
}

namespace {

int replaceOnce(const wchar_t* source, const wchar_t* target) {
    // The replaced file's attributes, or a plain file's where there was none: never the hidden
    // attribute of the temporary file.
    const DWORD replaced = ::GetFileAttributesW(target);
    const DWORD attributes = replaced == INVALID_FILE_ATTRIBUTES
                                 ? FILE_ATTRIBUTE_NORMAL
                                 : replaced & ~FILE_ATTRIBUTE_READONLY;
    if (!::SetFileAttributesW(source, attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
        return lastError();
    constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (replaced == INVALID_FILE_ATTRIBUTES)
        return ::MoveFileExW(source, target, kMove) ? 0 : lastError();

    // Opened first as ReplaceFileW opens it: where another program holds it, Wine's ReplaceFileW
    // would leave a file of its own in the folder.
    const HANDLE old = ::CreateFileW(target, GENERIC_READ | DELETE | SYNCHRONIZE, kShareAll,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (old == INVALID_HANDLE_VALUE)
        return lastError();
    ::CloseHandle(old);
    // The new file takes the old one's ACL and named streams too.
    if (::ReplaceFileW(target, source, nullptr, 0, nullptr, nullptr))
        return 0;
    const DWORD failure = ::GetLastError();
    // The old file is gone and the new one still has its own name: it takes the output's name
    // rather than leave it empty (and a hold that stops it now is waited out, by the next try).
    if (failure == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
        ::GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES)
        return ::MoveFileExW(source, target, kMove) ? 0 : lastError();
    return errnoOf(failure);
}

} // namespace

int replace(int folder, const char* from, const char* to) {
    wchar_t source[kLongestName];
    wchar_t target[kLongestName];
    if (const int e = pathIn(folder, from, source))
        return e;
    if (const int e = pathIn(folder, to, target))
        return e;
    return retryWhileHeld([&] { return replaceOnce(source, target); });
}

int syncFolder(int) {
    return 0;
}

namespace {

int removeOnceIfSame(const wchar_t* path, unsigned long long device, unsigned long long inode) {
    const HANDLE handle =
        ::CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        // Gone, or going: the mark it was made with took it when it was closed.
        if (e == ERROR_FILE_NOT_FOUND || lastStatus() == kDeletePending)
            return 0;
        return errnoOf(e);
    }
    const Result<Status> st = statusOf(handle);
    if (!st) {
        ::CloseHandle(handle);
        return st.error;
    }
    if (st.value.device != device || st.value.inode != inode) {
        ::CloseHandle(handle);
        return ENOENT; // the file this run wrote is no longer under that name
    }
    // Through the handle that was checked, so that no file put in its place meanwhile goes.
    const bool removed = markForDeletion(handle, true);
    const int error = removed ? 0 : lastError();
    ::CloseHandle(handle);
    return error;
}

} // namespace

int removeIfSame(int folder, const char* name, unsigned long long device,
                 unsigned long long inode) {
    wchar_t path[kLongestName];
    if (const int e = pathIn(folder, name, path))
        return e;
    return retryWhileHeld([&] { return removeOnceIfSame(path, device, inode); });
}

void removeNow(int folder, const char* name) {
    wchar_t path[kLongestName];
    if (pathIn(folder, name, path) == 0)
        ::DeleteFileW(path);
}

std::string temporaryFolder() {
    wchar_t folder[MAX_PATH + 2];
    const DWORD size = ::GetTempPathW(MAX_PATH + 2, folder);
    if (size == 0 || size > MAX_PATH + 1)
        return ".";
    return narrow(folder);
}

// A file of a name no other has, gone as soon as its last handle is closed.
Descriptor unnamedFile(const std::string& folder) {
    std::wstring base;
    if (const int e = toWide(folder, base))
        return failedDescriptor(e);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[64];
        std::swprintf(name, 64, L"\\quillmere-%lu-%lu.tmp", ::GetCurrentProcessId(),
                      ::GetTickCount() + attempt);
        std::wstring path = base;
        if (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
            path.pop_back();
        path += name;
        const HANDLE handle = ::CreateFileW(
            path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
            nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return descriptorOf(handle, _O_RDWR);
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return failedDescriptor(lastError());
    }
    return failedDescriptor(EEXIST);
}

Descriptor memoryFile() {
    return failedDescriptor(ENOSYS);
}

bool openIfClosed(int fd) {
    if (isOpen(fd))
        return false;
    const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened != -1 && opened != fd) {
        ::_dup2(opened, fd);
        ::_close(opened);
    }
    return true;
}

void prepareStreams() {
    // Text mode would turn a line feed into CR LF on the way out and take a Ctrl+Z for the end.
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

namespace {

// The numbers an ending is known by: the console's control events, one above their own so that
// none is 0.
void (*endingHandler)(int) = nullptr;
bool (*publishingNow)() = nullptr;

BOOL WINAPI onControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        endingHandler(static_cast<int>(event) + 1);
        // Windows ends the process once this returns from a closing console, a logoff or a
        // shutdown: a new file that is taking its name finishes first.
        while (publishingNow && publishingNow())
            ::Sleep(10);
        return TRUE; // the handler went on: the program goes on
    default:
        return FALSE;
    }
}

} // namespace

void handleEndings(void (*onEnding)(int), bool (*publishing)()) {
    endingHandler = onEnding;
    publishingNow = publishing;
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

// As the console ends a program on Ctrl+C.
void endFromHandler(int) {
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

void endAs(int ending) {
    endFromHandler(ending);
    waitForTheEnd();
}

void waitForTheEnd() {
    for (;;)
        ::Sleep(INFINITE);
}

unsigned processId() {
    return static_cast<unsigned>(::GetCurrentProcessId());
}

std::vector<std::string> arguments(int, char**) {
    int count = 0;
    LPWSTR* wideArguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i)
        out.push_back(narrow(wideArguments[i]));
    ::LocalFree(wideArguments);
    return out;
}

// Windows lets no mapped file shrink, so that nothing is told through `shrunk`.
std::size_t viewGranularity() {
    static const std::size_t granularity = [] {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwAllocationGranularity);
    }();
    return granularity;
}

MappedBytes mapView(int fd, unsigned long long offset, std::size_t size, bool /*populate*/,
                    std::atomic<bool>* /*shrunk*/) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return {nullptr, EBADF};
    const HANDLE mapping = ::CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping)
        return {nullptr, lastError()};
    void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                                 static_cast<DWORD>(offset & 0xffffffffu), size);
    const int error = view ? 0 : lastError();
    ::CloseHandle(mapping); // the view keeps the mapping
    return {static_cast<const char*>(view), error};
}

void unmapView(const char* view, std::size_t /*size*/) {
    ::UnmapViewOfFile(view);
}

// The heap's pages stay with it.
void releasePages(char* /*bytes*/, std::size_t /*size*/) {}

} // namespace quillmere::platform
