#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

namespace quillmere::platform {

const int kQuotaExceeded = ENOSPC;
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
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
    case ERROR_NETWORK_ACCESS_DENIED:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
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

// A name as the Win32 API takes it; empty when it is not UTF-8.
std::wstring wide(const std::string& name) {
    if (name.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                           static_cast<int>(name.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                              static_cast<int>(name.size()), out.data(), size);
    return out;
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
int descriptorOf(HANDLE handle, int flags, int& error) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd == -1) {
        error = EMFILE;
        ::CloseHandle(handle);
    }
    return fd;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Status statusOf(HANDLE handle) {
    Status s;
    switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        s.kind = Kind::Fifo;
        return s;
    default:
        s.kind = Kind::Other;
        return s;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        s.kind = Kind::Other;
        return s;
    }
    s.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::Regular;
    s.device = info.dwVolumeSerialNumber;
    s.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.mode = info.dwFileAttributes;
    return s;
}

// A name converted without allocating, for the clean-up paths; false when it does not fit.
bool wideInto(const char* name, wchar_t (&out)[kLongestName]) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, out, kLongestName);
    return size > 0;
}

} // namespace

int openForReading(const std::string& name, int& error) {
    // Other programs may go on reading, writing, renaming or deleting it meanwhile, as on POSIX.
    // A folder opens too, so that it is refused as one.
    const HANDLE handle =
        ::CreateFileW(wide(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastError();
        return -1;
    }
    return descriptorOf(handle, _O_RDONLY, error);
}

long long read(int fd, char* into, std::size_t size, int& error) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        error = EBADF;
        return -1;
    }
    DWORD got = 0;
    const DWORD most = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!::ReadFile(handle, into, most, &got, nullptr)) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF)
            return 0; // the writer of a pipe went away: its end
        error = errnoOf(e);
        return -1;
    }
    return got;
}

bool seekToStart(int fd, int& error) {
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(handleOf(fd), zero, nullptr, FILE_BEGIN)) {
        error = lastError();
        return false;
    }
    return true;
}

long long position(int fd, int& error) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    if (!::SetFilePointerEx(handleOf(fd), zero, &at, FILE_CURRENT)) {
        error = lastError();
        return -1;
    }
    return at.QuadPart;
}

int writeAll(int fd, const char* bytes, std::size_t size) {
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

int close(int fd) {
    return ::_close(fd) == 0 ? 0 : errno;
}

int duplicate(int fd, int& error) {
    const int copy = ::_dup(fd);
    if (copy == -1)
        error = errno;
    return copy;
}

bool isOpen(int fd) {
    const intptr_t handle = ::_get_osfhandle(fd);
    return handle != -1 && handle != -2;
}

// Windows' handles do not block where a POSIX descriptor would have been set non-blocking.
void makeBlocking(int) {}

bool status(int fd, Status& status, int& error) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        error = EBADF;
        return false;
    }
    status = statusOf(handle);
    return true;
}

bool statusOfName(const std::string& name, Status& status, int& error) {
    // Opened only to ask: no access to the file's contents, so that no program's sharing rules
    // stand in the way.
    const HANDLE handle =
        ::CreateFileW(wide(name).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastError();
        return false;
    }
    status = statusOf(handle);
    ::CloseHandle(handle);
    return true;
}

int checkWritable(const std::string& name) {
    const DWORD attributes = ::GetFileAttributesW(wide(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    return (attributes & FILE_ATTRIBUTE_READONLY) ? EACCES : 0;
}

// Symbolic links are rare on Windows, and the file system follows them itself.
std::string finalTarget(const std::string& name) {
    return name;
}

bool mayReplaceIn(const std::string&, const Status&) {
    return true;
}

int openInPlace(const std::string& name, int& error) {
    const std::wstring wideName = wide(name);
    const DWORD attributes = ::GetFileAttributesW(wideName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = EISDIR;
        return -1;
    }
    const HANDLE handle =
        ::CreateFileW(wideName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastError();
        return -1;
    }
    return descriptorOf(handle, _O_WRONLY, error);
}

// Hidden while it is being written; it may be removed by name while open, as a POSIX file can,
// so that a console control handler can remove it.
int createExclusive(const std::string& name, int& error) {
    const HANDLE handle =
        ::CreateFileW(wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastError();
        return -1;
    }
    return descriptorOf(handle, _O_WRONLY, error);
}

int pin(const std::string&) {
    return -1;
}

void unpin(int) {}

// What a replacement keeps, its attributes, it takes on when it takes the name.
void keepOwnerAndMode(int, const Status&, const Status&) {}

int replace(const std::string& from, const std::string& to) {
    const std::wstring source = wide(from);
    const std::wstring target = wide(to);
    // The replaced file's attributes, or a plain file's where there was none: never the hidden
    // attribute of the temporary file.
    const DWORD replaced = ::GetFileAttributesW(target.c_str());
    const DWORD attributes = replaced == INVALID_FILE_ATTRIBUTES
                                 ? FILE_ATTRIBUTE_NORMAL
                                 : replaced & ~FILE_ATTRIBUTE_READONLY;
    if (!::SetFileAttributesW(source.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
        return lastError();
    if (!::MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastError();
    return 0;
}

int removeIfSame(const char* name, unsigned long long device, unsigned long long inode) {
    wchar_t path[kLongestName];
    if (!wideInto(name, path))
        return ENAMETOOLONG;
    const HANDLE handle =
        ::CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    const Status st = statusOf(handle);
    ::CloseHandle(handle);
    if (st.device != device || st.inode != inode)
        return ENOENT; // the file this run wrote is no longer under that name
    return ::DeleteFileW(path) ? 0 : lastError();
}

void removeNow(const char* name) {
    wchar_t path[kLongestName];
    if (wideInto(name, path))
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
int unnamedFile(const std::string& folder, int& error) {
    const std::wstring base = wide(folder);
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
            return descriptorOf(handle, _O_RDWR, error);
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            error = lastError();
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

int memoryFile(int& error) {
    error = ENOSYS;
    return -1;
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

BOOL WINAPI onControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        endingHandler(static_cast<int>(event) + 1);
        return TRUE; // the handler went on: the program goes on
    default:
        return FALSE;
    }
}

} // namespace

void handleEndings(void (*onEnding)(int)) {
    endingHandler = onEnding;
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

} // namespace quillmere::platform
