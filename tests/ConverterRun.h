// Runs quillmere-convert as a script would: exact arguments, no shell, stdin at /dev/null,
// stdout and stderr captured. Needs QUILLMERE_CONVERT, the path of the built converter.
#pragma once

#include "Fixture.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quillmere::testing {

struct Result {
    int status; // the exit status, or -1 when the converter did not exit by itself
    std::string out;
    std::string err;
};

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

} // namespace quillmere::testing
