// Arbitrary bytes as the input file, read back through the line reader, into its buffer or
// through views of the file, with and without line-feed ends: the lines, their line ends and the
// end of input must account for every byte exactly, and a read past the end must fail without
// touching its destination. The same bytes also go through the fast byte tools and the UTF-8
// translation and their plain twins, which must agree.
#include "FuzzSupport.h"
#include "files/InputFile.h"
#include "text/ByteWords.h"
#include "text/CodePage.h"
#include "text/Utf8Translation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using quillmere::InputFile;
using quillmere::ReadResult;

// Where the next line starts once the line that begins at `from` has been read, line end and
// all: a carriage return ends it, and a line feed right after that carriage return goes too;
// with line-feed ends, a line feed alone also ends it.
std::size_t nextLineStart(const std::string& bytes, std::size_t from, std::size_t& lineEnd,
                          bool lineFeedEnds) {
    std::size_t cr = bytes.find_first_of(lineFeedEnds ? "\r\n" : "\r", from);
    if (cr == std::string::npos) {
        lineEnd = bytes.size();
        return bytes.size();
    }
    lineEnd = cr;
    std::size_t next = cr + 1;
    if (bytes[cr] == '\r' && next < bytes.size() && bytes[next] == '\n')
        ++next;
    return next;
}

// Reads every line from the reader's position `from` and checks each against the bytes; the
// line before must still hold its bytes once the next one has been read, as the writers use an
// entry line and its description together.
void checkLinesFrom(InputFile& input, const std::string& bytes, std::size_t from,
                    bool lineFeedEnds) {
    std::size_t position = from;
    std::size_t returned = 0;
    std::string_view line;
    std::string_view previous;
    std::size_t previousAt = 0;
    FUZZ_CHECK(input.atEnd() == (position == bytes.size()));
    while (position < bytes.size()) {
        FUZZ_CHECK(input.readLine(line) == ReadResult::Read);
        std::size_t lineEnd = 0;
        const std::size_t next = nextLineStart(bytes, position, lineEnd, lineFeedEnds);
        FUZZ_CHECK(line.size() == lineEnd - position);
        FUZZ_CHECK(bytes.compare(position, line.size(), line) == 0);
        FUZZ_CHECK(line.find('\r') == std::string_view::npos);
        FUZZ_CHECK(!lineFeedEnds || line.find('\n') == std::string_view::npos);
        if (position != from)
            FUZZ_CHECK(bytes.compare(previousAt, previous.size(), previous) == 0);
        previous = line;
        previousAt = position;
        returned += line.size();
        FUZZ_CHECK(returned <= bytes.size() - from);
        position = next;
        FUZZ_CHECK(input.atEnd() == (position == bytes.size()));
    }
    // Past the end: every kind of read fails, or gives nothing, and leaves its destination alone.
    const std::string kept = "kept";
    line = kept;
    FUZZ_CHECK(input.readLine(line) == ReadResult::End);
    FUZZ_CHECK(line.data() == kept.data() && line.size() == kept.size());
    std::string chars = "kept";
    FUZZ_CHECK(input.readChars(1, chars) == ReadResult::End);
    FUZZ_CHECK(chars == "kept");
    FUZZ_CHECK(input.readAtMost(1, chars) == ReadResult::Read);
    FUZZ_CHECK(chars.empty());
    FUZZ_CHECK(input.atEnd());
    FUZZ_CHECK(!input.failed());
}

// An exact count of characters, or nothing and no change of position.
std::size_t checkReadChars(InputFile& input, const std::string& bytes, std::size_t count) {
    std::string chars = "kept";
    const ReadResult result = input.readChars(count, chars);
    if (count <= bytes.size()) {
        FUZZ_CHECK(result == ReadResult::Read);
        FUZZ_CHECK(chars.size() == count);
        FUZZ_CHECK(bytes.compare(0, count, chars) == 0);
        return count;
    }
    FUZZ_CHECK(result == ReadResult::End);
    FUZZ_CHECK(chars == "kept");
    return 0;
}

// The probe of the conversion: up to `count` characters, all that remain when fewer do.
std::size_t checkReadAtMost(InputFile& input, const std::string& bytes, std::size_t count) {
    std::string chars = "kept";
    FUZZ_CHECK(input.readAtMost(count, chars) == ReadResult::Read);
    FUZZ_CHECK(chars == bytes.substr(0, count));
    return chars.size();
}

void checkFile(const std::string& bytes, std::size_t count, bool lineFeedEnds,
               std::size_t bufferSize, InputFile::Reading reading) {
    const std::string name = quillmere::fuzz::ScratchDir::file("input");
    quillmere::fuzz::writeFile(name, bytes);
    const int descriptors = quillmere::fuzz::openDescriptors();
    quillmere::Reason reason;
    std::unique_ptr<InputFile> input =
        InputFile::open(name, lineFeedEnds, bufferSize, reason, reading);
    FUZZ_CHECK(input != nullptr);
    FUZZ_CHECK(reason.kind == quillmere::Reason::Kind::None);

    checkLinesFrom(*input, bytes, 0, lineFeedEnds);

    // The probe of the conversion, then lines from where it stopped.
    FUZZ_CHECK(input->rewind() == ReadResult::Read);
    checkLinesFrom(*input, bytes, checkReadAtMost(*input, bytes, 85), lineFeedEnds);

    // An exact count, as a header of known size is read.
    FUZZ_CHECK(input->rewind() == ReadResult::Read);
    checkLinesFrom(*input, bytes, checkReadChars(*input, bytes, 85), lineFeedEnds);

    // Any other count, including one past the end.
    FUZZ_CHECK(input->rewind() == ReadResult::Read);
    checkLinesFrom(*input, bytes, checkReadChars(*input, bytes, count), lineFeedEnds);

    // The reader's descriptor goes with it.
    input.reset();
    FUZZ_CHECK(quillmere::fuzz::openDescriptors() == descriptors);
}

// The search and the copies, fast and plain, of `field` and of `wanted` in it. Both copies go into
// rooms of guards, which must hold the same bytes afterwards, except that the fast copyUntil may
// write anything past what it copies, up to the field's size.
void checkFindAndCopy(std::string_view field, char wanted) {
    namespace words = quillmere::words;
    namespace plain = quillmere::plain;
    const char* from = field.data();
    const std::size_t size = field.size();
    FUZZ_CHECK(words::findByte(from, from + size, wanted) ==
               plain::findByte(from, from + size, wanted));

    constexpr std::size_t kGuards = 16;
    const char guard = static_cast<char>(~wanted);
    std::string fast(kGuards + size + kGuards, guard);
    std::string slow = fast;
    FUZZ_CHECK(words::copyBytes(fast.data() + kGuards, from, size) == fast.data() + kGuards + size);
    plain::copyBytes(slow.data() + kGuards, from, size);
    FUZZ_CHECK(fast == slow);

    std::fill(fast.begin(), fast.end(), guard);
    std::fill(slow.begin(), slow.end(), guard);
    const std::size_t copied = words::copyUntil(fast.data() + kGuards, from, size, wanted);
    FUZZ_CHECK(copied == plain::copyUntil(slow.data() + kGuards, from, size, wanted));
    std::copy_n(fast.data() + kGuards + copied, size - copied, slow.data() + kGuards + copied);
    FUZZ_CHECK(fast == slow);
}

// The line-end search, the trims, the search and the copies, fast and plain, on the same bytes.
void checkByteTools(const std::string& bytes, bool lineFeedEnds) {
    namespace words = quillmere::words;
    namespace plain = quillmere::plain;
    namespace lineEnds = quillmere::lineEnds;
    alignas(64) static char stretch[lineEnds::kStretch + 64];
    static std::uint16_t fast[lineEnds::kStretch];
    static std::uint16_t slow[lineEnds::kStretch];
    const std::size_t size = std::min(bytes.size(), lineEnds::kStretch);
    std::copy_n(bytes.data(), size, stretch);
    // The rest of the last block is read too: whatever is there must not count.
    std::fill(stretch + size, stretch + sizeof stretch, '\r');
    const unsigned found = lineEnds::find(stretch, size, lineFeedEnds, fast);
    FUZZ_CHECK(found == plain::findLineEnds(stretch, size, lineFeedEnds, slow));
    FUZZ_CHECK(std::equal(fast, fast + found, slow));

    for (std::size_t from = 0; from < std::min<std::size_t>(bytes.size(), 16); ++from) {
        const std::string_view field = std::string_view(bytes).substr(from);
        const std::string_view left = words::trimLeft(field);
        const std::string_view right = words::trimRight(field);
        FUZZ_CHECK(left.data() == plain::trimLeft(field).data() &&
                   left.size() == plain::trimLeft(field).size());
        FUZZ_CHECK(right.data() == plain::trimRight(field).data() &&
                   right.size() == plain::trimRight(field).size());
        checkFindAndCopy(field, '"');
        checkFindAndCopy(field, bytes.back());
    }
}

// The translation to UTF-8, fast and plain, apart and in place as the writer does it.
void checkTranslation(const std::string& bytes) {
    static const std::shared_ptr<const quillmere::CodePage> page = [] {
        std::string why;
        return quillmere::CodePage::load("windows-1252", why);
    }();
    FUZZ_CHECK(page != nullptr);
    namespace utf8 = quillmere::utf8;
    const std::size_t size = bytes.size();
    const std::size_t roomSize = utf8::mostTranslated(size);
    std::string slow(roomSize, '\0');
    slow.resize(static_cast<std::size_t>(quillmere::plain::translate(slow.data(), bytes, *page) -
                                         slow.data()));
    std::string fast(roomSize, '\0');
    fast.resize(static_cast<std::size_t>(utf8::translate(fast.data(), bytes, *page) - fast.data()));
    FUZZ_CHECK(fast == slow);
    std::string room(roomSize, '\0');
    const std::size_t place = utf8::placeToTranslateInPlace(size);
    room.replace(place, size, bytes);
    const char* end = utf8::translate(room.data(), {room.data() + place, size}, *page);
    FUZZ_CHECK(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())) == slow);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t control = size >= 2 ? data[0] * 256u + data[1] : size;
    const bool lineFeedEnds = size > 0 && (data[0] & 2) != 0;
    // Read into the buffer and through views of the file, which must give the same lines.
    using Reading = InputFile::Reading;
    const Reading reading = size > 0 && (data[0] & 8) != 0 ? Reading::Mapped : Reading::Buffered;
    checkFile(bytes, control % (size + 2), lineFeedEnds, InputFile::kBufferSize, reading);
    checkByteTools(bytes, lineFeedEnds);
    checkTranslation(bytes);

    // The same bytes behind a filler that ends just short of the reader's buffer, so that line
    // ends, long lines and exact reads straddle a refill. The buffer is made small for this, and
    // a few bytes more behind them make the file outgrow it even when the input is short.
    if (size > 0 && (data[0] & 1) != 0) {
        constexpr std::size_t kSmallBuffer = 1024;
        const std::size_t filler = kSmallBuffer - (data[size - 1] % 64);
        std::string shifted(filler, 'x');
        shifted += bytes;
        shifted.append(64, 'y');
        checkFile(shifted, filler + control % (size + 2), lineFeedEnds, kSmallBuffer, reading);
    }

    // The bytes over and over, past the first stretch of 4 KiB that line ends are looked for in
    // at a time, in a buffer that holds more: the search goes on inside the buffer, not only
    // after a refill.
    if (size > 0 && (data[0] & 4) != 0) {
        std::string repeated;
        while (repeated.size() < 4600)
            repeated += bytes;
        checkFile(repeated, control % (repeated.size() + 2), lineFeedEnds, 5000, reading);
    }
    return 0;
}
