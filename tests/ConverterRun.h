// Runs quillmere-convert as a script would: exact arguments, no shell, stdin at /dev/null,
// stdout and stderr captured. Needs QUILLMERE_CONVERT, the path of the built converter.
#pragma once

#include "Fixture.h"

#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quillmere::testing {

struct Result {
    int status; // the exit status, or -1 when the converter did not exit by itself
    std::string out;
    std::string err;
};

#ifdef _WIN32

// No limits on Windows: the tests that set them are POSIX's.
using rlim_t = unsigned long long;
#define RLIM_INFINITY (~0ULL)

inline std::wstring wideOf(const std::string& text) {
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// One argument quoted as CommandLineToArgvW and the C library read it back.
inline void appendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// Starts the converter with these standard handles, which it inherits, in `workDir` when given;
// its process handle, or nullptr when it could not be started.
inline HANDLE startWithHandles(const std::vector<std::string>& args, const std::string& workDir,
                               HANDLE in, HANDLE out, HANDLE err) {
    std::wstring line;
    appendQuoted(line, wideOf(QUILLMERE_CONVERT));
    for (const std::string& a : args) {
        line += L' ';
        appendQuoted(line, wideOf(a));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring folder = wideOf(workDir);
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          workDir.empty() ? nullptr : folder.c_str(), &startup, &process))
        return nullptr;
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

// Runs the converter with these standard handles, which it inherits, in `workDir` when given;
// its exit code, or -1 when it could not be started or did not end within a minute.
inline int runWithHandles(const std::vector<std::string>& args, const std::string& workDir,
                          HANDLE in, HANDLE out, HANDLE err) {
    const HANDLE process = startWithHandles(args, workDir, in, out, err);
    if (!process)
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(process, 60000) != WAIT_OBJECT_0)
        ::TerminateProcess(process, static_cast<UINT>(-1));
    else
        ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    return static_cast<int>(code);
}

// A file as an inheritable handle, for a child's standard stream; "/dev/null" is NUL.
inline HANDLE inheritable(const std::string& name, DWORD access, DWORD disposition,
                          bool append = false) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::wstring wide = name == "/dev/null" ? L"NUL" : wideOf(name);
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (append && handle != INVALID_HANDLE_VALUE)
        ::SetFilePointer(handle, 0, nullptr, FILE_END);
    return handle;
}

// What stopped the harness before the converter ran, with the system's error number.
inline std::string notStarted(const std::string& what) {
    return "could not run the converter: " + what + " (Windows error " +
           std::to_string(::GetLastError()) + ")";
}

inline Result runConverter(const TempDir& dir, const std::vector<std::string>& args,
                           const std::string& workDir = {}, rlim_t fileSizeLimit = RLIM_INFINITY,
                           rlim_t memoryLimit = RLIM_INFINITY,
                           const std::string& stdinName = "/dev/null",
                           const std::string& stdoutName = {}) {
    if (fileSizeLimit != RLIM_INFINITY || memoryLimit != RLIM_INFINITY)
        return {-1, "", "no resource limits on Windows"};
    const std::string outName = stdoutName.empty() ? dir / "stdout" : stdoutName;
    const std::string errName = dir / "stderr";
    // Under a loaded Wine, opening the capture files or starting a process has failed once in a
    // long run, before the converter ran; such a failure says nothing of the converter, so the
    // harness tries again a few times and, if it never starts, says which step failed and why.
    std::string failure;
    for (int attempt = 0; attempt < 3; ++attempt, ::Sleep(200)) {
        const HANDLE in = inheritable(stdinName, GENERIC_READ, OPEN_EXISTING);
        const HANDLE out =
            inheritable(outName, GENERIC_WRITE, stdoutName.empty() ? CREATE_ALWAYS : OPEN_ALWAYS,
                        !stdoutName.empty());
        const HANDLE err = inheritable(errName, GENERIC_WRITE, CREATE_ALWAYS);
        HANDLE process = nullptr;
        if (in == INVALID_HANDLE_VALUE)
            failure = notStarted("opening " + stdinName);
        else if (out == INVALID_HANDLE_VALUE)
            failure = notStarted("opening " + outName);
        else if (err == INVALID_HANDLE_VALUE)
            failure = notStarted("opening " + errName);
        else if (!(process = startWithHandles(args, workDir, in, out, err)))
            failure = notStarted("starting it");
        for (const HANDLE h : {in, out, err})
            if (h != INVALID_HANDLE_VALUE)
                ::CloseHandle(h);
        if (!process)
            continue;
        DWORD code = static_cast<DWORD>(-1);
        const DWORD waited = ::WaitForSingleObject(process, 60000);
        if (waited != WAIT_OBJECT_0)
            ::TerminateProcess(process, static_cast<UINT>(-1));
        else
            ::GetExitCodeProcess(process, &code);
        ::CloseHandle(process);
        if (waited != WAIT_OBJECT_0)
            return {-1, "",
                    waited == WAIT_TIMEOUT ? "the converter did not end within a minute"
                                           : notStarted("waiting for it")};
        return {static_cast<int>(code), stdoutName.empty() ? readBytes(outName).value_or("?") : "",
                readBytes(errName).value_or("?")};
    }
    return {-1, "", failure};
}

#else

// Starts the converter with exactly these arguments, no shell; `inChild` runs in the child just
// before the converter replaces it, to set up its descriptors and limits (and may _exit(127)).
// A converter that hangs is ended by its alarm after a minute.
inline pid_t startConverter(const std::vector<std::string>& args,
                            const std::function<void()>& inChild) {
    std::vector<std::string> argvStrings{QUILLMERE_CONVERT};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        inChild();
        ::alarm(60);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The raw wait status of a started converter, or -1.
inline int waitForConverter(pid_t pid) {
    int raw = 0;
    return pid != -1 && ::waitpid(pid, &raw, 0) == pid ? raw : -1;
}

// Runs the converter with exactly these arguments, stdin at /dev/null or a file, in `workDir`
// when given.
// A converter that hangs is killed by its alarm and shows as status -1.
// With `fileSizeLimit`, every file the converter writes ends there, as on a full disk: a write
// beyond it fails (EFBIG) instead of stopping the process. With `memoryLimit`, its address
// space ends there, so that an allocation beyond it fails. `stdinName` is read as standard
// input; `stdoutName`, when given, is appended to as standard output instead of the capture.
inline Result runConverter(const TempDir& dir, const std::vector<std::string>& args,
                           const std::string& workDir = {}, rlim_t fileSizeLimit = RLIM_INFINITY,
                           rlim_t memoryLimit = RLIM_INFINITY,
                           const std::string& stdinName = "/dev/null",
                           const std::string& stdoutName = {}) {
    const std::string outName = stdoutName.empty() ? dir / "stdout" : stdoutName;
    const std::string errName = dir / "stderr";
    const pid_t pid = startConverter(args, [&] {
        const int in = ::open(stdinName.c_str(), O_RDONLY);
        // A given standard output is appended to, as `>>` does in a shell.
        const int out = ::open(
            outName.c_str(), O_WRONLY | O_CREAT | (stdoutName.empty() ? O_TRUNC : O_APPEND), 0600);
        const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in == -1 || out == -1 || err == -1 || ::dup2(in, 0) == -1 || ::dup2(out, 1) == -1 ||
            ::dup2(err, 2) == -1 || (!workDir.empty() && ::chdir(workDir.c_str()) != 0))
            ::_exit(127);
        if (fileSizeLimit != RLIM_INFINITY) {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(127);
        }
        if (memoryLimit != RLIM_INFINITY) {
            const rlimit limit{memoryLimit, memoryLimit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(127);
        }
    });
    const int raw = waitForConverter(pid);
    if (raw == -1)
        return {-1, "", "could not run the converter"};
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
            stdoutName.empty() ? readBytes(outName).value_or("?") : "",
            readBytes(errName).value_or("?")};
}

#endif

} // namespace quillmere::testing
