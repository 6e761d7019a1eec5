// The conversion of one archive index file into a new index, and what it tells the program that
// runs it: the window and the command-line converter hear the same events, each in its own way.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere {

class CodePage;

enum class OutputStyle { FixedWidth, CommaDelimited };

// A DOS text file shows a line end within this many characters.
inline constexpr std::size_t kDosProbeLength = 85;

// How a conversion ends when it does not succeed, in the order the conversion meets them.
enum class Failure {
    InputNotFound,    // the input cannot be opened, or is no regular file
    NotDosText,       // no line end among its first characters
    OutputNotCorrect, // the new file cannot be made, or could not take the name's place
    NotAnIndex,       // no directory or Last100Uploads marker in its header lines
    WriteError,       // the new file could not be written
    Damaged,          // the input could not be read to its end, and there was nothing to keep
    InputChanged,     // the input changed while it was read
    OutOfMemory,      // memory ran out: a line too long to hold, or any other need
};

// Why a file failed: the system's error, or something the conversion found itself. Texts are
// made from it by the programs (see Messages.h), never by the conversion.
struct Reason {
    enum class Kind {
        None,
        System,                // `error`, as the system says it
        BlankName,             // a name of spaces
        SameFileAsInput,       // the output is the input under another name
        Directory,             // the input is a folder
        Pipe,                  // the input is a pipe, which can be read only once
        NotRegular,            // the input is a device or another special file
        EmptyFile,             // nothing to probe
        UnixLineEnds,          // lines that end in a line feed alone
        NoLineEnd,             // no line end in its first `count` characters
        CannotCreateInFolder,  // no file can be made in the output's folder: `error`
        CannotReplaceInFolder, // a sticky or append-only folder keeps the old file: `error`
        AccessNotKept,         // the old file's ACL could not be given to the new one: `error`
        FolderNotSynced,       // the new file has its name, its folder is not on the disk: `error`
        CannotSave,            // standard input could not be saved for reading: `error`
        NoMarker,              // the header lines name no directory and no Last100Uploads list
        BlockWithoutDirectory, // a block of entries without a directory marker line
        Changed,               // the input changed while it was read
        MemoryExhausted,       // a line too long to hold in memory
        Unexpected,            // `text`, from an exception of the standard library
        OwnerNotKept,     // the new file could not be given the old one's owner (`count`): `error`
        GroupNotKept,     // the new file could not be given the old one's group (`count`): `error`
        ForeignLink,      // another user's symbolic link in a shared folder (sticky, everyone's)
        ForeignFifo,      // another user's FIFO in a shared folder
        MountedOver,      // another file is mounted over the output's name
        AppendOnlyOutput, // the output may only grow (append-only)
    };
    Kind kind = Kind::None;
    int error = 0;
    std::size_t count = 0;
    std::string text;

    static Reason system(int error) { return {Kind::System, error, 0, {}}; }
    static Reason of(Kind kind, int error = 0) { return {kind, error, 0, {}}; }
};

// Where the conversion is: the block of one directory, or the Last100Uploads list, and how much
// of the input it has read.
struct Progress {
    enum class Part { Directory, Last100List };
    Part part = Part::Directory;
    // The directory of the block; empty for a block at the end of the input that names none.
    std::string_view directory;
    unsigned long long bytesRead = 0;
    unsigned long long bytesTotal = 0;
    // True when the block begins, false when the conversion only tells how far it has come.
    bool blockBegins = false;
};

// What a conversion tells its program, always on the thread that runs the conversion, in this
// order: started, progress at each block and every few thousand entries, saving when a new file
// that is to take the output's name is being written out and synced, then exactly one of
// finished, failed, keepPartial (which may be followed by failed, when keeping failed, or by
// cancelled, when writing out what was kept was stopped) and cancelled. notRemoved may come
// before the last.
class ConversionEvents {
public:
    virtual ~ConversionEvents() = default;

    // The files are open and the input is a DOS text file: the conversion begins.
    virtual void started() {}
    virtual void progress(const Progress& progress) { static_cast<void>(progress); }
    // Every record is written: the new file is being written out and synced to the disk, which
    // may take seconds, before it takes the output's name. A cancel is still honoured until then.
    virtual void saving() {}
    // The input `file` is damaged after `records` records were written to the new file: true
    // keeps them under its name, false deletes the new file. `reason` says why. When the new file
    // is not `deletable` (standard output, a FIFO, a device), what was written stays whatever
    // the answer.
    virtual bool keepPartial(std::string_view file, unsigned long long records,
                             const Reason& reason, bool deletable) = 0;
    virtual void failed(Failure failure, std::string_view file, const Reason& reason) = 0;
    // The new file `file` should have gone but stayed.
    virtual void notRemoved(std::string_view file, const Reason& reason) {
        static_cast<void>(file);
        static_cast<void>(reason);
    }
    // A new file `file` that a run which was ended before it could clean up (SIGKILL, a power
    // cut) left beside the output was removed. One that could not be removed is told through
    // notRemoved().
    virtual void strayRemoved(std::string_view file) { static_cast<void>(file); }
    // Stopped on request: the new file is gone, the old output stays.
    virtual void cancelled() {}
    virtual void finished(unsigned long long records) { static_cast<void>(records); }
};

// How a conversion may differ from the window's. The defaults are the window's conversion in the
// Fixed Width style, byte for byte.
struct ConversionOptions {
    OutputStyle style = OutputStyle::FixedWidth;
    // A line also ends at a line feed alone, and the DOS test accepts one.
    bool lineFeedEnds = false;
    // The output in UTF-8, each input byte read as its character of this code page.
    std::shared_ptr<const CodePage> utf8;
    // Comma Delimited only: a first record naming the fields.
    bool header = false;
    // Comma Delimited only: a date MM/DD/YY written as YYYY-MM-DD.
    bool isoDates = false;
    // An open input to read instead of opening the input name (standard input, saved to a
    // file); the name is then only used in messages.
    int inputDescriptor = -1;
    // A stream to write instead of creating the output name (standard output): what is written
    // there cannot be taken back, so it is never emptied or deleted.
    int outputDescriptor = -1;
    // The new file's data, and then its name, reach the disk before the conversion is done, so
    // that a power cut cannot leave an empty or half-written output. Off for batch jobs on disks
    // whose contents do not need to outlast a crash.
    bool sync = true;
    // Set by another thread to stop the conversion at its next block or read of the input, or
    // while it waits to write to a FIFO or terminal that it opened by name and whose reader does
    // not read (POSIX): that wait wakes every tenth of a second to look at it.
    const std::atomic<bool>* cancel = nullptr;
    // The size of the read buffer, and of the output buffer, which grows to it. Tests make it
    // small so that lines straddle a refill, and writes wait for a FIFO's reader, without files
    // of that size. Writes of 2 MiB were tried: on the virtual machines here they often cost two
    // to four times the CPU time of writes of 512 KiB (the kernel's copy into the file's new
    // pages), and never less.
    std::size_t bufferSize = 512 * 1024;
    // How a named input is read: the way that pays (today the buffer: see InputFile::open), into
    // the buffer, or through views of the file that slide along it (where it can be mapped), in
    // windows of four times the buffer's size. The tests and the benchmark hold the two ways to
    // each other.
    enum class Reading { Automatic, Buffered, Mapped };
    Reading reading = Reading::Automatic;
};

// The 8-bit code page `name` for ConversionOptions::utf8, or nothing with the reason in `why`: an
// unknown name, a code page that takes more than one byte for a character, or one that does not
// keep the printable ASCII characters and the line ends an index is made of.
std::shared_ptr<const CodePage> loadCodePage(const std::string& name, std::string& why);

// Converts the index `inputName` into `outputName`. Every ending is told to `events` before it
// returns; true when the index was converted. Both files are closed on every path out, and
// nothing is thrown. A regular output file appears whole or not at all: what was at its name
// before stays until the new file takes the name, on success or when a partial one is kept.
bool convertIndex(ConversionEvents& events, const std::string& inputName,
                  const std::string& outputName, const ConversionOptions& options = {});

} // namespace quillmere
