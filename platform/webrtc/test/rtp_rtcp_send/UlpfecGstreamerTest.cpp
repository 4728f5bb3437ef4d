// test-labels: nosan
// GStreamer's RED and ULPFEC decoders as the independent receiver of our
// FEC: the frame's packets go in with one media packet left out and its loss
// announced, and rtpulpfecdec must hand the missing packet back byte for
// byte. Kept out of sanitizer runs: GLib's type system keeps its allocations.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "modules/rtp_rtcp/source/byte_io.h"
#include "test/rtp_rtcp_send/gst_test_util.h"
#include "test/rtp_rtcp_send/send_test_util.h"

namespace webrtc {
namespace {

using test::Bytes;

constexpr int kVp8Pt = 100;
constexpr int kRedPt = 116;
constexpr int kUlpfecPt = 117;

GstBuffer* ToBuffer(const Bytes& packet, GstClockTime pts) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, packet.size(), nullptr);
  gst_buffer_fill(buffer, 0, packet.data(), packet.size());
  GST_BUFFER_PTS(buffer) = pts;
  return buffer;
}

TEST(UlpfecGstreamerTest, RtpUlpfecDecRecoversALostMediaPacket) {
  gst_init(nullptr, nullptr);
  test::SendStream stream;
  auto video = stream.MakeVideoSender(kRedPt, kUlpfecPt);
  FecProtectionParams params;
  params.fec_rate = 128;
  video->SetFecParameters(params, params);
  Bytes frame(8000);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13);
  RTPVideoHeader header;
  header.frame_type = VideoFrameType::kVideoFrameKey;
  header.codec = kVideoCodecVP8;
  header.video_type_header = RTPVideoHeaderVP8();
  ASSERT_TRUE(video->SendVideo(kVp8Pt, kVideoCodecVP8, 90000, 90000, frame, nullptr, header, 125));
  const std::vector<Bytes> wire = stream.transport.rtp();
  ASSERT_GE(wire.size(), 8u);

  GstElement* pipeline = test::Launch(
      "appsrc name=src format=time is-live=false "
      "caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,ssrc=(uint)" +
      std::to_string(test::SendStream::kSsrc) + ",payload=" + std::to_string(kRedPt) +
      " ! rtpreddec pt=" + std::to_string(kRedPt) +
      " ! rtpstorage name=storage size-time=10000000000 ! rtpulpfecdec name=fec pt=" + std::to_string(kUlpfecPt) +
      " ! appsink name=out sync=false");
  ASSERT_NE(pipeline, nullptr);
  GstElement* storage = gst_bin_get_by_name(GST_BIN(pipeline), "storage");
  GstElement* fec = gst_bin_get_by_name(GST_BIN(pipeline), "fec");
  GObject* internal = nullptr;
  g_object_get(storage, "internal-storage", &internal, nullptr);
  ASSERT_NE(internal, nullptr);
  g_object_set(fec, "storage", internal, nullptr);
  g_object_unref(internal);

  // Leave out the third media packet; its FEC packets come after the frame.
  const size_t lost = 2;
  const uint16_t lost_seq = ReadBigEndian16(&wire[lost][2]);
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  const GstClockTime pts = GST_SECOND;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (i == lost) continue;
    ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(src), ToBuffer(wire[i], pts)), GST_FLOW_OK);
  }
  // What a jitter buffer says when it gives up on a packet; appsrc queues
  // it behind the buffers.
  GstStructure* loss = gst_structure_new("GstRTPPacketLost", "seqnum", G_TYPE_UINT, static_cast<guint>(lost_seq),
                                         "timestamp", G_TYPE_UINT64, static_cast<guint64>(pts), "duration",
                                         G_TYPE_UINT64, static_cast<guint64>(0), "retry", G_TYPE_UINT, 0u, nullptr);
  ASSERT_TRUE(gst_element_send_event(src, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, loss)));
  gst_app_src_end_of_stream(GST_APP_SRC(src));

  const std::vector<test::EncodedFrame> out = test::PullAll(pipeline, "out");
  guint recovered = 0;
  g_object_get(fec, "recovered", &recovered, nullptr);
  EXPECT_EQ(recovered, 1u);
  // The recovered packet is the media packet as sent, without RED.
  Bytes expected;
  {
    const Bytes& p = wire[lost];
    size_t offset = 12 + 4 * (p[0] & 0x0F);
    if (p[0] & 0x10) offset += 4 + 4 * ReadBigEndian16(&p[offset + 2]);
    expected.assign(p.begin(), p.begin() + offset);
    expected[1] = static_cast<uint8_t>((expected[1] & 0x80) | kVp8Pt);
    expected.insert(expected.end(), p.begin() + offset + 1, p.end());
  }
  // The lost packet was never pushed, so the one output packet with its
  // bytes is the recovered one. The sequence-number field is left out of the
  // comparison: the storage and decoder pair hands packets on renumbered.
  auto without_seq = [](Bytes packet) {
    if (packet.size() >= 4) packet[2] = packet[3] = 0;
    return packet;
  };
  size_t matches = 0;
  for (const test::EncodedFrame& packet : out) {
    if (without_seq(packet.data) == without_seq(expected)) ++matches;
  }
  EXPECT_EQ(matches, 1u);
  gst_object_unref(src);
  gst_object_unref(storage);
  gst_object_unref(fec);
  test::Stop(pipeline);
}

}  // namespace
}  // namespace webrtc
