// test-labels: tsan
#include "quib_base/SsrcGenerator.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "test/watchdog.h"

namespace quib_base {
namespace {

using namespace std::chrono_literals;

// 16 threads draw 2000 values each from the process-wide generator. No value is returned before
// the end, so all 32000 must differ.
TEST(SsrcGeneratorTest, SixteenThreadsGetDistinctValidSsrcs) {
  webrtc::test::Watchdog watchdog(60s);
  constexpr int kThreads = 16;
  constexpr int kPerThread = 2000;
  SsrcGenerator* generator = SsrcGenerator::GetSsrcGenerator();
  ASSERT_EQ(generator, SsrcGenerator::GetSsrcGenerator());
  std::vector<std::vector<uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const uint32_t ssrc = generator->CreateSsrc();
        generator->RegisterSsrc(ssrc);  // as a sender does: changes nothing
        // Needs no lock: `drawn` has its full size before the threads start, and each writes only
        // its own list.
        drawn[t].push_back(ssrc);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<uint32_t> all;
  for (const auto& list : drawn) {
    for (uint32_t ssrc : list) {
      EXPECT_NE(ssrc, 0u);
      EXPECT_NE(ssrc, 0xFFFFFFFFu);
      EXPECT_TRUE(all.insert(ssrc).second) << "duplicate " << ssrc;
    }
  }
  // The shared generator outlives this test, so its values are given back.
  for (uint32_t ssrc : all) generator->ReturnSsrc(ssrc);
}

TEST(SsrcGeneratorTest, ReturnOfAnUnknownValueChangesNothing) {
  SsrcGenerator generator;
  const uint32_t a = generator.CreateSsrc();
  // For a = 0xFFFFFFFE the next value would be the invalid 0xFFFFFFFF, so 1 is taken instead.
  generator.ReturnSsrc(a + 1 == 0xFFFFFFFFu ? 1 : a + 1);  // (almost surely) never drawn
  generator.ReturnSsrc(a);
  generator.ReturnSsrc(a);  // twice: nothing
  generator.RegisterSsrc(a);
  // `a` was registered again after the returns, so it counts as in use.
  for (int i = 0; i < 1000; ++i) EXPECT_NE(generator.CreateSsrc(), a);
}

}  // namespace
}  // namespace quib_base
