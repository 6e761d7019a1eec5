// Standard input saved to an unnamed temporary file, which the conversion can read as often as
// it needs to: a pipe can be read only once. A regular file redirected there is read as it is.
#pragma once

#include <functional>
#include <quillmere/Conversion.h>
#include <string>

namespace quillmere {

// Where standard input went when no file could be made for it: into memory, which a large input
// then takes as much of as it holds.
struct SpoolNotice {
    // The folder no file could be made in, and why: told as it starts going to memory.
    std::string folder;
    int error = 0;
    // Its size once all of it was read; -1 at the moment it starts going to memory.
    long long size = -1;
};

// An open file descriptor holding all of standard input, at its start, for
// ConversionOptions::inputDescriptor; -1 with the reason in `why` when standard input was closed
// or could not be read or saved. When it is held in memory, `notice` hears so twice: as it
// starts, and with its size once it has all been read.
int saveStandardInput(Reason& why, const std::function<void(const SpoolNotice&)>& notice);
// Closes what saveStandardInput() gave, once the conversion is done with it.
void releaseStandardInput(int fd);

} // namespace quillmere
