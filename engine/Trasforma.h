// The conversion of one archive index file into a new index.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

class ConversionWindow;

namespace text {
inline constexpr std::string_view kErrorTitle = "Quillmere Error!";
inline constexpr std::string_view kInputNotFound = "Input file not found!";
inline constexpr std::string_view kNotDos =
    "Input file is not a Winsite index or it is not a Dos file.\rPlease see readme.txt.";
inline constexpr std::string_view kOutputNotCorrect = "Output file name is not correct!";
inline constexpr std::string_view kNotAnIndex = "Input file is not a Winsite index!";
inline constexpr std::string_view kCorrupted =
    "Error reading index file. File is probably corrupted.\rDelete new index file created?";
inline constexpr std::string_view kWriteError = "Error writing new index file!";
inline constexpr std::string_view kConvertingDirectory = "Converting directory: ";
inline constexpr std::string_view kConvertingLast100 = "Converting last100uploads...";
} // namespace text

// Converts the index `indice_orig` into `nuovo_indice` in the style that the window's
// `LarghFissa` option selects. Every failure is shown to the user through `window` before
// false is returned; both files are closed on every path out, and nothing is thrown. A regular
// output file appears whole or not at all: what was at its name before stays until the new
// file takes the name, on success or when the user keeps a partial one.
bool Trasforma(ConversionWindow& window, const std::string& indice_orig,
               const std::string& nuovo_indice);

} // namespace quillmere
