// What both programs set up before anything else, and what they ask of the process they run in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The descriptor of standard output, for ConversionOptions::outputDescriptor.
inline constexpr int kStandardOutputDescriptor = 1;

// Opens descriptors 0, 1 and 2 onto the null device where they are closed, so that no file the
// program opens later can take their place and receive its messages. A reader that goes away,
// and a file-size limit, become ordinary write errors. Every signal whose default action ends
// the program (HUP, INT, QUIT, TERM, USR1, USR2, ALRM, VTALRM, PROF, XCPU; on Windows the
// console's Ctrl+C, Ctrl+Break, closing, logoff and shutdown) removes the conversion's temporary
// file and then ends the program as it would have; one the parent set to be ignored stays so.
// A little memory is set aside, and given back when an allocation first fails, so that the
// failure can still be thrown and reported however little memory the program was given. False
// when even that could not be had: the program can only say that memory is short, and end.
bool prepareProcess();

// Whether standard output was closed when the program started: what is written there must fail,
// as it would have, rather than vanish into the null device.
bool standardOutputClosedAtStart();

// Signals are acted on again after a conversion; returns the one that came while its new file
// took its name (0 for none), which the program then answers by ending normally.
int releaseEndingSignals();

// Whether standard descriptor `fd` is a Windows console, which shows UTF-8 bytes as characters
// of its own code page: text for it goes through writeToConsole(). False for a pipe or a file,
// and on every other system: the bytes then go as they are.
bool isConsole(int fd);
// UTF-8 text to the console `fd`, written as UTF-16; 0 or the errno.
int writeToConsole(int fd, std::string_view text);

// The program's arguments after its name, as UTF-8 (on Windows from its UTF-16 command line).
std::vector<std::string> programArguments(int argc, char** argv);

} // namespace quillmere
