// The packet pool: records are what std::make_shared would make, their
// blocks come back for the next records, no more than the pool's limits are
// kept, and records made on one thread and dropped on another (the
// forwarding path's pattern) keep their bytes. The address sanitizer build
// has no pool: there only the records' contents are checked.
// test-labels: tsan
#include "PacketPool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace ferux {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

std::shared_ptr<DataPacket> numbered(int n) {
  char bytes[64];
  std::memset(bytes, n, sizeof(bytes));
  return makePacket(1, bytes, 1 + n % 63, AUDIO_PACKET, 1000 + n);
}

void expectNumbered(const DataPacket& packet, int n) {
  ASSERT_EQ(packet.length, 1 + n % 63);
  EXPECT_EQ(packet.comp, 1);
  EXPECT_EQ(packet.type, AUDIO_PACKET);
  EXPECT_EQ(packet.received_time_ms, static_cast<uint64_t>(1000 + n));
  EXPECT_EQ(packet.picture_id, -1);
  for (int i = 0; i < packet.length; ++i) ASSERT_EQ(packet.data[i], static_cast<char>(n)) << i;
}

// On a thread of its own, so that its cache starts empty.
template <typename F>
void onNewThread(F f) {
  std::thread thread(f);
  thread.join();
}

TEST(PacketPoolTest, BlocksOfDroppedRecordsServeTheNextRecords) {
  onNewThread([] {
    std::set<const DataPacket*> dropped;
    {
      std::vector<std::shared_ptr<DataPacket>> records;
      for (int n = 0; n < 3; ++n) {
        records.push_back(numbered(n));
        expectNumbered(*records.back(), n);
        dropped.insert(records.back().get());
      }
    }
    std::vector<std::shared_ptr<DataPacket>> again;
    for (int n = 10; n < 13; ++n) {
      again.push_back(numbered(n));
      expectNumbered(*again.back(), n);
      if (kPooled) {
        EXPECT_EQ(dropped.count(again.back().get()), 1u);
      }
    }
  });
}

// A thread keeps at most two batches; the shared list keeps its limit, and
// a thread that ends gives its cache to it.
TEST(PacketPoolTest, KeepsNoMoreThanItsLimits) {
  onNewThread([] {
    {
      std::vector<std::shared_ptr<DataPacket>> records;
      for (std::size_t n = 0; n < PacketPool::kMaxFree + 3 * PacketPool::kBatch; ++n) {
        records.push_back(numbered(static_cast<int>(n % 100)));
      }
    }
    EXPECT_LE(PacketPool::cachedBlocks(), kPooled ? 2 * PacketPool::kBatch : 0u);
    EXPECT_LE(PacketPool::sharedBlocks(), PacketPool::kMaxFree);
  });
  // Filled up to its limit, short of it by less than one cache at most.
  if (kPooled) {
    EXPECT_LE(PacketPool::sharedBlocks(), PacketPool::kMaxFree);
    EXPECT_GT(PacketPool::sharedBlocks(), PacketPool::kMaxFree - 2 * PacketPool::kBatch);
  } else {
    EXPECT_EQ(PacketPool::sharedBlocks(), 0u);
  }
}

// One thread makes records, another reads and drops them, as a frame thread
// and a stream's worker do.
TEST(PacketPoolTest, RecordsMadeOnOneThreadAndDroppedOnAnotherKeepTheirBytes) {
  constexpr int kRecords = 20000;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::shared_ptr<DataPacket>> handed;
  std::thread consumer([&] {
    for (int n = 0; n < kRecords; ++n) {
      std::shared_ptr<DataPacket> packet;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return !handed.empty(); });
        packet = std::move(handed.front());
        handed.pop_front();
      }
      expectNumbered(*packet, n % 100);
    }
  });
  for (int n = 0; n < kRecords; ++n) {
    auto packet = numbered(n % 100);
    std::lock_guard<std::mutex> lock(mutex);
    handed.push_back(std::move(packet));
    ready.notify_one();
  }
  consumer.join();
}

}  // namespace
}  // namespace ferux
