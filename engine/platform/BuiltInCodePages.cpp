#include "platform/ByteDecoder.h"

namespace quillmere::platform {

// Without iconv the code pages are the ones built in, and the names accepted are theirs.
std::unique_ptr<ByteDecoder> ByteDecoder::open(const std::string& name) {
    return builtIn(name);
}

} // namespace quillmere::platform
