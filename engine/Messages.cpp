/*
 * Turns the outcome and progress of a conversion into the English text a user reads. A failure is
 * worded in two independent parts: a fixed headline chosen by its category, and a reason that adds
 * the detail, such as a system error or a character count. Nothing is stored between calls, so the
 * texts may be asked for in any order.
 */
#include <cstring>
#include <quillmere/Messages.h>

namespace quillmere::messages {

namespace {

// Has to equal the number of characters the DOS text test reads, or the no-line-end reason would
// describe the wrong stretch of the file.
constexpr std::size_t kProbeLength = 85;

// The system's text is copied into the result at once, since a later strerror call may overwrite
// its buffer.
std::string withError(std::string_view words, int error) {
    return std::string(words) + std::strerror(error);
}

} // namespace

// Each view refers to a string literal, so it stays valid after the call and needs no allocation,
// even when memory has run out.
std::string_view headline(Failure failure) {
    switch (failure) {
    case Failure::InputNotFound:
        return "Input file not found!";
    case Failure::NotDosText:
        return "Input file is not a Winsite index or it is not a Dos file.\rPlease see readme.txt.";
    case Failure::OutputNotCorrect:
        return "Output file name is not correct!";
    case Failure::NotAnIndex:
        return "Input file is not a Winsite index!";
    case Failure::WriteError:
        return "Error writing new index file!";
    case Failure::Damaged:
    case Failure::InputChanged:
        return "Error reading index file. File is probably corrupted.";
    case Failure::OutOfMemory:
        return "Not enough memory to convert the index file!";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new one is not handled.
    return {};
}

// Builds a new string, so unlike the headline it can itself throw std::bad_alloc.
std::string reason(const Reason& reason) {
    using Kind = Reason::Kind;
    switch (reason.kind) {
    case Kind::None:
        return {};
    case Kind::System:
        return std::strerror(reason.error);
    case Kind::BlankName:
        return "a blank file name";
    case Kind::SameFileAsInput:
        return "the same file as the input";
    case Kind::Directory:
        return "is a directory";
    case Kind::Pipe:
        return "a pipe, which can be read only once";
    case Kind::NotRegular:
        return "not a regular file";
    case Kind::EmptyFile:
        return "an empty file";
    case Kind::UnixLineEnds:
        return "its lines end in a line feed alone";
    case Kind::NoLineEnd:
        // A count below the probe length means the whole file was searched: 40 gives "in its 40
        // characters", while 85 gives "in its first 85 characters".
        return reason.count < kProbeLength
                   ? "no line end in its " + std::to_string(reason.count) + " characters"
                   : "no line end in its first " + std::to_string(kProbeLength) + " characters";
    case Kind::CannotCreateInFolder:
        return withError("cannot create a file in its folder: ", reason.error);
    case Kind::CannotReplaceInFolder:
        return withError("cannot replace it in its folder: ", reason.error);
    case Kind::AccessNotKept:
        return withError("cannot give the new file the access rights of the old: ", reason.error);
    case Kind::FolderNotSynced:
        return withError(
            "the new file has taken its name, but its folder could not be written to the disk: ",
            reason.error);
    case Kind::CannotSave:
        return withError("cannot save it: ", reason.error);
    case Kind::NoMarker:
        return "no directory or Last100 Uploads marker in its header lines";
    case Kind::BlockWithoutDirectory:
        return "a block of entries without a directory marker line";
    case Kind::Changed:
        return "the file changed while it was being read";
    case Kind::MemoryExhausted:
        return "memory exhausted";
    case Kind::Unexpected:
        return reason.text;
    }
    return {};
}

std::string caption(const Progress& progress) {
    if (progress.part == Progress::Part::Last100List)
        return "Converting last100uploads...";
    // A directory "games" gives "Converting directory: games...".
    return "Converting directory: " + std::string(progress.directory) + "...";
}

} // namespace quillmere::messages
