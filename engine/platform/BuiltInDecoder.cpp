#include "platform/ByteDecoder.h"
#include "platform/CodePageTables.h"

#include <cerrno>

namespace quillmere::platform {

namespace {

// iconv's names are compared without regard to case.
bool sameName(const char* known, const std::string& name) {
    std::size_t i = 0;
    for (; known[i] != '\0'; ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        if (i >= name.size() || upper(known[i]) != upper(name[i]))
            return false;
    }
    return i == name.size();
}

bool listed(const char* const* names, const std::string& name) {
    for (; *names; ++names)
        if (sameName(*names, name))
            return true;
    return false;
}

class TableDecoder final : public ByteDecoder {
public:
    explicit TableDecoder(const std::uint16_t* codePoints) : m_codePoints(codePoints) {}

    int decode(unsigned char byte, char (&out)[16], std::size_t& size) override {
        const unsigned code = m_codePoints ? m_codePoints[byte] : byte < 0x80 ? byte : kUndefined;
        size = 0;
        if (code == kUndefined)
            return m_codePoints ? EILSEQ : EINVAL;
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
        return 0;
    }

private:
    // Null for a code page of several bytes per character: only ASCII stands alone there.
    const std::uint16_t* m_codePoints;
};

} // namespace

std::unique_ptr<ByteDecoder> ByteDecoder::builtIn(const std::string& name) {
    for (const BuiltInCodePage* page = kBuiltInCodePages; page->names; ++page)
        if (listed(page->names, name))
            return std::make_unique<TableDecoder>(page->codePoints);
    if (listed(kMultiByteCodePages, name))
        return std::make_unique<TableDecoder>(nullptr);
    return nullptr;
}

} // namespace quillmere::platform
