/*
 * Converts single bytes to UTF-8 from tables in memory. builtIn() looks a name up in three lists
 * in turn, and the list that holds it fixes the kind of the TableDecoder it returns. decode()
 * branches on that kind for each byte and keeps nothing from one call to the next, so bytes can be
 * given in any order.
 */
#include "platform/ByteDecoder.h"
#include "platform/CodePageTables.h"

#include <cerrno>

namespace quillmere::platform {

namespace {

// iconv drops from a name every character but letters, digits and "_-.,:/" (so "latin1()" is
// latin1), and compares the rest without regard to case.
bool keptInName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ',' || c == ':' || c == '/';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Walks `name` and steps through `known` only on kept characters. `known` itself is not filtered,
// so a listed name holding a dropped character could never match.
bool sameName(const char* known, const std::string& name) {
    std::size_t k = 0;
    for (const char c : name) {
        if (!keptInName(c))
            continue;
        if (known[k] == '\0' || upper(known[k]) != upper(c))
            return false;
        ++k;
    }
    // The known name must be used up too: "latin" stops before the 1 of "latin1" and is refused.
    return known[k] == '\0';
}

bool listed(const char* const* names, const std::string& name) {
    for (; *names; ++names)
        if (sameName(*names, name))
            return true;
    return false;
}

// Appends at `size`, which the caller sets to 0 first. 0xE9 becomes C3 A9 and 0x20AC becomes E2 82
// AC. Three bytes are enough, since table entries are 16 bits wide.
void encode(unsigned code, char (&out)[16], std::size_t& size) {
    if (code < 0x80) {
        out[size++] = static_cast<char>(code);
    } else if (code < 0x800) {
        out[size++] = static_cast<char>(0xC0 | (code >> 6));
        out[size++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out[size++] = static_cast<char>(0xE0 | (code >> 12));
        out[size++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[size++] = static_cast<char>(0x80 | (code & 0x3F));
    }
}

class TableDecoder final : public ByteDecoder {
public:
    enum class Kind { table, multiByte, movesAscii };

    TableDecoder(Kind kind, const std::uint16_t* upperHalf, const std::uint16_t* lowerHalf)
        : m_kind(kind), m_upperHalf(upperHalf), m_lowerHalf(lowerHalf) {}

    int decode(unsigned char byte, char (&out)[16], std::size_t& size) override {
        // Reset before any return, so that an error leaves a size of 0.
        size = 0;
        switch (m_kind) {
        case Kind::table: {
            const unsigned code = byte >= 0x80  ? m_upperHalf[byte - 0x80]
                                  : m_lowerHalf ? m_lowerHalf[byte]
                                                : byte;
            // Tested before encode(), which would otherwise write the marker as a character.
            if (code == kUndefined)
                return EILSEQ;
            encode(code, out, size);
            return 0;
        }
        case Kind::multiByte:
            // Only ASCII stands alone there.
            if (byte >= 0x80)
                return EINVAL;
            encode(byte, out, size);
            return 0;
        case Kind::movesAscii:
            // Its characters are not built in: each byte is one, but none is the ASCII character
            // of its number, which is what refuses the code page.
            encode(0xFFFD, out, size);
            return 0;
        }
        return EINVAL;
    }

private:
    Kind m_kind;
    // Borrowed, never freed here: the tables must outlive the decoder. Null for the two kinds that
    // do not read them.
    const std::uint16_t* m_upperHalf;
    const std::uint16_t* m_lowerHalf;
};

} // namespace

std::unique_ptr<ByteDecoder> ByteDecoder::builtIn(const std::string& name) {
    for (const BuiltInCodePage* page = kBuiltInCodePages; page->names; ++page)
        if (listed(page->names, name))
            return std::make_unique<TableDecoder>(TableDecoder::Kind::table, page->upperHalf,
                                                  page->lowerHalf);
    if (listed(kMultiByteCodePages, name))
        return std::make_unique<TableDecoder>(TableDecoder::Kind::multiByte, nullptr, nullptr);
    if (listed(kAsciiMovingCodePages, name))
        return std::make_unique<TableDecoder>(TableDecoder::Kind::movesAscii, nullptr, nullptr);
    return nullptr;
}

} // namespace quillmere::platform
