// One code page's bytes, each converted to UTF-8 on its own: by the system's iconv where there is
// one, by tables built into the program where there is none.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace quillmere::platform {

class ByteDecoder {
public:
    // The system's converter from the code page `name`, or nothing when it does not know it.
    static std::unique_ptr<ByteDecoder> open(const std::string& name);
    // The tables built into the program, which every system has; nothing for a name they lack.
    static std::unique_ptr<ByteDecoder> builtIn(const std::string& name);

    virtual ~ByteDecoder() = default;

    // 0 with the byte's UTF-8 in `out`; otherwise an error number, with what was written: EILSEQ
    // with nothing written for a byte that the code page leaves undefined, another number for a
    // byte that is not a character on its own.
    virtual int decode(unsigned char byte, char (&out)[16], std::size_t& size) = 0;
};

} // namespace quillmere::platform
