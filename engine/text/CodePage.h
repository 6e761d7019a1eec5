// An 8-bit code page as a table from each byte to its character in UTF-8, so that the output
// can be written in UTF-8 while every input byte stays one character (and one column).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere {

namespace platform {
class ByteDecoder;
}

class CodePage {
public:
    // The byte's character, one to three bytes of UTF-8.
    struct Character {
        unsigned char size;
        char bytes[4];
    };

    // The code page that iconv knows by `name` (without iconv: one of the code pages built in), or
    // nothing with the reason in `why`: an unknown name, a code page that takes more than one byte
    // for a character, or one that does not keep the printable ASCII characters and the line ends
    // an index is made of.
    static std::shared_ptr<const CodePage> load(const std::string& name, std::string& why);
    // The same from the tables built in, on any system: what a system without iconv loads.
    static std::shared_ptr<const CodePage> loadBuiltIn(const std::string& name, std::string& why);

    const Character& operator[](unsigned char byte) const { return m_table[byte]; }
    const std::string& name() const { return m_name; }

private:
    CodePage() = default;
    static std::shared_ptr<const CodePage> fromDecoder(platform::ByteDecoder* decoder,
                                                       const std::string& name, std::string& why);

    std::array<Character, 256> m_table{};
    std::string m_name;
};

} // namespace quillmere
