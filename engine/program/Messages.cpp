/*
 * Turns failure codes, reasons and progress into the English sentences a user reads; the functions
 * return text and print nothing. A failure is worded in three layers: headline names the Failure,
 * reason explains the Reason behind it, and remedy suggests a way out for the given Program. An
 * empty string from any of these three means there is nothing to say at that layer. System error
 * numbers arrive as arguments, since no function here reads errno, and their wording goes through
 * systemError so that it stays the same across messages.
 */
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <quillmere/Messages.h>

namespace quillmere::messages {

namespace {

// The folder that holds `file`, as a user would name it.
std::string folderOf(std::string_view file) {
    // With "out/new.idx" the last separator is at 3, so the result is "the folder out". A bare
    // "new.idx" has no separator and lies in the current folder.
    const std::size_t separator = file.find_last_of(platform::kNameSeparators);
    if (separator == std::string_view::npos)
        return "the current folder";
    // A separator at position 0 is itself the root folder, so one character is kept: "/new.idx"
    // gives "the folder /". Cutting at 0 would leave the folder without a name.
    return "the folder " + std::string(file.substr(0, separator == 0 ? 1 : separator));
}

// Treats both refusal codes alike, for remedy. EROFS is not among them; reason tests for that one
// itself when a file cannot be created.
bool refusedAccess(int error) {
    return error == EACCES || error == EPERM;
}

// The system's error in words; a file in use is said as a user of the system that reports it
// would read it. The only place that asks the C library for the words.
std::string systemError(int error) {
    // The platform's own codes are tested before strerror, which would otherwise give its general
    // wording for them.
    if (error == platform::kInUse)
        return "the file is in use by another program";
    if (error == platform::kForeignLink)
        return "this is a link another user made in a shared folder";
    if (error == platform::kForeignFifo)
        return "this is a pipe another user made in a shared folder";
    // The conversion to std::string copies the words at once, which matters because a later
    // strerror call may overwrite its buffer.
    return std::strerror(error);
}

// The system's error in brackets, unless it is the plain refusal that the words already say.
std::string unlessRefused(int error) {
    // Only EPERM is dropped. EACCES still adds its words in brackets, with the leading space
    // included so that callers can append the result directly.
    return error == EPERM ? std::string() : " (" + systemError(error) + ")";
}

} // namespace

// Returns views of string literals, so the result stays valid for the whole run and needs no
// owner.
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
    // Reached only by a value outside the listed cases. Having no default label lets a compiler
    // warn when a new Failure gets no text.
    return {};
}

// Words the cause by its kind; `file` matters only to the kinds that name a folder. The meaning of
// reason.count depends on the kind: a number of characters for NoLineEnd, an owner for
// OwnerNotKept, a group for GroupNotKept.
std::string reason(const Reason& reason, std::string_view file) {
    using Kind = Reason::Kind;
    const std::string error = systemError(reason.error);
    switch (reason.kind) {
    case Kind::None:
        return {};
    case Kind::System:
        return error;
    case Kind::BlankName:
        return "the file name is blank";
    case Kind::SameFileAsInput:
        return "this is the input file itself; choose another name for the new index";
    case Kind::Directory:
        return "this is a folder, not a file";
    case Kind::Pipe:
        return "this is a pipe, which can be read only once";
    case Kind::NotRegular:
        return "this is a device or another special file, not an index file";
    case Kind::EmptyFile:
        return "the file is empty";
    case Kind::UnixLineEnds:
        return "its lines end the Unix way";
    case Kind::NoLineEnd:
        // A count below the probe length is quoted as it is, so 5 gives "none of its 5 characters
        // ends a line"; otherwise the probe length is quoted. The outer parentheses are needed
        // because + binds tighter than ?:, and without them the ending would join only the second
        // choice.
        return (reason.count < kDosProbeLength
                    ? "none of its " + std::to_string(reason.count) + " characters ends a line"
                    : "none of its first " + std::to_string(kDosProbeLength) +
                          " characters ends a line") +
               ": it is not DOS text";
    case Kind::CannotCreateInFolder:
        // A read-only file system gets the same advice as a refusal, since another folder helps in
        // both cases. Other errors are quoted in the system's words.
        if (reason.error == EACCES || reason.error == EPERM || reason.error == EROFS)
            return "you may not create files in " + folderOf(file) +
                   "; choose a folder of your own";
        return "no file can be made in " + folderOf(file) + ": " + error;
    case Kind::CannotReplaceInFolder:
        return folderOf(file) +
               " does not let you replace this file (it is another user's, or the folder is "
               "append-only); choose another name or folder";
    case Kind::AccessNotKept:
        return "the new file could not be given the access rights of this one (" + error +
               "), so this one was left as it was";
    case Kind::FolderNotSynced:
        return "the new index has its name, but " + folderOf(file) +
               " could not be written to the disk: " + error;
    case Kind::CannotSave:
        return "it could not be saved for reading: " + error;
    case Kind::NoMarker:
        return "this file is not an index of the archive: its first lines name no directory and "
               "no Last100Uploads list";
    case Kind::BlockWithoutDirectory:
        return "some of its entries have no directory line above them";
    case Kind::Changed:
        return "the file changed while it was being read";
    case Kind::MemoryExhausted:
        return "a line of it is too long to hold in memory";
    case Kind::Unexpected:
        return reason.text;
    case Kind::OwnerNotKept:
        return "it belongs to " + platform::userName(reason.count) +
               "; a new file would belong to you" + unlessRefused(reason.error) +
               ". Delete it first or choose another name";
    case Kind::GroupNotKept:
        return "it belongs to the group " + platform::groupName(reason.count) +
               "; a new file would belong to another group" + unlessRefused(reason.error) +
               ". Delete it first or choose another name";
    case Kind::ForeignLink:
        return "this is a link another user made in a shared folder; it is not followed. Choose "
               "another name";
    case Kind::ForeignFifo:
        return "this is a pipe another user made in a shared folder; it is not written. Choose "
               "another name";
    case Kind::MountedOver:
        return "another file is mounted over this name, so a new file cannot take its place; "
               "choose another name";
    case Kind::AppendOnlyOutput:
        return "this file is append-only, so a new file cannot take its place; choose another "
               "name";
    }
    return {};
}

// Advice to go with reason, or an empty string. Only Kind::System goes on to the checks below the
// switch, where the failure and the error number together decide.
std::string remedy(Program program, Failure failure, const Reason& reason, std::string_view file) {
    using Kind = Reason::Kind;
    switch (reason.kind) {
    case Kind::UnixLineEnds:
        if (program == Program::Converter)
            return "convert it with quillmere-convert --lf";
        return "open it in a text editor, save it with Windows (CR LF) line ends, and choose it "
               "again";
    case Kind::Pipe:
        // The way out that only the command line has.
        return program == Program::Converter ? "give - to read standard input" : std::string();
    case Kind::System:
        break;
    // Several of the remaining kinds already carry their advice in the text from reason, so adding
    // more here would repeat it.
    default:
        return {};
    }
    const std::string name(file);
    if (failure == Failure::InputNotFound && refusedAccess(reason.error))
        return "you may not read " + name;
    // Only a name that names a folder: a bare name in a folder that is gone is a rarer thing.
    if (failure == Failure::OutputNotCorrect && reason.error == ENOENT &&
        file.find_last_of(platform::kNameSeparators) != std::string_view::npos)
        return folderOf(file) + " does not exist";
    // The same refusal means reading for an input and changing for an output. A bare output name
    // with ENOENT also comes this far, matches nothing and gets no advice.
    if (failure == Failure::OutputNotCorrect && refusedAccess(reason.error))
        return "you may not change " + name + "; choose another name";
    return {};
}

std::string aboutFile(std::string_view file, std::string_view words) {
    return std::string(file) + ": " + std::string(words);
}

std::string readmeIn(std::string_view folder) {
    return "readme.txt is in " + std::string(folder);
}

// The parameter is called `why` because one called `reason` would hide the function used here. The
// file is passed on so that kinds naming a folder can find it.
std::string notDeleted(std::string_view file, const Reason& why) {
    return "could not delete " + std::string(file) + ": " + reason(why, file);
}

std::string leftBehindRemoved(std::string_view file) {
    return "removed " + std::string(file) +
           ", a new index file that an interrupted run left behind";
}

std::string recordsStayIn(std::string_view output) {
    return "the records went to " + std::string(output) + "; nothing was deleted";
}

// Both answers leave the records in the output, so the sentence from recordsStayIn is shared.
std::string eitherAnswer(std::string_view output) {
    return std::string(kYes) + " or " + std::string(kNo) + ": " + recordsStayIn(output);
}

// `exists` decides what "No" means: an output already there is replaced, otherwise the partial
// records simply stay under the new name.
std::string noKeeps(std::string_view output, bool exists) {
    const std::string name(output);
    return exists ? "No replaces " + name + " with the records read so far"
                  : "No keeps the records read so far in " + name;
}

std::string keptPartial(std::string_view file) {
    return "the records before the damage were kept in " + std::string(file);
}

std::string caption(const Progress& progress, bool share) {
    std::string text = progress.part == Progress::Part::Last100List
                           ? std::string("Converting last100uploads...")
                           : "Converting directory: " + std::string(progress.directory) + "...";
    // The test for a total above 0 also prevents a division by zero. Multiplying first keeps the
    // fraction: 1 of 3 bytes gives 100 / 3 = 33%, where dividing first would give 0. The result is
    // rounded down, so 199 of 200 shows 99%.
    if (share && progress.bytesTotal > 0)
        text += " " + std::to_string(progress.bytesRead * 100 / progress.bytesTotal) + "%";
    return text;
}

std::string writeError(int error) {
    return "write error: " + systemError(error);
}

std::string usageHint(std::string_view program) {
    return "Try '" + std::string(program) + " --help' for more information.";
}

// This overload is for a temporary file that could not be created; the one below takes only a size
// and reports how much is held.
std::string heldInMemory(std::string_view folder, int error) {
    return "standard input is held in memory: cannot create a file in " + std::string(folder) +
           ": " + systemError(error);
}

std::string heldInMemory(unsigned long long size) {
    return "standard input is held in memory: " + std::to_string(size) + " bytes";
}

} // namespace quillmere::messages
