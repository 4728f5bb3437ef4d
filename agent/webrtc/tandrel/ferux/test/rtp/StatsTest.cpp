// test-labels: tsan
// The statistics service: the tree as JSON text and the listener.
#include "Stats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ferux {
namespace {

class RecordingListener : public MediaStreamStatsListener {
 public:
  void notifyStats(const std::string& message) override { messages.push_back(message); }
  std::vector<std::string> messages;
};

TEST(StatsTest, SerialisesItsTree) {
  Stats stats;
  EXPECT_EQ(stats.getStats(), "{}");
  stats.getNode()["a"];
  EXPECT_EQ(stats.getStats(), R"({"a":{}})");
  stats.getNode()[uint64_t{1234}].insertStat("type", StringStat{"video"});
  stats.getNode()[uint64_t{1234}].insertStat("packetsLost", CumulativeStat{3});
  stats.getNode()[uint64_t{1234}]["packetsLost"]++;
  EXPECT_EQ(stats.getStats(), R"({"1234":{"packetsLost":4,"type":"video"},"a":{}})");
}

TEST(StatsTest, SendsToTheListenerWhileOneIsSet) {
  Stats stats;
  RecordingListener listener;
  stats.sendStats();  // nobody to tell
  stats.setStatsListener(&listener);
  stats.getNode().insertStat("bitrate", CumulativeStat{9});
  stats.sendStats();
  stats.setStatsListener(nullptr);
  stats.sendStats();
  EXPECT_EQ(listener.messages, std::vector<std::string>{R"({"bitrate":9})"});
}

// The script thread sets and clears the listener while the stream's side
// sends: the listener pointer is only touched under its mutex.
TEST(StatsTest, ListenerChangesWhileSending) {
  Stats stats;
  stats.getNode().insertStat("n", CumulativeStat{1});
  RecordingListener listener;
  std::atomic<bool> done{false};
  std::thread script([&] {
    for (int i = 0; i < 2000; ++i) stats.setStatsListener(i % 2 == 0 ? &listener : nullptr);
    stats.setStatsListener(nullptr);
    done = true;
  });
  while (!done) stats.sendStats();
  script.join();
  for (const auto& message : listener.messages) EXPECT_EQ(message, R"({"n":1})");
}

}  // namespace
}  // namespace ferux
