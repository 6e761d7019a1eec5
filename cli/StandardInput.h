// Standard input saved to an unnamed temporary file, which the conversion can read as often
// as it needs to: a pipe can be read only once. A regular file redirected there is read as it
// is.
#pragma once

#include <string>

namespace quillmere {

// An open file descriptor holding all of standard input, at its start; -1 with the reason in
// `why` when standard input could not be read or saved.
int saveStandardInput(std::string& why);

} // namespace quillmere
