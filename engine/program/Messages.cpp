#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <quillmere/Messages.h>

namespace quillmere::messages {

namespace {

constexpr std::size_t kProbeLength = 85;

// The folder that holds `file`, as a user would name it.
std::string folderOf(std::string_view file) {
    const std::size_t separator = file.find_last_of(platform::kNameSeparators);
    if (separator == std::string_view::npos)
        return "the current folder";
    return "the folder " + std::string(file.substr(0, separator == 0 ? 1 : separator));
}

// The system's error in words; a file in use is said as a user of the system that reports it
// would read it.
std::string systemWords(int error) {
    if (error == platform::kInUse)
        return "the file is in use by another program";
    if (error == platform::kForeignLink)
        return "this is a link another user made in a shared folder";
    if (error == platform::kForeignFifo)
        return "this is a pipe another user made in a shared folder";
    return std::strerror(error);
}

// The system's error in brackets, unless it is the plain refusal that the words already say.
std::string unlessRefused(int error) {
    return error == EPERM ? std::string() : " (" + systemWords(error) + ")";
}

} // namespace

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
    return {};
}

std::string reason(const Reason& reason, std::string_view file) {
    using Kind = Reason::Kind;
    const std::string error = systemWords(reason.error);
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
        return "its lines end the Unix way; convert it with quillmere-convert --lf";
    case Kind::NoLineEnd:
        return (reason.count < kProbeLength
                    ? "none of its " + std::to_string(reason.count) + " characters ends a line"
                    : "none of its first " + std::to_string(kProbeLength) +
                          " characters ends a line") +
               ": it is not DOS text";
    case Kind::CannotCreateInFolder:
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

std::string keptPartial(std::string_view file) {
    return "the records before the damage were kept in " + std::string(file);
}

std::string caption(const Progress& progress) {
    if (progress.part == Progress::Part::Last100List)
        return "Converting last100uploads...";
    return "Converting directory: " + std::string(progress.directory) + "...";
}

} // namespace quillmere::messages
