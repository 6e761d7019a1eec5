// The process side of a conversion: the standard descriptors, the signals that end a run, and
// the list of half-written files that such a signal must not leave behind. What the programs
// call is in quillmere/Program.h.
#pragma once

#include <quillmere/Program.h>
#include <string>

namespace quillmere {

// Whether standard descriptor `fd` was closed when the program started: what is written to it
// must fail, as it would have, rather than vanish into /dev/null.
bool closedAtStart(int fd);

// Remembers the file `name` in the open folder `folder` for the signal handler; returns a ticket
// for forgetting it again, or -1 when too many files are remembered at once (the file then goes
// unguarded).
int rememberTemporaryFile(int folder, const std::string& name);
void forgetTemporaryFile(int ticket);

// Publishing a new file: from beginPublishing() on, an ending signal is held instead of acted
// on, so that no exit status says "killed" once the new file stands. beginPublishing() waits
// for the end when a signal is already ending the program.
void beginPublishing();
// Once the new file stands the run is finished: a signal held meanwhile, or coming later, no
// longer ends it. The window program calls releaseEndingSignals() when the conversion is over.
//
// The publishing failed, and the temporary file is gone: ends the program as a signal held
// meanwhile would; returns when none came, and signals are then acted on again.
void publishingFailed();

} // namespace quillmere
