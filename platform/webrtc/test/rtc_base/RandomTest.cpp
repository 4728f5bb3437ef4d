/*
 * Draws from generators with fixed seeds, so every run sees the same numbers and the coverage
 * checks cannot fail now and then by chance. One test compares whole sequences, the other checks
 * the bounds of inclusive ranges.
 */
#include "rtc_base/random.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(RandomTest, EqualSeedsGiveEqualSequences) {
  webrtc::Random a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const uint32_t va = a.Rand(0xFFFFFFFFu);
    EXPECT_EQ(va, b.Rand(0xFFFFFFFFu));
    // Once a difference is found, the short circuit stops c from drawing; a and b stay in step
    // regardless.
    differs = differs || va != c.Rand(0xFFFFFFFFu);
  }
  EXPECT_TRUE(differs);
  webrtc::Random zero(0);  // seed 0 still yields a working sequence
  EXPECT_NE(zero.Rand<uint32_t>(), zero.Rand<uint32_t>());
}

TEST(RandomTest, RangesAreInclusiveAndCovered) {
  struct Case {
    uint32_t low, high;
  } cases[] = {{0, 0}, {5, 5}, {1, 3}, {0, 1}, {0xFFFFFFFDu, 0xFFFFFFFEu}};
  webrtc::Random random(7);
  for (const auto& c : cases) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
      const uint32_t v = random.Rand(c.low, c.high);
      ASSERT_GE(v, c.low);
      ASSERT_LE(v, c.high);
      seen.insert(v);
    }
    // Both ends count: {1, 3} must yield 3 distinct values and {5, 5} just one. 1000 draws are
    // ample for ranges this small.
    EXPECT_EQ(seen.size(), c.high - c.low + 1) << c.low << ".." << c.high;
  }
  // The full SSRC range never yields its excluded ends.
  for (int i = 0; i < 100000; ++i) {
    const uint32_t v = random.Rand(1, 0xFFFFFFFEu);
    ASSERT_NE(v, 0u);
    ASSERT_NE(v, 0xFFFFFFFFu);
  }
}

}  // namespace
