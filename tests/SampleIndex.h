// The smallest index of each kind that the converter's tests run it on, and the messages it
// prints for them.
#pragma once

#include "Fixture.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace quillmere::testing::sample {

inline const std::string kStars(40, '*');
// One directory block with one entry, and what Fixed Width makes of it.
inline const std::string kIndex = dos({kStars, "** Directory: ftp/pub/pc/win95/sounds", kStars,
                                       "BEEP.ZIP           01/02/96    12345  x", "A beep"});
inline const std::string kIndexFixed =
    "win95/sounds                BEEP.ZIP           01/02/96    12345  xA beep\r\n";
// Header lines without a marker.
inline const std::string kNotAnIndex = dos({kStars, kStars, kStars, "BEEP.ZIP", "A beep"});
// The index, then a block that names no directory.
inline const std::string kDamaged = kIndex + dos({kStars, "** lost", kStars, "DING.ZIP", "ding"});

// `blocks` directory blocks of `entries` entries each. Long directory names make long progress
// captions and long Fixed Width records, so that a few of them fill a small pipe.
inline std::string bigIndex(int blocks, int entries, std::size_t nameLength = 12) {
    std::string index;
    for (int b = 0; b < blocks; ++b) {
        std::string name = "win95/d" + std::to_string(b);
        name.resize(std::max(nameLength, name.size()), 'x');
        index += dos({kStars, "** Directory: ftp/pub/pc/" + name, kStars});
        for (int e = 0; e < entries; ++e)
            index += dos({"BEEP" + std::to_string(e) + ".ZIP      01/02/96    12345  x",
                          "A beep, number " + std::to_string(e)});
    }
    return index;
}

// The window's messages as the converter prints them, without the line that explains them.
inline const std::string kWriteError = "Error writing new index file!\n";
inline const std::string kNotIndex = "Input file is not a Winsite index!\n";

} // namespace quillmere::testing::sample
