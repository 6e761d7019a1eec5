#include "CodePage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace quillmere {

namespace {

// The UTF-8 of a code point below U+0800.
CodePage::Character encode(unsigned code) {
    if (code < 0x80)
        return {1, {static_cast<char>(code)}};
    return {2, {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))}};
}

bool isOneCharacter(const char* bytes, std::size_t size) {
    std::size_t starts = 0;
    for (std::size_t i = 0; i < size; ++i)
        starts += (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80;
    return starts == 1;
}

class Converter {
public:
    explicit Converter(const std::string& from) : m_cd(::iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (ok())
            ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts one byte on its own; -1 with errno set when iconv refuses it.
    int convert(unsigned char byte, char (&out)[16], std::size_t& size) {
        char in = static_cast<char>(byte);
        char* inPtr = &in;
        std::size_t inLeft = 1;
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        const std::size_t result = ::iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // each byte from the initial state
        size = sizeof out - outLeft;
        errno = error;
        return result == static_cast<std::size_t>(-1) ? -1 : 0;
    }

private:
    iconv_t m_cd;
};

// The characters an index is made of, which the conversion reads and writes as ASCII.
bool mustStayAscii(unsigned char byte) {
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n' || byte == '\r';
}

} // namespace

std::shared_ptr<const CodePage> CodePage::load(const std::string& name, std::string& why) {
    Converter converter(name);
    if (!converter.ok()) {
        why = "unknown code page '" + name + "'";
        return nullptr;
    }
    std::shared_ptr<CodePage> page(new CodePage);
    page->m_name = name;
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        char out[16];
        std::size_t size = 0;
        Character& c = page->m_table[b];
        const int result = converter.convert(byte, out, size);
        if (result == 0 && size > 0 && size < sizeof c.bytes && isOneCharacter(out, size)) {
            c.size = static_cast<unsigned char>(size);
            std::copy(out, out + size, c.bytes);
        } else if (result != 0 && errno == EILSEQ && size == 0) {
            // A byte the code page leaves undefined is kept as the control character of the
            // same number, as web browsers do, so that no byte is ever lost.
            c = encode(b);
        } else {
            why = "'" + name + "' is not a code page of one byte per character";
            return nullptr;
        }
        if (mustStayAscii(byte) && (c.size != 1 || c.bytes[0] != static_cast<char>(byte))) {
            why = "'" + name + "' does not keep the ASCII characters of an index";
            return nullptr;
        }
    }
    return page;
}

} // namespace quillmere
