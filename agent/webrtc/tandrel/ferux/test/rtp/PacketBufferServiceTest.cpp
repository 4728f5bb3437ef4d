// The packet buffer keeps the last 256 audio and video packets by sequence number.
#include "rtp/PacketBufferService.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../LogCapture.h"

namespace ferux {
namespace {

// Checks that packets are kept by the low byte of their sequence number, with video and audio
// apart. rtpPacket() writes that number big-endian into bytes 2 and 3 of a 12-byte header: 300
// becomes 0x01 0x2C, so its slot is 44. Numbers 256 apart share a slot, and the later packet takes
// it over. The last test reads the log to see refusals.
std::shared_ptr<DataPacket> rtpPacket(uint16_t seq_num, packetType type, int length = 12) {
  char bytes[12] = {'\x80', 96, static_cast<char>(seq_num >> 8), static_cast<char>(seq_num)};
  return std::make_shared<DataPacket>(1, bytes, length, type);
}

TEST(PacketBufferServiceTest, StartsEmpty) {
  PacketBufferService buffer;
  // The step of 257 visits each low byte once: 0, 257 (slot 1), 514 (slot 2), up to 65535 (slot
  // 255). The counter is 32 bits wide because a 16-bit one would wrap and never end the loop.
  for (uint32_t seq = 0; seq <= 0xFFFF; seq += 257) {
    EXPECT_FALSE(buffer.getVideoPacket(static_cast<uint16_t>(seq)));
    EXPECT_FALSE(buffer.getAudioPacket(static_cast<uint16_t>(seq)));
  }
}

TEST(PacketBufferServiceTest, StoresByLowByteAndKind) {
  PacketBufferService buffer;
  auto video = rtpPacket(300, VIDEO_PACKET);
  buffer.insertPacket(video);
  EXPECT_EQ(buffer.getVideoPacket(300), video);
  EXPECT_EQ(buffer.getVideoPacket(44), video);  // same slot; the caller checks the number
  EXPECT_FALSE(buffer.getAudioPacket(44));

  auto audio = rtpPacket(65535, AUDIO_PACKET);
  buffer.insertPacket(audio);
  EXPECT_EQ(buffer.getAudioPacket(255), audio);
  buffer.insertPacket(rtpPacket(256, AUDIO_PACKET));
  EXPECT_EQ(buffer.getAudioPacket(0)->data[3], 0);  // 256 goes to slot 0
  // Filling slot 0 has left slot 255 alone.
  EXPECT_EQ(buffer.getAudioPacket(255), audio);
  EXPECT_EQ(buffer.getIndexInBuffer(255), 255);
  EXPECT_EQ(buffer.getIndexInBuffer(256), 0);
}

TEST(PacketBufferServiceTest, ANewerPacketReplacesAndReleasesTheOlder) {
  PacketBufferService buffer;
  auto first = rtpPacket(44, VIDEO_PACKET);
  std::weak_ptr<DataPacket> watch = first;
  // Moved in, so the test keeps no reference and the weak pointer expires as soon as the buffer
  // lets go.
  buffer.insertPacket(std::move(first));
  // 300 has the low byte 44 and lands in the slot of the first packet.
  auto second = rtpPacket(44 + 256, VIDEO_PACKET);
  buffer.insertPacket(second);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(buffer.getVideoPacket(44), second);
}

TEST(PacketBufferServiceTest, RefusesOtherKindsAndPacketsWithoutASequenceNumber) {
  auto logger = log4cxx::Logger::getLogger("rtp.PacketBufferService");
  auto appender = std::make_shared<CapturingAppender>();
  logger->addAppender(appender);
  logger->setLevel(log4cxx::Level::getInfo());

  PacketBufferService buffer;
  buffer.insertPacket(rtpPacket(7, OTHER_PACKET));
  buffer.insertPacket(rtpPacket(8, VIDEO_PACKET, 3));  // bytes 2-3 not both there
  EXPECT_FALSE(buffer.getVideoPacket(7));
  EXPECT_FALSE(buffer.getAudioPacket(7));
  EXPECT_FALSE(buffer.getVideoPacket(8));
  // Two packets were refused but only one message was logged.
  EXPECT_EQ(appender->messages, std::vector<std::string>{"INFO message: Trying to store an unknown packet"});

  // At WARN the INFO message is suppressed, so the count stays at 1.
  logger->setLevel(log4cxx::Level::getWarn());
  buffer.insertPacket(rtpPacket(7, OTHER_PACKET));
  EXPECT_EQ(appender->messages.size(), 1u);
  // The logger outlives this test, and the appender would go on collecting messages from later
  // ones.
  logger->removeAppender(appender);
}

}  // namespace
}  // namespace ferux
