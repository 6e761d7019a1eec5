#include "text/CodePage.h"

#include "platform/ByteDecoder.h"

#include <algorithm>
#include <cerrno>
#include <quillmere/Conversion.h>
#include <string_view>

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

// Windows names its code pages by number (1252, 28591, 65001...), and its users do too; iconv
// knows only a few DOS ones that way. Each number stands for the code page that iconv and the
// tables built in know by the name beside it, so that it is the same code page on every system,
// or refused there for the same reason. Numbers that Windows gives to no code page, or to one that
// neither knows, stay unknown.
struct NumberedCodePage {
    std::string_view number;
    const char* name;
};

constexpr NumberedCodePage kWindowsNumbers[] = {
    // The OEM (DOS) code pages.
    {"437", "CP437"},
    {"737", "CP737"},
    {"775", "CP775"},
    {"850", "CP850"},
    {"852", "CP852"},
    {"855", "CP855"},
    {"857", "CP857"},
    {"858", "CP858"},
    {"860", "CP860"},
    {"861", "CP861"},
    {"862", "CP862"},
    {"863", "CP863"},
    {"864", "CP864"},
    {"865", "CP865"},
    {"866", "CP866"},
    {"869", "CP869"},
    // The ANSI code pages.
    {"874", "WINDOWS-874"},
    {"1250", "WINDOWS-1250"},
    {"1251", "WINDOWS-1251"},
    {"1252", "WINDOWS-1252"},
    {"1253", "WINDOWS-1253"},
    {"1254", "WINDOWS-1254"},
    {"1255", "WINDOWS-1255"},
    {"1256", "WINDOWS-1256"},
    {"1257", "WINDOWS-1257"},
    {"1258", "WINDOWS-1258"},
    // Macintosh, ASCII, KOI8 and ISO 8859 by Windows' numbers for them.
    {"10000", "MACINTOSH"},
    {"10007", "CP10007"},
    {"10029", "MAC-CENTRALEUROPE"},
    {"10079", "MAC-IS"},
    {"20127", "ANSI_X3.4-1968"},
    {"20866", "KOI8-R"},
    {"21866", "KOI8-U"},
    {"28591", "ISO-8859-1"},
    {"28592", "ISO-8859-2"},
    {"28593", "ISO-8859-3"},
    {"28594", "ISO-8859-4"},
    {"28595", "ISO-8859-5"},
    {"28596", "ISO-8859-6"},
    {"28597", "ISO-8859-7"},
    {"28598", "ISO-8859-8"},
    {"28599", "ISO-8859-9"},
    {"28603", "ISO-8859-13"},
    {"28605", "ISO-8859-15"},
    {"38598", "ISO-8859-8"},
    // Refused, but for their real reason rather than as unknown: EBCDIC, and more than one byte
    // per character.
    {"037", "IBM037"},
    {"37", "IBM037"},
    {"932", "CP932"},
    {"936", "CP936"},
    {"949", "CP949"},
    {"950", "CP950"},
    {"1200", "UTF-16LE"},
    {"1201", "UTF-16BE"},
    {"12000", "UTF-32LE"},
    {"12001", "UTF-32BE"},
    {"20932", "EUC-JP"},
    {"50220", "ISO-2022-JP"},
    {"51932", "EUC-JP"},
    {"51949", "EUC-KR"},
    {"54936", "GB18030"},
    {"65000", "UTF-7"},
    {"65001", "UTF-8"},
};

// The name the system and the tables know the code page `name` by: its own, or the one a Windows
// number stands for.
std::string knownName(const std::string& name) {
    for (const NumberedCodePage& page : kWindowsNumbers)
        if (page.number == name)
            return page.name;
    return name;
}

// UTF-8 by any name a user is likely to give it: someone who names it has an input that needs no
// translation at all, and is better told so than only that it is refused.
bool isUtf8(const std::string& name) {
    std::string upper;
    for (const char c : name)
        if (c != '-' && c != '_')
            upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return upper == "UTF8" || upper == "65001";
}

} // namespace

std::shared_ptr<const CodePage> CodePage::load(const std::string& name, std::string& why) {
    return fromDecoder(platform::ByteDecoder::open(knownName(name)).get(), name, why);
}

std::shared_ptr<const CodePage> CodePage::loadBuiltIn(const std::string& name, std::string& why) {
    return fromDecoder(platform::ByteDecoder::builtIn(knownName(name)).get(), name, why);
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
        } else if (isUtf8(name)) {
            why = "'" + name +
                  "' is UTF-8, not a code page of one byte per character: an input already in "
                  "UTF-8 needs no --utf8";
            return nullptr;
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
