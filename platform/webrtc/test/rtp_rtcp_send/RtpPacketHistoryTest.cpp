// The packet history on its own: the newest packets come back byte for
// byte across the wrap of sequence numbers and of the byte ring, the room
// follows the packets' sizes and stops growing once warm, and the set-up
// cases (no capacity, a cut capacity, a break in numbering) hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "modules/rtp_rtcp/source/rtp_packet_history.h"
#include "rtc_base/random.h"

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes PacketOf(Random* random, uint16_t seq, size_t size) {
  Bytes packet(size);
  for (uint8_t& b : packet) b = random->Rand<uint8_t>();
  packet[0] = static_cast<uint8_t>(seq >> 8);
  packet[size - 1] = static_cast<uint8_t>(seq);
  return packet;
}

bool Holds(RtpPacketHistory* history, uint16_t seq, const Bytes& original) {
  RtpPacketHistory::StoredPacket* stored = history->Find(seq);
  return stored != nullptr && stored->size == original.size() &&
         Bytes(history->Data(*stored), history->Data(*stored) + stored->size) == original;
}

// Stores `count` packets of random sizes in [min_size, max_size] from
// `*seq` on, keeping the last `capacity` in `*sent`, and checks after each
// that the oldest is intact (a new packet written over it would show
// there); returns the largest sum of their sizes seen.
size_t StoreRandom(RtpPacketHistory* history, Random* random, uint16_t* seq, size_t count, size_t min_size,
                   size_t max_size, size_t capacity, std::deque<Bytes>* sent) {
  size_t live = 0, peak = 0;
  for (const Bytes& b : *sent) live += b.size();
  for (size_t i = 0; i < count; ++i, ++*seq) {
    const size_t size = min_size + random->Rand(static_cast<uint32_t>(max_size - min_size));
    sent->push_back(PacketOf(random, *seq, size));
    history->Store(*seq, sent->back().data(), size, 2);
    live += size;
    if (sent->size() > capacity) {
      live -= sent->front().size();
      sent->pop_front();
    }
    peak = std::max(peak, live);
    EXPECT_TRUE(Holds(history, static_cast<uint16_t>(*seq + 1 - sent->size()), sent->front()))
        << "oldest, after storing " << *seq;
  }
  return peak;
}

void ExpectHolds(RtpPacketHistory* history, uint16_t newest, const std::deque<Bytes>& sent) {
  ASSERT_EQ(history->size(), sent.size());
  for (size_t age = 0; age < sent.size(); ++age) {
    const uint16_t seq = static_cast<uint16_t>(newest - age);
    RtpPacketHistory::StoredPacket* stored = history->Find(seq);
    ASSERT_NE(stored, nullptr) << "age " << age;
    EXPECT_EQ(stored->sequence_number, seq);
    EXPECT_EQ(stored->transport_seq_offset, 2u);
    EXPECT_TRUE(Holds(history, seq, sent[sent.size() - 1 - age])) << "age " << age;
  }
  EXPECT_EQ(history->Find(static_cast<uint16_t>(newest - sent.size())), nullptr);
  EXPECT_EQ(history->Find(static_cast<uint16_t>(newest + 1)), nullptr);
}

TEST(RtpPacketHistory, NewestPacketsComeBackWholeAndTheRoomFollowsTheirSizes) {
  constexpr size_t kCapacity = 600;
  Random random(17);
  RtpPacketHistory history;
  history.SetCapacity(kCapacity);
  EXPECT_EQ(history.storage_bytes(), 0u);  // nothing before the first packet
  std::deque<Bytes> sent;
  uint16_t seq = 65000;  // the numbers wrap during the warm-up

  // Small packets first (an audio-like stream), then a key frame's worth of
  // full ones, then video-like sizes: the ring grows with what is kept.
  size_t peak = StoreRandom(&history, &random, &seq, 700, 60, 200, kCapacity, &sent);
  ExpectHolds(&history, static_cast<uint16_t>(seq - 1), sent);
  const size_t small_room = history.storage_bytes();
  EXPECT_LE(small_room, 2 * peak);
  peak = std::max(peak, StoreRandom(&history, &random, &seq, 150, 1150, 1200, kCapacity, &sent));
  peak = std::max(peak, StoreRandom(&history, &random, &seq, 2000, 100, 1200, kCapacity, &sent));
  ExpectHolds(&history, static_cast<uint16_t>(seq - 1), sent);
  const size_t warm_room = history.storage_bytes();
  EXPECT_GT(warm_room, small_room);
  // Held room stays near the bytes kept: the peak, two packets of slack
  // for the ring's wrap, and one growth step.
  EXPECT_LE(warm_room, (peak + 2 * 1200) * 17 / 16 + 4096);

  // Once warm, packets of sizes seen before reuse the room of the ones
  // they evict: the ring no longer grows, through many wraps of both rings.
  StoreRandom(&history, &random, &seq, 20000, 100, 1200, kCapacity, &sent);
  EXPECT_EQ(history.storage_bytes(), warm_room);
  ExpectHolds(&history, static_cast<uint16_t>(seq - 1), sent);
}

// The edges of the byte ring's room, with three packets kept: a packet that
// fits exactly goes there, one byte more makes the ring grow instead of
// overlapping the packet beyond.
TEST(RtpPacketHistory, RoomIsUsedToTheByteWithoutOverlap) {
  Random random(5);
  RtpPacketHistory probe;
  probe.SetCapacity(3);
  const Bytes first = PacketOf(&random, 1, 6000);
  probe.Store(1, first.data(), first.size(), 0);
  const size_t top = probe.storage_bytes() - 12000;  // fills the ring above two 6000-byte packets
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    bool last_grows;
  } cases[] = {
      {"fits above exactly", {6000, 6000, top}, false},
      {"one byte over above", {6000, 6000, top + 1}, true},
      {"fits below exactly", {6000, 6000, 4000, 6000}, false},
      {"one byte over below", {6000, 6000, 4000, 6001}, true},
      {"fits between exactly", {6000, 6000, 4000, 6000, 6000}, false},
      {"one byte over between", {6000, 6000, 4000, 6000, 6001}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtpPacketHistory history;
    history.SetCapacity(3);
    std::deque<Bytes> sent;
    size_t room = 0;
    for (uint16_t seq = 0; seq < c.sizes.size(); ++seq) {
      room = history.storage_bytes();
      sent.push_back(PacketOf(&random, seq, c.sizes[seq]));
      if (sent.size() > 3) sent.pop_front();
      history.Store(seq, sent.back().data(), sent.back().size(), 2);
    }
    EXPECT_EQ(history.storage_bytes() > room, c.last_grows);
    ExpectHolds(&history, static_cast<uint16_t>(c.sizes.size() - 1), sent);
  }
}

TEST(RtpPacketHistory, SetUpAndNumberingCases) {
  const Bytes packet(100, 0xAB);
  struct Case {
    const char* name;
    size_t capacity;
    std::vector<uint16_t> stored;  // sequence numbers, in storing order
    std::vector<uint16_t> found;
    std::vector<uint16_t> not_found;
  } cases[] = {
      {"no capacity stores nothing", 0, {1, 2, 3}, {}, {1, 2, 3}},
      {"capacity past the maximum is cut", 5000, {}, {}, {}},
      {"a break in numbering starts anew", 10, {1, 2, 3, 7, 8}, {7, 8}, {1, 2, 3, 6}},
      {"a repeated number starts anew", 10, {1, 2, 2}, {2}, {1}},
      {"only the capacity's newest count", 3, {65534, 65535, 0, 1}, {65535, 0, 1}, {65534}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtpPacketHistory history;
    history.SetCapacity(c.capacity);
    EXPECT_EQ(history.capacity(), std::min(c.capacity, RtpPacketHistory::kMaxCapacity));
    for (uint16_t seq : c.stored) history.Store(seq, packet.data(), packet.size(), 0);
    for (uint16_t seq : c.found) EXPECT_NE(history.Find(seq), nullptr) << seq;
    for (uint16_t seq : c.not_found) EXPECT_EQ(history.Find(seq), nullptr) << seq;
    if (c.capacity == 0) {
      EXPECT_EQ(history.storage_bytes(), 0u);
    }
  }

  // Empty and oversized packets are not stored; a new capacity forgets
  // what was stored and frees its room.
  RtpPacketHistory history;
  history.SetCapacity(10);
  history.Store(1, packet.data(), 0, 0);
  const Bytes huge(RtpPacketHistory::kMaxPacketBytes + 1, 0);
  history.Store(1, huge.data(), huge.size(), 0);
  EXPECT_EQ(history.size(), 0u);
  history.Store(1, packet.data(), packet.size(), 0);
  ASSERT_NE(history.Find(1), nullptr);
  history.SetCapacity(20);
  EXPECT_EQ(history.Find(1), nullptr);
  EXPECT_EQ(history.storage_bytes(), 0u);
}

}  // namespace
}  // namespace webrtc
