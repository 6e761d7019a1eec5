// Every text the two programs show, from one table: the window's message boxes and status
// captions, the converter's lines, and the words for what a conversion tells them. The programs
// only put these together; none of them makes a text of its own.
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
// The answers to it, as the converter prints the one its options gave.
inline constexpr std::string_view kYes = "Yes";
inline constexpr std::string_view kNo = "No";

// The window's status line: before a conversion, as it starts, and while the new file is
// written out and synced.
inline constexpr std::string_view kResting = "Enter file names and click [Transform]";
inline constexpr std::string_view kStarting = "Starting...";
inline constexpr std::string_view kSaving = "Saving the new index file...";

// How the standard streams are named in messages, in place of "-".
inline constexpr std::string_view kStandardInput = "standard input";
inline constexpr std::string_view kStandardOutput = "standard output";

// Which program the words are for, where they differ: a remedy one program offers and the other
// has not.
enum class Program { Window, Converter };

// The message of a failure, as the window's box shows it; a carriage return starts a new line.
std::string_view headline(Failure failure);
// The reason in words that say what is wrong: for the line that follows the message and names
// `file`, the file the reason is about.
std::string reason(const Reason& reason, std::string_view file);
// What the user can do about it, for a line of its own after the reason; empty where the reason
// says all there is.
std::string remedy(Program program, Failure failure, const Reason& reason, std::string_view file);
// The line that names `file` and says `words` about it.
std::string aboutFile(std::string_view file, std::string_view words);
// Where readme.txt is, for the line after "Please see readme.txt."
std::string readmeIn(std::string_view folder);

// The new file `file` should have gone, but stayed.
std::string notDeleted(std::string_view file, const Reason& reason);
// A new file `file` that an earlier run, killed before it could clean up, left beside the output
// was removed.
std::string leftBehindRemoved(std::string_view file);
// The damaged-file question, for an output that cannot be deleted (standard output, a FIFO, a
// device): what the records did, whatever the answer.
std::string recordsStayIn(std::string_view output);
// The same, as the window's question says it before it is answered.
std::string eitherAnswer(std::string_view output);
// The damaged-file question, for an output that can be deleted: what No does to `output`, which
// exists already or not.
std::string noKeeps(std::string_view output, bool exists);
// After the damaged-file question was answered No: where the records went.
std::string keptPartial(std::string_view file);

// The status caption for where the conversion is; a directory name is the input's own bytes.
// With `share`, how much of the input it has read, in percent.
std::string caption(const Progress& progress, bool share = false);

// The converter's own lines.
std::string writeError(int error);
std::string usageHint(std::string_view program);
// Standard input goes to memory: as it starts, because no file could be made in `folder`.
std::string heldInMemory(std::string_view folder, int error);
// And, when asked for, its size once all of it was read.
std::string heldInMemory(unsigned long long size);

} // namespace quillmere::messages
