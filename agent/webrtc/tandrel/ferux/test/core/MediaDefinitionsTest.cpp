// test-labels: tsan
#include "MediaDefinitions.h"

#include <gtest/gtest.h>

#include <thread>

namespace ferux {
namespace {

TEST(DataPacketTest, DefaultIsAllZero) {
  DataPacket packet;
  EXPECT_EQ(packet.comp, 0);
  EXPECT_EQ(packet.length, 0);
  EXPECT_EQ(packet.type, VIDEO_PACKET);
  EXPECT_EQ(packet.received_time_ms, 0u);
  // Zero, unlike the constructor that takes bytes, which marks the picture fields as unknown with
  // -1.
  EXPECT_EQ(packet.picture_id, 0);
  EXPECT_EQ(packet.tl0_pic_idx, 0);
  EXPECT_FALSE(packet.is_keyframe);
  // ASSERT rather than EXPECT, so a dirty buffer is reported once and not for every byte.
  for (char byte : packet.data) ASSERT_EQ(byte, 0);
}

TEST(DataPacketTest, FromBytesSetsUnknownLayerFieldsAndReceiveTime) {
  const char bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The clock is read on both sides of the constructor, so the receive time can be bounded without
  // assuming how long the construction takes.
  const uint64_t before = DataPacket::steadyNowMs();
  DataPacket packet(0, bytes, 12, AUDIO_PACKET);
  const uint64_t after = DataPacket::steadyNowMs();
  EXPECT_EQ(packet.length, 12);
  EXPECT_EQ(packet.type, AUDIO_PACKET);
  EXPECT_EQ(std::memcmp(packet.data, bytes, 12), 0);
  EXPECT_TRUE(packet.compatible_spatial_layers.empty());
  EXPECT_TRUE(packet.compatible_temporal_layers.empty());
  EXPECT_EQ(packet.picture_id, -1);
  EXPECT_EQ(packet.tl0_pic_idx, -1);
  EXPECT_TRUE(packet.codec.empty());
  EXPECT_EQ(packet.clock_rate, 0u);
  EXPECT_GE(packet.received_time_ms, before);
  EXPECT_LE(packet.received_time_ms, after);

  // A receive time given as the fifth argument is kept as it is, in place of the clock reading.
  DataPacket timed(2, bytes, 4, OTHER_PACKET, 4242);
  EXPECT_EQ(timed.comp, 2);
  EXPECT_EQ(timed.received_time_ms, 4242u);

  // Bytes may also come as unsigned char, and the type falls back to VIDEO_PACKET when it is left
  // out.
  const unsigned char record[3] = {20, 21, 22};
  DataPacket dtls(1, record, 3);
  EXPECT_EQ(dtls.type, VIDEO_PACKET);
  EXPECT_EQ(dtls.data[2], 22);
}

TEST(DataPacketTest, LengthOutsideBufferIsClamped) {
  // Holds 2000 bytes, so even the longest length in the table stays inside the source.
  std::vector<char> big(2000, 'x');
  struct Case {
    const char *data;
    int length;
    // The length is clamped to 0..1500: 1501 becomes 1500 and -1 becomes 0. A null pointer gives 0
    // whatever length comes with it.
    int expected;
  } cases[] = {{big.data(), 1500, 1500},
               {big.data(), 1501, 1500},
               {big.data(), 2000, 1500},
               {big.data(), -1, 0},
               {nullptr, 10, 0}};
  for (const Case &c : cases) {
    DataPacket packet(1, c.data, c.length, VIDEO_PACKET);
    EXPECT_EQ(packet.length, c.expected) << c.length;
  }
}

TEST(DataPacketTest, CopyCarriesWholeBufferAndLists) {
  DataPacket packet;
  packet.length = 2;
  // The last byte of the buffer, far beyond the length of 2: the copy must take the whole buffer,
  // not only the bytes in use.
  packet.data[1499] = 'z';
  packet.compatible_spatial_layers = {0, 1};
  packet.codec = "VP8";
  DataPacket copy(packet);
  // Changed after the copy was made, so the original holds {0, 1, 2} while the copy must still
  // hold {0, 1}.
  packet.compatible_spatial_layers.push_back(2);
  EXPECT_EQ(copy.data[1499], 'z');
  EXPECT_EQ(copy.compatible_spatial_layers, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(copy.codec, "VP8");
  EXPECT_TRUE(copy.belongsToSpatialLayer(1));
  EXPECT_FALSE(copy.belongsToSpatialLayer(2));
  // The temporal list is empty, and a packet with an empty list belongs to no layer, not to every
  // layer.
  EXPECT_FALSE(copy.belongsToTemporalLayer(0));
}

// A sink that is its own feedback source, which the constructor records so that
// getFeedbackSource() can hand it out. Each deliver method counts the call and returns a different
// kind of value (the packet length, -7, or 1 for the expected event type), so a mixed-up or
// altered result shows.
class CountingSink : public MediaSink, public FeedbackSource {
 public:
  CountingSink() { sink_fb_source_ = this; }
  void close() override {}
  FeedbackSink *feedbackSink() const { return fb_sink_; }
  int audio = 0, video = 0, events = 0;

 private:
  int deliverAudioData_(std::shared_ptr<DataPacket> packet) override { return ++audio, packet->length; }
  int deliverVideoData_(std::shared_ptr<DataPacket>) override { return ++video, -7; }
  int deliverEvent_(MediaEventPtr event) override { return ++events, event->getType() == "LayerInfoChangedEvent"; }
};

// The counterpart of CountingSink: a source that is its own feedback sink. Adding 100 to the
// length tells its result from that of the audio path: 33 bytes give 133 here and 33 there.
class Source : public MediaSource, public FeedbackSink {
 public:
  Source() { source_fb_sink_ = this; }
  int sendPLI() override { return 1; }
  void close() override {}
  MediaSink *videoSink() const { return video_sink_; }

 private:
  int deliverFeedback_(std::shared_ptr<DataPacket> packet) override { return packet->length + 100; }
};

TEST(MediaInterfacesTest, DeliveryReturnsWhatTheImplementationReturns) {
  CountingSink sink;
  auto packet = std::make_shared<DataPacket>();
  packet->length = 33;
  EXPECT_EQ(sink.deliverAudioData(packet), 33);
  EXPECT_EQ(sink.deliverVideoData(packet), -7);
  EXPECT_EQ(sink.deliverEvent(std::make_shared<LayerInfoChangedEvent>(
                std::vector<uint32_t>{640}, std::vector<uint32_t>{480}, std::vector<uint64_t>{30})),
            1);
  EXPECT_EQ(packet.use_count(), 1);  // nothing kept a share

  Source source;
  EXPECT_EQ(source.getFeedbackSink()->deliverFeedback(packet), 133);
  EXPECT_EQ(sink.getFeedbackSource(), &sink);
  sink.getFeedbackSource()->setFeedbackSink(&source);
  EXPECT_EQ(sink.feedbackSink(), &source);
}

TEST(MediaInterfacesTest, VideoSourceSsrcList) {
  Source source;
  EXPECT_EQ(source.getVideoSourceSSRC(), 0u);
  // A fresh source counts 0 among its SSRCs. Once an empty list has been set, the getter still
  // returns 0 but this check is false, so a 0 from the getter does not tell the two states apart.
  EXPECT_TRUE(source.isVideoSourceSSRC(0));

  source.setVideoSourceSSRCList({1, 2, 3});
  // Replaces the first entry and keeps the rest, so {1, 2, 3} becomes {7, 2, 3} and 1 is no longer
  // recognised. On an empty list it adds the entry instead, as the last step shows with 5.
  source.setVideoSourceSSRC(7);
  EXPECT_EQ(source.getVideoSourceSSRCList(), (std::vector<uint32_t>{7, 2, 3}));
  EXPECT_TRUE(source.isVideoSourceSSRC(3));
  EXPECT_FALSE(source.isVideoSourceSSRC(1));

  source.setVideoSourceSSRCList({});
  EXPECT_EQ(source.getVideoSourceSSRC(), 0u);
  EXPECT_FALSE(source.isVideoSourceSSRC(0));
  source.setVideoSourceSSRC(5);
  EXPECT_EQ(source.getVideoSourceSSRCList(), (std::vector<uint32_t>{5}));
}

// One object that is both sink and source shares one Monitor, so its
// accessors from two threads serialise on one mutex (run under TSan).
class Stream : public MediaSink, public MediaSource {
 public:
  void close() override {}
  int sendPLI() override { return 0; }

 private:
  int deliverAudioData_(std::shared_ptr<DataPacket>) override { return 0; }
  int deliverVideoData_(std::shared_ptr<DataPacket>) override { return 0; }
  int deliverEvent_(MediaEventPtr) override { return 0; }
};

TEST(MediaInterfacesTest, SinkAndSourceShareOneMonitor) {
  Stream stream;
  Monitor *as_sink = static_cast<MediaSink *>(&stream);
  Monitor *as_source = static_cast<MediaSource *>(&stream);
  // The addresses are equal only if both interfaces inherit Monitor virtually. With two separate
  // bases each side would lock its own mutex, and sink and source accessors could run at the same
  // time.
  EXPECT_EQ(as_sink, as_source);

  std::thread writer([&] {
    for (uint32_t i = 0; i < 2000; ++i) {
      stream.setVideoSinkSSRC(i);
      stream.setVideoSourceSSRCList({i, i + 1});
    }
  });
  // The results are ignored, since they depend on how the threads interleave. The loop only
  // provides reads that compete with the writer.
  for (int i = 0; i < 2000; ++i) {
    stream.isVideoSourceSSRC(static_cast<uint32_t>(i));
    stream.getVideoSinkSSRC();
  }
  // After the join the writer's last round, i = 1999, is certain to be visible, so exact values
  // can be checked: SSRC 1999 and the list {1999, 2000}.
  writer.join();
  EXPECT_EQ(stream.getVideoSinkSSRC(), 1999u);
  EXPECT_EQ(stream.getVideoSourceSSRCList(), (std::vector<uint32_t>{1999, 2000}));
}

}  // namespace
}  // namespace ferux
