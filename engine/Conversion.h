// The conversion of one archive index file into a new index.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere {

class CodePage;
class ConversionWindow;

namespace text {
inline constexpr std::string_view kErrorTitle = "Quillmere Error!";
inline constexpr std::string_view kInputNotFound = "Input file not found!";
inline constexpr std::string_view kNotDos =
    "Input file is not a Winsite index or it is not a Dos file.\rPlease see readme.txt.";
inline constexpr std::string_view kOutputNotCorrect = "Output file name is not correct!";
inline constexpr std::string_view kNotAnIndex = "Input file is not a Winsite index!";
inline constexpr std::string_view kCorruptedHeadline =
    "Error reading index file. File is probably corrupted.";
inline constexpr std::string_view kCorrupted =
    "Error reading index file. File is probably corrupted.\rDelete new index file created?";
inline constexpr std::string_view kNotEnoughMemory = "Not enough memory to convert the index file!";
inline constexpr std::string_view kWriteError = "Error writing new index file!";
inline constexpr std::string_view kConvertingDirectory = "Converting directory: ";
inline constexpr std::string_view kConvertingLast100 = "Converting last100uploads...";
// Why an input is not taken as DOS text: the reasons a failure is explained with.
inline constexpr std::string_view kUnixLineEnds = "its lines end in a line feed alone";
inline constexpr std::string_view kMemoryExhausted = "memory exhausted";
inline constexpr std::string_view kInputChanged = "the file changed while it was being read";
} // namespace text

// How a conversion may differ from the window's. The defaults are the window's conversion,
// byte for byte.
struct ConversionOptions {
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
    // The size of the read buffer and the most the output buffer grows to; tests make it small
    // so that lines straddle a refill without files of that size.
    std::size_t bufferSize = 256 * 1024;
};

// Converts the index `inputName` into `outputName` in the style that the window's `LarghFissa`
// option selects. Every failure is shown to the user through `window` before false is returned;
// both files are closed on every path out, and nothing is thrown. A regular output file appears
// whole or not at all: what was at its name before stays until the new file takes the name, on
// success or when the user keeps a partial one.
bool convertIndex(ConversionWindow& window, const std::string& inputName,
                  const std::string& outputName, const ConversionOptions& options = {});

} // namespace quillmere
