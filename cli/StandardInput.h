// Standard input saved to an unnamed temporary file, which the conversion can read as often
// as it needs to: a pipe can be read only once. A regular file redirected there is read as it
// is.
#pragma once

#include <functional>
#include <quillmere/Conversion.h>
#include <string>
#include <string_view>

namespace quillmere {

// An open file descriptor holding all of standard input, at its start; -1 with the reason in
// `why` when standard input could not be read or saved. When no temporary file can be made and
// the input is held in memory instead, `say` is given a line telling so, once, and with
// `verbose` another with its size once it has all been read.
int saveStandardInput(Reason& why, const std::function<void(std::string_view)>& say, bool verbose);

} // namespace quillmere
