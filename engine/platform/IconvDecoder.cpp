#include "platform/ByteDecoder.h"

#include <cerrno>
#include <iconv.h>

namespace quillmere::platform {

namespace {

class IconvDecoder final : public ByteDecoder {
public:
    explicit IconvDecoder(iconv_t cd) : m_cd(cd) {}
    ~IconvDecoder() override { ::iconv_close(m_cd); }
    IconvDecoder(const IconvDecoder&) = delete;
    IconvDecoder& operator=(const IconvDecoder&) = delete;

    int decode(unsigned char byte, char (&out)[16], std::size_t& size) override {
        char in = static_cast<char>(byte);
        char* inPtr = &in;
        std::size_t inLeft = 1;
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        const std::size_t result = ::iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        // Each byte from the initial state. Some code pages (windows-1255, windows-1258) hold a
        // letter back in case an accent follows: alone, the byte is that letter, written out here.
        ::iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
        size = sizeof out - outLeft;
        return result == static_cast<std::size_t>(-1) ? error : 0;
    }

private:
    iconv_t m_cd;
};

} // namespace

std::unique_ptr<ByteDecoder> ByteDecoder::open(const std::string& name) {
    const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return std::make_unique<IconvDecoder>(cd);
}

} // namespace quillmere::platform
