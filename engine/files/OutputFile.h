// An output written front to back, its lines and records assembled straight into one buffer. The
// usual line or record is written inline, so that a conversion's loop over its entries makes no
// call per record.
#pragma once

#include "files/WriteBuffer.h"
#include "text/ByteWords.h"
#include "text/Utf8Translation.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere {

class CodePage;

namespace records {

// The most that `fields` can take quoted: every byte a quote, written twice, then the quotes
// around the field and the comma after it.
inline std::size_t quotedSize(std::initializer_list<std::string_view> fields) {
    std::size_t size = 0;
    for (std::string_view field : fields)
        size += 2 * field.size() + 3;
    return size;
}

// Where a part of a field stands in it: the opening quote goes before its first part, the
// closing one after its last. A field too large for the buffer is quoted a part at a time.
enum Ends : unsigned { kInside = 0, kOpens = 1, kCloses = 2, kWhole = kOpens | kCloses };

// The field between double quotes, a quote inside it written twice so that CSV readers read the
// field back whole. A quote is doubled where it stands, so a field quoted in parts gives the
// bytes it gives quoted whole: the records of every size are quoted here alone.
[[gnu::always_inline]] inline char* appendQuoted(char* to, std::string_view field,
                                                 Ends ends = kWhole) {
    if (ends & kOpens)
        *to++ = '"';
    for (;;) {
        const std::size_t copied = words::copyUntil(to, field.data(), field.size(), '"');
        to += copied;
        if (copied == field.size())
            break;
        *to++ = '"';
        *to++ = '"';
        field.remove_prefix(copied + 1);
    }
    if (ends & kCloses)
        *to++ = '"';
    return to;
}

// appendQuoted for a field of at most words::kShortField bytes with that many readable from its
// start (see copyShortUntil), which takes the field's bytes in one fixed set of moves; up to
// kShortField + 1 bytes may be written at `to`. A field with a quote goes on as appendQuoted from
// the quote.
[[gnu::always_inline]] inline char* appendShortQuoted(char* to, std::string_view field,
                                                      Ends ends = kWhole) {
    if (ends & kOpens)
        *to++ = '"';
    const std::size_t copied = words::copyShortUntil(to, field.data(), field.size(), '"');
    if (copied < field.size()) [[unlikely]]
        return appendQuoted(to + copied, field.substr(copied), static_cast<Ends>(ends & kCloses));
    to += copied;
    if (ends & kCloses)
        *to++ = '"';
    return to;
}

[[gnu::always_inline]] inline char* append(char* to, std::string_view bytes) {
    return words::copyBytes(to, bytes.data(), bytes.size());
}

// Fields quoted, each followed by its comma: the start of many records that begin alike, made once
// and written as it stands.
inline std::string quotedLead(std::initializer_list<std::string_view> fields) {
    std::string lead(quotedSize(fields), '\0');
    char* to = lead.data();
    for (std::string_view field : fields) {
        to = appendQuoted(to, field);
        *to++ = ',';
    }
    lead.resize(static_cast<std::size_t>(to - lead.data()));
    return lead;
}

inline char* endLine(char* to) {
    *to++ = '\r';
    *to++ = '\n';
    return to;
}

} // namespace records

// Lines and records assembled straight into a WriteBuffer, and translated there to UTF-8 when
// asked.
class OutputFile : public WriteBuffer {
public:
    // Writes to `fd`, which it closes. With `utf8`, every byte goes out as its character of that
    // code page in UTF-8. kNoFile stands for a descriptor that was closed before the program
    // started: every write to it fails as a write to a closed descriptor does.
    static constexpr int kNoFile = -1;
    OutputFile(int fd, std::size_t bufferSize, std::shared_ptr<const CodePage> utf8);

    // The pieces one after the other, then carriage return and line feed. Forced inline, as is
    // writeRecord: a record of a few short fields costs less than the call would.
    [[gnu::always_inline]] int writeLine(std::initializer_list<std::string_view> pieces) {
        std::size_t size = 2;
        for (std::string_view piece : pieces)
            size += piece.size();
        char* to = room(size);
        if (!to) [[unlikely]]
            return writeLinePiecewise(pieces);
#pragma GCC unroll 8
        for (std::string_view piece : pieces)
            to = records::append(to, piece);
        return commit(records::endLine(to));
    }

    // `lead` as it stands (fields already quoted, with their commas), then each field in double
    // quotes, separated by commas, then carriage return and line feed.
    [[gnu::always_inline]] int writeRecord(std::string_view lead,
                                           std::initializer_list<std::string_view> fields) {
        char* to = room(lead.size() + records::quotedSize(fields) + 2);
        if (!to) [[unlikely]]
            return writeRecordPiecewise(lead, fields);
        to = records::append(to, lead);
        bool first = true;
#pragma GCC unroll 8
        for (std::string_view field : fields) {
            if (!first)
                *to++ = ',';
            first = false;
            to = records::appendQuoted(to, field);
        }
        return commit(records::endLine(to));
    }

    // Whether what is written goes out translated to UTF-8.
    bool translates() const {
        return m_utf8 != nullptr;
    }

    // A line or record that `assemble(to)` writes at `to` and whose end it returns, line end
    // included, in room for `most` bytes: the bytes between that end and `most` it may write over.
    // When `most` would not fit even in an empty buffer, `piecewise()` writes it instead. With
    // `ascii` the caller has found every byte it writes below 128: their own UTF-8, written as
    // they are, with no translation.
    template <typename Assemble, typename Piecewise>
    [[gnu::always_inline]] int writeAssembled(std::size_t most, bool ascii, Assemble&& assemble,
                                              Piecewise&& piecewise) {
        char* to = ascii ? roomAsIs(most) : room(most);
        if (!to) [[unlikely]]
            return piecewise();
        const char* end = assemble(to);
        return ascii ? advance(end) : commit(end);
    }

private:
    static constexpr std::size_t kSmallest = 64;

    // Room for `size` more bytes at the end of the buffer, to be filled and then committed; null
    // when they would not fit even in an empty buffer (in UTF-8, what they may become).
    char* room(std::size_t size) {
        if (!m_utf8) [[likely]]
            return roomAsIs(size);
        return roomToTranslate(size);
    }
    // Room for bytes that go out as they are, translated output or not.
    char* roomAsIs(std::size_t size) {
        return fits(size) ? usedEnd() : makeRoom(size);
    }
    // The room filled up to `end`, translated when the output is.
    int commit(const char* end) {
        if (m_utf8) [[unlikely]]
            end = translate(end);
        return advance(end);
    }
    // Bytes to translate are assembled behind room for what they become, and translated in place.
    // Inline, as the plain room is: a call per record would cost as much as translating it.
    char* roomToTranslate(std::size_t size) {
        const std::size_t most = utf8::mostTranslated(size);
        char* to = roomAsIs(most);
        if (!to) [[unlikely]]
            return nullptr;
        m_untranslated =
            static_cast<std::size_t>(to - bufferStart()) + utf8::placeToTranslateInPlace(size);
        return bufferStart() + m_untranslated;
    }
    // The bytes assembled since roomToTranslate, translated in place.
    char* translate(const char* end) {
        const char* from = bufferStart() + m_untranslated;
        return utf8::translate(usedEnd(), {from, static_cast<std::size_t>(end - from)}, *m_utf8);
    }

    // A line or record too large for the buffer (in UTF-8, for what it becomes) goes out a piece
    // at a time.
    int writeLinePiecewise(std::initializer_list<std::string_view> pieces);
    int writeRecordPiecewise(std::string_view lead, std::initializer_list<std::string_view> fields);
    void put(std::string_view piece);
    void putQuoted(std::string_view field);
    void putBytes(std::string_view piece);
    void putUtf8(std::string_view piece);

    std::shared_ptr<const CodePage> m_utf8;
    std::size_t m_untranslated = 0; // where the bytes to translate start
};

} // namespace quillmere
