#include "text/CodePage.h"

#include "platform/ByteDecoder.h"

#include <algorithm>
#include <cerrno>
#include <quillmere/Conversion.h>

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

// The characters an index is made of, which the conversion reads and writes as ASCII.
bool mustStayAscii(unsigned char byte) {
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n' || byte == '\r';
}

} // namespace

std::shared_ptr<const CodePage> CodePage::load(const std::string& name, std::string& why) {
    return fromDecoder(platform::ByteDecoder::open(name).get(), name, why);
}

std::shared_ptr<const CodePage> CodePage::loadBuiltIn(const std::string& name, std::string& why) {
    return fromDecoder(platform::ByteDecoder::builtIn(name).get(), name, why);
}

std::shared_ptr<const CodePage> CodePage::fromDecoder(platform::ByteDecoder* decoder,
                                                      const std::string& name, std::string& why) {
    if (!decoder) {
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
        const int error = decoder->decode(byte, out, size);
        if (error == 0 && size > 0 && size < sizeof c.bytes && isOneCharacter(out, size)) {
            c.size = static_cast<unsigned char>(size);
            std::copy(out, out + size, c.bytes);
        } else if (error == EILSEQ && size == 0) {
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

std::shared_ptr<const CodePage> loadCodePage(const std::string& name, std::string& why) {
    return CodePage::load(name, why);
}

} // namespace quillmere
