#include "ByteWords.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>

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

} // namespace
} // namespace quillmere
