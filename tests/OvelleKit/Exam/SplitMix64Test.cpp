/*
 * Checks the random generator against fixed outputs, and checks how many outputs each operation
 * consumes. The state grows by gamma per output, so comparing it with seed + count * gamma reveals
 * an extra or missing draw even when the returned values look right. That matters because the same
 * seed has to give the same sequence.
 */
#include "Exam/SplitMix64.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitMix64, MatchesThePublishedGenerator)
{
    SplitMix64 random(0);
    EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(random.next(), 0x06C45D188009454FULL);
}

TEST(SplitMix64, CopiesContinueIndependently)
{
    SplitMix64 a(42);
    a.next();
    SplitMix64 b = a;
    EXPECT_EQ(a.next(), b.next());
    a.next();
    // a has drawn once more than b by now, so the states differ if the copy is independent.
    EXPECT_NE(a.state, b.state);
}

// Reference values from an independent implementation of multiply-and-reject. With
// n = 2^63 + 1 about half of all draws are rejected, so the six draws below consume
// fifteen outputs: the rejection loop and its t = (−n) mod n are exercised.
TEST(SplitMix64, IntegerBelowRejectsBiasedDraws)
{
    SplitMix64 random(12345);
    const std::uint64_t n = (1ULL << 63) + 1;
    const std::uint64_t expected[] = {1889100008830663798ULL, 1102585717339666702ULL, 4425244153875356811ULL,
                                      1702875918339116738ULL, 7057181614276279346ULL, 8951156463191064200ULL};
    for (std::uint64_t value : expected)
        EXPECT_EQ(random.nextBelow(n), value);
    EXPECT_EQ(random.state, 12345ULL + 15 * SplitMix64::gamma);
}

TEST(SplitMix64, IntegerBelowSmallRange)
{
    SplitMix64 random(99);
    const std::uint64_t expected[] = {0, 0, 2, 0, 0, 0, 2, 2, 1, 1};
    for (std::uint64_t value : expected)
        EXPECT_EQ(random.nextBelow(3), value);
    // Ten results took ten outputs, so no draw was rejected here.
    EXPECT_EQ(random.state, 99ULL + 10 * SplitMix64::gamma);
}

TEST(SplitMix64, UniformIsTopBitsTimesTwoToMinus53)
{
    SplitMix64 a(7);
    SplitMix64 b(7);
    const double u = a.nextUniform();
    // Dropping 11 of 64 bits leaves 53, and 9007199254740992 is 2^53, so the quotient is exact in
    // a double and stays below 1.
    EXPECT_EQ(u, static_cast<double>(b.next() >> 11) / 9007199254740992.0);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
}

TEST(SplitMix64, ShuffleDrawsNothingForShortLists)
{
    // With zero or one element there is nothing to swap, so the state must stay at the seed.
    for (std::size_t length : {0u, 1u}) {
        SplitMix64 random(5);
        std::vector<int> list(length, 3);
        random.shuffle(list);
        EXPECT_EQ(random.state, 5ULL) << "length " << length;
    }
    SplitMix64 random(5);
    std::vector<int> list{0, 1, 2, 3};
    random.shuffle(list);
    EXPECT_EQ(random.state, 5ULL + 3 * SplitMix64::gamma) << "three draws for four elements";
}

} // namespace
