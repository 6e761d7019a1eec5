// What both programs set up before anything else: the standard descriptors, the signals that
// end a run, and the list of half-written files that such a signal must not leave behind.
#pragma once

#include <string>

namespace quillmere {

// Opens descriptors 0, 1 and 2 onto /dev/null where they are closed, so that no file the
// program opens later can take their place and receive its messages. Ignores SIGPIPE, so that
// a reader that goes away is an ordinary write error. Installs the handler that removes the
// files registered below on SIGINT, SIGTERM and SIGHUP, then ends the program as that signal
// would; a signal that the parent set to be ignored stays ignored.
void prepareProcess();

// True when standard descriptor `fd` (0, 1 or 2) was closed before prepareProcess() opened it
// onto /dev/null: what is written there goes nowhere, which a run must not take for success.
bool closedAtStart(int fd);

// Remembers `path` for the signal handler; returns a ticket for forgetting it again, or -1
// when too many files are remembered at once (the file then goes unguarded).
int rememberTemporaryFile(const std::string& path);
void forgetTemporaryFile(int ticket);

} // namespace quillmere
