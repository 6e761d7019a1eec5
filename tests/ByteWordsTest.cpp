#include "text/ByteWords.h"

#include "text/CodePage.h"
#include "text/Utf8Translation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillmere {
namespace {

// The processor's comparison of a block is the one this machine's build runs; the portable one
// is what other machines run. Both must give every match, in memory order, whatever the bytes.
TEST(ByteBlocks, EveryMatchOfABlockIsFoundInMemoryOrder) {
    std::mt19937 random(13);
    alignas(64) std::array<char, blocks::kSize> block{};
    for (int round = 0; round < 2000; ++round) {
        // Mostly a few bytes of interest among others, sometimes a block full of them.
        const unsigned density = round % 10 == 0 ? 2 : 16;
        std::uint64_t expectedCr = 0;
        std::uint64_t expectedEither = 0;
        for (std::size_t i = 0; i < block.size(); ++i) {
            const unsigned pick = random() % density;
            block[i] = pick == 0 ? '\r' : pick == 1 ? '\n' : static_cast<char>(random());
            expectedCr |= std::uint64_t{block[i] == '\r'} << i;
            expectedEither |= std::uint64_t{block[i] == '\r' || block[i] == '\n'} << i;
        }
        ASSERT_EQ(blocks::matches(block.data(), '\r'), expectedCr);
        ASSERT_EQ(blocks::matches(block.data(), '\r', '\n'), expectedEither);
        ASSERT_EQ(blocks::portableMatches(block.data(), '\r', '\r'), expectedCr);
        ASSERT_EQ(blocks::portableMatches(block.data(), '\r', '\n'), expectedEither);
    }
}

// Bytes that differ from a space in one bit, or in the top bit only, and bytes far from it: the
// word-wide comparison must tell every one of them from a space, without a carry from one byte
// into the next.
constexpr std::string_view kNotSpaces{"x\0\x21\x1f\x30\x60\xa0\x7f\x80\xff\t\x22\x24\x28", 14};

// Where the bytes around a field are not the field's: spaces, which a read beyond it would trim
// along; zeros; or ordinary letters.
enum class Around { Spaces, Zeros, Letters };

// The fast trims give the very view the plain ones give, with the field at every alignment.
void expectTrimsAgree(std::string_view field, Around around) {
    if (::testing::Test::HasFailure())
        return; // one field that tells the fault is enough; thousands more would bury it
    const char filler = around == Around::Spaces ? ' ' : around == Around::Zeros ? '\0' : 'z';
    for (std::size_t offset = 0; offset < 8; ++offset) {
        std::string room(offset + field.size() + 16, filler);
        room.replace(offset, field.size(), field);
        const std::string_view s(room.data() + offset, field.size());
        const auto same = [&](std::string_view fast, std::string_view plain, const char* tool) {
            EXPECT_TRUE(fast.data() == plain.data() && fast.size() == plain.size())
                << tool << " of '" << field << "' at offset " << offset << ": " << fast.size()
                << " bytes from " << fast.data() - s.data() << " where " << plain.size() << " from "
                << plain.data() - s.data();
        };
        same(words::trimLeft(s), plain::trimLeft(s), "trimLeft");
        same(words::trimRight(s), plain::trimRight(s), "trimRight");
        same(words::trim(s), plain::trimRight(plain::trimLeft(s)), "trim");
    }
}

class Trims : public ::testing::TestWithParam<Around> {};

// Every field of up to 40 bytes with its spaces wherever they can stand: the fast trims take
// eight bytes at a time and cover shorter fields with overlapping loads, so every length around
// those sizes, every run of spaces at either end and every lone byte among spaces count.
TEST_P(Trims, FastTrimsGiveWhatThePlainOnesGive) {
    const Around around = GetParam();
    // Every pattern of spaces and other bytes, where there are few enough.
    for (std::size_t length = 0; length <= 12; ++length) {
        for (std::uint32_t spaces = 0; spaces < (1u << length); ++spaces) {
            std::string field(length, ' ');
            for (std::size_t i = 0; i < length; ++i)
                if (!(spaces >> i & 1))
                    field[i] = kNotSpaces[(i + spaces) % kNotSpaces.size()];
            expectTrimsAgree(field, around);
        }
    }
    for (std::size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        // Spaces before `first` and from `last` on, other bytes between with a space here and
        // there.
        for (std::size_t first = 0; first <= length; ++first) {
            for (std::size_t last = first; last <= length; ++last) {
                std::string field(length, ' ');
                for (std::size_t i = first; i < last; ++i)
                    field[i] = i % 7 == 3 && i != first && i + 1 != last
                                   ? ' '
                                   : kNotSpaces[(i + first) % kNotSpaces.size()];
                expectTrimsAgree(field, around);
            }
        }
        // One other byte among spaces, and one space among other bytes, at every position.
        for (std::size_t at = 0; at < length; ++at) {
            for (char c : kNotSpaces) {
                std::string lone(length, ' ');
                lone[at] = c;
                expectTrimsAgree(lone, around);
                std::string gap(length, c);
                gap[at] = ' ';
                expectTrimsAgree(gap, around);
            }
        }
    }
}

std::string aroundName(const ::testing::TestParamInfo<Around>& info) {
    const char* const names[] = {"SpacesAround", "ZerosAround", "LettersAround"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(ByteWords, Trims,
                         ::testing::Values(Around::Spaces, Around::Zeros, Around::Letters),
                         aroundName);

// Bytes that differ from `wanted` in one bit, in the top bit only, or in all but one: a
// comparison of many bytes at once must tell every one of them from it, with no carry from one
// byte into the next.
std::string lookAlikes(char wanted) {
    std::string bytes;
    for (unsigned bits : {0x01u, 0x02u, 0x10u, 0x40u, 0x80u, 0x7fu, 0xfeu, 0xffu})
        bytes += static_cast<char>(static_cast<unsigned char>(wanted) ^ bits);
    return bytes;
}

// A little longer than the longest field that copyShortUntil takes.
constexpr std::size_t kLongestField = words::kShortField + 2;
constexpr std::size_t kSlack = 16;
using Room = std::array<char, kSlack + kLongestField + kSlack>;

// The search and the copies of `field`, fast and plain: the field at `fromOffset` among bytes
// that are all `wanted`, so that a read beyond it finds what the plain search never finds; the
// copies at `toOffset` in rooms of `guard`, so that a write where none may be made shows.
void expectFindAndCopyAgree(std::string_view field, char wanted, char guard, std::size_t fromOffset,
                            std::size_t toOffset) {
    if (::testing::Test::HasFailure())
        return; // one field that tells the fault is enough
    Room source;
    source.fill(wanted);
    std::copy(field.begin(), field.end(), source.begin() + static_cast<long>(fromOffset));
    const char* from = source.data() + fromOffset;
    const std::size_t size = field.size();
    const auto where = [&] {
        return ::testing::Message()
               << size << " bytes from offset " << fromOffset << " to offset " << toOffset
               << ", byte " << int{wanted} << " at " << field.find(wanted);
    };

    EXPECT_EQ(words::findByte(from, from + size, wanted),
              plain::findByte(from, from + size, wanted))
        << where();

    Room fast;
    Room slow;
    fast.fill(guard);
    slow.fill(guard);
    EXPECT_EQ(words::copyBytes(fast.data() + toOffset, from, size),
              plain::copyBytes(slow.data() + toOffset, from, size) - slow.data() + fast.data())
        << where();
    EXPECT_TRUE(fast == slow) << "copyBytes wrote other bytes than the plain copy, " << where();

    fast.fill(guard);
    slow.fill(guard);
    const std::size_t copied = words::copyUntil(fast.data() + toOffset, from, size, wanted);
    ASSERT_EQ(copied, plain::copyUntil(slow.data() + toOffset, from, size, wanted)) << where();
    // Past the bytes copied, up to `size`, the fast copy may leave anything; beyond, nothing.
    const auto mayWrite = fast.begin() + static_cast<long>(toOffset + copied);
    std::copy(mayWrite, mayWrite + static_cast<long>(size - copied),
              slow.begin() + static_cast<long>(toOffset + copied));
    EXPECT_TRUE(fast == slow) << "copyUntil wrote other bytes than the plain copy, " << where();

    const bool ascii = std::all_of(field.begin(), field.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 128; });
    EXPECT_EQ(words::isAscii({from, size}), ascii) << where();

    // The short tools read the room's bytes after the field, all of them `wanted`, and the copy
    // may write anything in its kShortField bytes past what it copies.
    if (size > words::kShortField)
        return;
    EXPECT_EQ(words::isShortAscii(from, size), ascii) << where();
    fast.fill(guard);
    slow.fill(guard);
    ASSERT_EQ(words::copyShortUntil(fast.data() + toOffset, from, size, wanted),
              plain::copyUntil(slow.data() + toOffset, from, size, wanted))
        << where();
    const auto mayWriteShort = fast.begin() + static_cast<long>(toOffset + copied);
    std::copy(mayWriteShort, mayWriteShort + static_cast<long>(words::kShortField - copied),
              slow.begin() + static_cast<long>(toOffset + copied));
    EXPECT_TRUE(fast == slow) << "copyShortUntil wrote outside its room, " << where();
}

// Fields of every length around the sizes where the fast tools change their way (4, 8, 16 and 32
// bytes, several blocks of sixteen, and the longest short field), from and to every alignment
// within sixteen bytes, with the byte looked for nowhere, at every position, and at every position
// with another after it.
TEST(FindAndCopy, FastToolsGiveWhatThePlainOnesGive) {
    for (char wanted : {'"', '\0', '\x80', '\xff'}) {
        const std::string alikes = lookAlikes(wanted);
        char guard = 'G';
        while (guard == wanted || alikes.find(guard) != std::string::npos)
            ++guard;
        for (std::size_t length = 0; length <= kLongestField; ++length) {
            std::vector<std::string> fields;
            const auto field = [&](std::size_t first, std::size_t second) {
                std::string bytes(length, ' ');
                for (std::size_t i = 0; i < length; ++i)
                    bytes[i] = i == first || i == second
                                   ? wanted
                                   : alikes[(i + first + second) % alikes.size()];
                fields.push_back(bytes);
            };
            field(length, length);
            for (std::size_t first = 0; first < length; ++first) {
                field(first, length);
                field(first, first + 1);
                field(first, length - 1);
            }
            for (const std::string& bytes : fields)
                for (std::size_t fromOffset = 0; fromOffset < kSlack; ++fromOffset)
                    for (std::size_t toOffset : {fromOffset, kSlack - 1 - fromOffset})
                        expectFindAndCopyAgree(bytes, wanted, guard, fromOffset, toOffset);
        }
    }
}

// The stretch as the reader's buffer gives it: on a 64-byte boundary and readable to the end of
// its last block, the bytes there not the stretch's.
struct alignas(blocks::kSize) Stretch {
    std::array<char, lineEnds::kStretch> bytes;
};

// The line ends the fast search finds are the plain search's, in order, and it writes nothing
// beyond the room it was given.
void expectLineEndsAgree(const Stretch& stretch, std::size_t size, bool lineFeedEnds) {
    constexpr std::uint16_t kGuard = 0xbeef;
    std::vector<std::uint16_t> fast(lineEnds::kStretch + 64, kGuard);
    std::vector<std::uint16_t> plain(lineEnds::kStretch);
    const unsigned fastCount =
        lineEnds::find(stretch.bytes.data(), size, lineFeedEnds, fast.data());
    const unsigned plainCount =
        plain::findLineEnds(stretch.bytes.data(), size, lineFeedEnds, plain.data());
    ASSERT_EQ(fastCount, plainCount) << size << " bytes, line-feed ends " << lineFeedEnds;
    ASSERT_TRUE(std::equal(plain.begin(), plain.begin() + plainCount, fast.begin()))
        << size << " bytes, line-feed ends " << lineFeedEnds;
    ASSERT_TRUE(std::all_of(fast.begin() + lineEnds::kStretch, fast.end(), [](std::uint16_t e) {
        return e == kGuard;
    })) << "written beyond the room for the ends";
}

// Line ends many or few, at the edges of blocks, with bytes that look like them in the low or
// high bits, and line ends past the stretch's size in its last block, which must not count.
TEST(LineEnds, FastSearchFindsWhatThePlainOneFinds) {
    std::mt19937 random(29);
    Stretch stretch;
    const std::size_t kSizes[] = {0,   1,   2,    63,   64,   65,   127,  128,
                                  129, 191, 1000, 4031, 4032, 4033, 4095, lineEnds::kStretch};
    for (int round = 0; round < 3000; ++round) {
        // Dense, sparse, or at block edges only; sometimes nothing but line ends.
        const unsigned kind = round % 4;
        const unsigned density = kind == 0 ? 2 : kind == 1 ? 300 : 7;
        for (std::size_t i = 0; i < stretch.bytes.size(); ++i) {
            const unsigned pick = random() % density;
            const bool edge = i % blocks::kSize == 0 || i % blocks::kSize == blocks::kSize - 1;
            char byte = static_cast<char>("\x8d\x8a\x0c\x0e\x0b\x2d\x2a"[random() % 7]);
            if (pick == 0 && (kind != 2 || edge))
                byte = random() % 2 ? '\r' : '\n';
            else if (pick == 1 && kind != 2)
                byte = static_cast<char>(random());
            stretch.bytes[i] = byte;
        }
        if (round % 50 == 49)
            stretch.bytes.fill(round % 100 == 49 ? '\r' : '\n');
        const std::size_t size = round % 2 == 0 ? kSizes[round / 2 % std::size(kSizes)]
                                                : random() % (lineEnds::kStretch + 1);
        for (bool lineFeedEnds : {false, true})
            expectLineEndsAgree(stretch, size, lineFeedEnds);
    }
}

// The byte strings a translation is tried on: every byte value, long runs of the bytes that grow
// most, ASCII runs of every length between them.
std::vector<std::string> translationSamples(const CodePage& page) {
    std::string widest;
    for (int c = 0x80; c < 256; ++c)
        if (page[static_cast<unsigned char>(c)].size == 3)
            widest += static_cast<char>(c);
    std::string everyByte;
    for (int c = 0; c < 256; ++c)
        everyByte += static_cast<char>(c);
    std::vector<std::string> samples{"", everyByte,
                                     std::string(everyByte.rbegin(), everyByte.rend())};
    std::mt19937 random(41);
    for (std::size_t size = 1; size <= 300; ++size) {
        std::string any(size, ' ');
        std::string high(size, ' ');
        std::string wide(size, ' ');
        std::string runs(size, 'a');
        for (std::size_t i = 0; i < size; ++i) {
            any[i] = static_cast<char>(random());
            high[i] = static_cast<char>(0x80 | random());
            wide[i] = widest.empty() ? high[i] : widest[random() % widest.size()];
        }
        // ASCII runs of lengths around a word with single 8-bit bytes between.
        for (std::size_t i = size % 17; i < size; i += 1 + random() % 20)
            runs[i] = widest.empty() ? '\xe9' : widest[i % widest.size()];
        samples.insert(samples.end(), {any, high, wide, runs});
    }
    for (std::size_t size : {4095, 4096, 65537}) {
        std::string wide(size, '\x80');
        std::string mixed(size, ' ');
        for (std::size_t i = 0; i < size; ++i) {
            if (!widest.empty())
                wide[i] = widest[random() % widest.size()];
            mixed[i] = static_cast<char>(random() % 3 == 0 ? random() : random() % 128);
        }
        samples.insert(samples.end(), {wide, mixed});
    }
    return samples;
}

class Translation : public ::testing::TestWithParam<const char*> {};

// The fast translation moves ASCII a run at a time and copies every character as four bytes; it
// must give the plain translation's bytes exactly, into a room of its own and in place.
TEST_P(Translation, FastTranslationGivesThePlainBytes) {
    std::string why;
    const auto page = CodePage::load(GetParam(), why);
    ASSERT_TRUE(page) << why;
    for (const std::string& bytes : translationSamples(*page)) {
        const std::size_t size = bytes.size();
        std::string plain(utf8::mostTranslated(size), '\0');
        plain.resize(
            static_cast<std::size_t>(plain::translate(plain.data(), bytes, *page) - plain.data()));
        ASSERT_LE(plain.size(), utf8::mostTranslated(size));

        std::string apart(utf8::mostTranslated(size), '\0');
        apart.resize(
            static_cast<std::size_t>(utf8::translate(apart.data(), bytes, *page) - apart.data()));
        ASSERT_EQ(apart, plain) << size << " bytes";

        // In place: the bytes assembled where the rule puts them in a room of the most they can
        // become, with guards behind the room that must stay as they are.
        constexpr char kGuard = '\x5a';
        const std::size_t roomSize = utf8::mostTranslated(size);
        std::string room(roomSize + 16, kGuard);
        const std::size_t place = utf8::placeToTranslateInPlace(size);
        ASSERT_LE(place + size, roomSize);
        room.replace(place, size, bytes);
        const char* end = utf8::translate(room.data(), {room.data() + place, size}, *page);
        ASSERT_EQ(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())), plain)
            << size << " bytes translated in place";
        ASSERT_EQ(room.substr(roomSize), std::string(16, kGuard)) << "written beyond the room";
    }
}

INSTANTIATE_TEST_SUITE_P(Utf8, Translation, ::testing::Values("windows-1252", "cp437"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
} // namespace quillmere
