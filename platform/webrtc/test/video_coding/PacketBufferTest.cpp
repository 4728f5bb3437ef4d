// The packet buffer's bitstream buffers: a steady stream is served from the
// spares of released packets (a handful of buffers for the whole stream, so
// no allocation per packet and nothing that grows with the ring), a burst
// leaves at most the pool's bound behind, and a duplicate keeps its bytes.
#include "modules/video_coding/packet_buffer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace webrtc {
namespace {

// Feeds packets of `size` bytes through one scratch packet, as the receive
// stream does, releasing them `held` at a time; returns the distinct
// buffers that the stored packets used.
size_t BuffersUsed(PacketBuffer* buffer, int64_t* seq, size_t count, size_t held, size_t size) {
  PacketBuffer::Packet scratch;
  std::set<const uint8_t*> used;
  for (size_t i = 0; i < count; ++i, ++*seq) {
    scratch.seq = *seq;
    scratch.bitstream.clear();
    scratch.bitstream.insert(scratch.bitstream.end(), size, static_cast<uint8_t>(i));
    used.insert(scratch.bitstream.data());
    EXPECT_TRUE(buffer->Insert(&scratch));
    if ((i + 1) % held == 0) buffer->ClearUpTo(*seq);
  }
  buffer->ClearUpTo(*seq);
  return used.size();
}

TEST(PacketBuffer, BuffersFollowThePacketsHeldNotTheRing) {
  PacketBuffer buffer;
  int64_t seq = 0;
  struct Case {
    const char* name;
    size_t held;  // packets stored before they are released
    size_t size;
  } cases[] = {
      {"one packet a frame", 1, 1000},
      {"frames of five packets", 5, 1200},
      {"a key frame's worth", 80, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten times around the ring: the buffers in use stay those of the
    // packets held at once, plus the scratch's.
    EXPECT_LE(BuffersUsed(&buffer, &seq, 10 * PacketBuffer::kSize, c.held, c.size), c.held + 1);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.bytes(), 0u);
  }

  // A burst larger than the pool: what is kept for reuse is bounded.
  BuffersUsed(&buffer, &seq, 1000, 1000, 1200);
  EXPECT_EQ(buffer.spare_buffers(), PacketBuffer::kMaxSpareBuffers);
}

TEST(PacketBuffer, DuplicateKeepsItsBitstreamAndOverflowClearReleasesAll) {
  PacketBuffer buffer;
  PacketBuffer::Packet packet;
  for (int64_t seq = 10; seq < 20; ++seq) {
    packet.seq = seq;
    packet.bitstream.assign(100, static_cast<uint8_t>(seq));
    ASSERT_TRUE(buffer.Insert(&packet));
  }
  packet.seq = 12;
  packet.bitstream.assign(50, 0xEE);
  EXPECT_FALSE(buffer.Insert(&packet));
  EXPECT_EQ(packet.bitstream, std::vector<uint8_t>(50, 0xEE));
  ASSERT_NE(buffer.Find(12), nullptr);
  EXPECT_EQ(buffer.Find(12)->bitstream, std::vector<uint8_t>(100, 12));
  EXPECT_EQ(buffer.bytes(), 1000u);

  buffer.Clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.bytes(), 0u);
  EXPECT_EQ(buffer.Find(12), nullptr);
  EXPECT_EQ(buffer.spare_buffers(), 10u);  // the released buffers, for reuse

  // A spare comes back empty: no byte of the packet that held it.
  packet.seq = 30;
  packet.bitstream.assign(10, 0x55);
  ASSERT_TRUE(buffer.Insert(&packet));
  EXPECT_TRUE(packet.bitstream.empty());
  EXPECT_GT(packet.bitstream.capacity(), 0u);
}

}  // namespace
}  // namespace webrtc
