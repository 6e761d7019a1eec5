// The texts the programs show for what a conversion tells them: the window's message boxes and
// status captions, and the converter's lines, from one table.
#pragma once

#include <quillmere/Conversion.h>
#include <string>
#include <string_view>

namespace quillmere::messages {

inline constexpr std::string_view kErrorTitle = "Quillmere Error!";
inline constexpr std::string_view kResultTitle = "Quillmere";
inline constexpr std::string_view kSucceeded = "Transformation successfully completed.";
inline constexpr std::string_view kAborted = "Transformation aborted.";
// The damaged-file question; a carriage return starts its second line.
inline constexpr std::string_view kDamagedQuestion =
    "Error reading index file. File is probably corrupted.\rDelete new index file created?";

// The message of a failure, as the window's box shows it; a carriage return starts a new line.
std::string_view headline(Failure failure);
// The reason in words that say what is wrong and, where the user can do something, what to do:
// for the line that follows the message and names `file`, the file the reason is about.
std::string reason(const Reason& reason, std::string_view file);
// After the damaged-file question was answered No: where the records went.
std::string keptPartial(std::string_view file);
// The status caption for where the conversion is; a directory name is the input's own bytes.
std::string caption(const Progress& progress);

} // namespace quillmere::messages
