// Sequential text files known by number: one input read front to back, one output written
// front to back. Bytes pass through unchanged; a line ends at a carriage return.
#pragma once

#include "FileErrors.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

struct stat;

namespace quillmere {

// A reason of our own that the command line completes with its way out.
namespace reason {
inline constexpr std::string_view kPipe = "a pipe, which can be read only once";
} // namespace reason

class CodePage;
class InputFile;
class NewFile;
class OutputFile;

// The table of open files. A number stays taken until its file is closed; every operation
// reports an error number and, when it fails, has no effect.
class TextFiles {
public:
    static constexpr int kMaxFileNumber = 2;
    // Buffered transfers of this size keep the conversion at disk speed. A smaller input gets a
    // read buffer of its own size, and the output buffer grows to this as the output does.
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // Buffers of `bufferSize` at most; tests that need lines to straddle a refill make it small
    // rather than write files of this size.
    explicit TextFiles(std::size_t bufferSize = kBufferSize);
    ~TextFiles();
    TextFiles(const TextFiles&) = delete;
    TextFiles& operator=(const TextFiles&) = delete;

    // Fails for a missing or unreadable name, and for anything that is not a regular file:
    // a directory, FIFO or device could block or never end.
    int openForReading(const std::string& name, int number);

    // Opens the new file that will take `name` (see NewFile): a regular file is written to a
    // temporary file beside it until publishOutput(). Fails for an empty or all-space name, a
    // missing folder, an unwritable file, and for a file that is already open here under any
    // name (another spelling, a symlink, a hard link); that check runs before anything is
    // written.
    int openForWriting(const std::string& name, int number);
    // After the output is closed: the new file takes its name, or is removed again. A failed
    // removal tells why in `reason`.
    int publishOutput();
    int removeOutput(std::string& reason);

    // Reads from `fd` (a copy of it; the caller keeps its own), which must be a regular file:
    // standard input once it has been saved to one.
    int adoptForReading(int fd, int number);

    // Writes to `fd` (a copy of it) as it stands: nothing is emptied, and a stream such as
    // standard output is written at its current position. Fails when it is a file open here.
    int adoptForWriting(int fd, int number);

    // For inputs opened from now on: a line also ends at a line feed alone.
    void acceptLineFeedEnds(bool accept) { m_lineFeedEnds = accept; }

    // For outputs opened from now on: every byte written goes out as its character of
    // `codePage` in UTF-8; none (the default) writes the bytes unchanged.
    void writeUtf8(std::shared_ptr<const CodePage> codePage) { m_utf8 = std::move(codePage); }

    // Why the last operation that failed did so, as the system said it ("Permission
    // denied") or in words of our own ("is a directory"). A failed write of an open output
    // takes precedence, as every later write of it fails too.
    const std::string& reason();

    // Exactly `count` characters, line ends included; fails yielding nothing when fewer remain.
    int readChars(int number, std::size_t count, std::string& out);
    // Up to `count` characters: all that remain when fewer do.
    int readAtMost(int number, std::size_t count, std::string& out);
    int rewind(int number);
    // The characters up to the next carriage return; a line feed right after it is consumed.
    // Past the end it fails and leaves `line` as it was.
    int readLine(int number, std::string& line);
    // The same line as a view into the read buffer, so that it is never copied. It stays valid
    // through the next read of a line, so that an entry line and its description can be used
    // together; any later call on the file may move it.
    int readLine(int number, std::string_view& line);
    // The input or output open under `number`, which must be open so: for a loop over many
    // lines, which then looks the number up once rather than for every line.
    InputFile& input(int number);
    OutputFile& output(int number);
    // True at the end of the input, and also once a read has failed: nothing more comes.
    bool atEnd(int number);
    // Whether the input stopped at a read error rather than at its end, the error then being
    // the reason(). Cleared by a rewind.
    bool readFailed(int number);

    // The pieces one after the other, then carriage return and line feed.
    int writeLine(int number, std::initializer_list<std::string_view> pieces);
    // Each field in double quotes (a quote inside doubled), separated by commas, then CR LF.
    int writeRecord(int number, std::initializer_list<std::string_view> fields);
    // The same, for records whose first fields are the same for many records: `lead` holds them
    // already quoted, as recordLead makes them, and is written as it is.
    int writeRecord(int number, std::string_view lead,
                    std::initializer_list<std::string_view> fields);
    static std::string recordLead(std::initializer_list<std::string_view> fields);

    // Writes out what is pending and frees the number; the error of a failed flush or close
    // is reported, and the number is freed all the same.
    int close(int number);
    void closeAll();

    // Removes the named file if it is a regular file; a device, FIFO or directory is left alone.
    // A symbolic link stays: the regular file it leads to is emptied instead.
    static int remove(const std::string& name);

private:
    struct Slot {
        std::unique_ptr<InputFile> input;
        std::unique_ptr<OutputFile> output;
        bool taken() const { return input || output; }
    };
    Slot* slot(int number);
    // The open file under `number`, or the error number that says why it cannot be used.
    int findInput(int number, InputFile*& file);
    int findOutput(int number, OutputFile*& file);
    bool isOpenHere(unsigned long long device, unsigned long long inode) const;
    // The slot of `number` when it is free, or the error number that says why it cannot be used.
    int freeSlot(int number, Slot*& s);
    // A copy of `fd` (close-on-exec) for the free slot of `number`.
    int copyIntoFreeSlot(int fd, int number, Slot*& s, int& copy);
    int adoptInput(int fd, Slot& s);
    int checkOutput(int fd, struct stat& st);
    int failed(int error, std::string reason);
    int inputResult(const InputFile& file, int error);
    int outputResult(const OutputFile& file, int error);

    std::size_t m_bufferSize;
    std::array<Slot, kMaxFileNumber + 1> m_slots;
    bool m_lineFeedEnds = false;
    std::shared_ptr<const CodePage> m_utf8;
    std::string m_reason;
    // The output's file on disk, kept past the close of its number until it is published or
    // removed; an unpublished temporary file goes when this table does.
    std::unique_ptr<NewFile> m_newFile;
};

} // namespace quillmere
