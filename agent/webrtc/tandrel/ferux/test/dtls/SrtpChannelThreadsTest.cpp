// test-labels: tsan
// Channels made at the same moment on several workers share only the
// one-time library set-up (libsrtp2 and its OpenSSL back end); afterwards
// each works alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "SrtpChannel.h"
#include "SrtpTestPackets.h"

namespace {

TEST(SrtpChannelThreadsTest, ChannelsOnSeveralThreadsInitialiseOnceAndRoundTrip) {
  constexpr int kThreads = 4;
  constexpr int kPackets = 300;
  // A starting gate: each thread counts itself in and spins until the last has arrived, so that
  // the first setRtpParams calls overlap.
  std::atomic<int> waiting{kThreads};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads start; the rest may go by
    // reference, as all threads are joined before it leaves scope.
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      ferux::SrtpChannel sender, receiver;
      // Keys t and t + 10 give 0 to 3 and 10 to 13, so no two threads share one.
      if (!sender.setRtpParams(srtptest::keyText(t), srtptest::keyText(t + 10)) ||
          !receiver.setRtpParams(srtptest::keyText(t + 10), srtptest::keyText(t))) {
        failures.fetch_add(1);
        return;
      }
      for (int i = 0; i < kPackets; ++i) {
        const auto plain = srtptest::rtpPacket(static_cast<uint16_t>(i), 0x1000u + static_cast<uint32_t>(t), 1000);
        char buf[1500];
        std::memcpy(buf, plain.data(), plain.size());
        int len = static_cast<int>(plain.size());
        // The order counts: unprotectRtp works on the bytes and length that protectRtp left in
        // place.
        if (sender.protectRtp(buf, &len) != 0 || receiver.unprotectRtp(buf, &len) != 0 ||
            len != static_cast<int>(plain.size()) || std::memcmp(buf, plain.data(), plain.size()) != 0) {
          failures.fetch_add(1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
