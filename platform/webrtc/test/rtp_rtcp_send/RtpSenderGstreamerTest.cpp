// test-labels: nosan
// GStreamer's depayloaders as the independent decoder of what RTPSenderVideo
// sends: VP8, VP9, H.264 and H.265 frames from GStreamer's encoders go
// through our packetizers into an RFC 4571 file, and rtpstreamdepay with the
// codec's depayloader must give back byte-identical frames that the decoders
// take.
// Kept out of sanitizer runs: GLib's type system keeps its allocations.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "modules/rtp_rtcp/source/byte_io.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "modules/rtp_rtcp/source/rtp_sender.h"
#include "test/rtp_rtcp_send/gst_test_util.h"
#include "test/rtp_rtcp_send/send_test_util.h"

namespace webrtc {
namespace {

using test::Bytes;
using test::EncodedFrame;

// Each case encodes test frames with one GStreamer pipeline, sends them through the stream's video
// sender, and checks the recorded packets directly before a second pipeline reads them from a
// temporary file. A tee in that pipeline yields both the rebuilt frames and the decoded pictures.
// The frames vector is the reference throughout, so any rewriting of a frame happens in place
// before it is sent. The extension ids and the RED payload type are shared by the sending and the
// reading side and have to agree.
constexpr int kTransportSeqId = 3;
constexpr int kMidId = 1;
constexpr int kRedPt = 116;

// The strings are spliced into pipeline descriptions, so encoder, depayloader, encoding and
// decoder must all belong to the format named by codec.
struct InteropCase {
  const char* name;
  const char* encoder;  // Ends in "appsink name=sink".
  VideoCodecType codec;
  int payload_type;
  const char* depayloader;  // After rtpstreamdepay, before the tee.
  const char* encoding;
  const char* decoder;
  // Changes three things together: the sender's RED payload type, the payload type in the file's
  // caps, and an extra rtpreddec element.
  bool red;
};

// Nanoseconds to the 90 kHz clock: 90000 / 10^9 reduces to 9 / 100000. Multiplying first keeps the
// precision, and the rest is truncated: 33333333 ns gives 2999.
uint32_t RtpTimestampOf(const EncodedFrame& frame) { return static_cast<uint32_t>(frame.pts_ns * 9 / 100000); }

class RtpSenderGstreamerTest : public ::testing::TestWithParam<InteropCase> {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_P(RtpSenderGstreamerTest, DepayloadersRebuildTheEncodersFrames) {
  const InteropCase& c = GetParam();
  std::vector<EncodedFrame> frames = test::EncodeFrames(c.encoder);
  ASSERT_GE(frames.size(), 30u);
  // A decoder can only start at a key frame.
  ASSERT_TRUE(frames[0].key);

  test::SendStream stream;
  ASSERT_TRUE(stream.module->RegisterRtpHeaderExtension(RtpExtension::kTransportSequenceNumberUri, kTransportSeqId));
  ASSERT_TRUE(stream.module->RegisterRtpHeaderExtension(RtpExtension::kMidUri, kMidId));
  stream.module->SetMid("1");
  std::unique_ptr<RTPSenderVideo> video = stream.MakeVideoSender(c.red ? absl::optional<int>(kRedPt) : absl::nullopt);
  size_t largest_frame = 0;
  for (EncodedFrame& frame : frames) {
    RTPVideoHeader header;
    header.frame_type = frame.key ? VideoFrameType::kVideoFrameKey : VideoFrameType::kVideoFrameDelta;
    header.codec = c.codec;
    RTPFragmentationHeader table;
    const bool nal_units = c.codec == kVideoCodecH264 || c.codec == kVideoCodecH265;
    if (nal_units) {
      // Written back into frames, because the final comparison is with the bytes that were sent.
      // The table has to be built afterwards, as its offsets refer to the rewritten data.
      frame.data = test::WithFourByteStartCodes(frame.data);
      table = test::NalTable(frame.data);
    }
    // The variant holds one codec's header at a time, so the alternative chosen here must agree
    // with c.codec.
    switch (c.codec) {
      case kVideoCodecH264: header.video_type_header = RTPVideoHeaderH264(); break;
      case kVideoCodecH265: header.video_type_header = RTPVideoHeaderH265(); break;
      case kVideoCodecVP9: {
        RTPVideoHeaderVP9 vp9;
        vp9.inter_pic_predicted = !frame.key;
        header.video_type_header = vp9;
        break;
      }
      default: header.video_type_header = RTPVideoHeaderVP8();
    }
    largest_frame = std::max(largest_frame, frame.data.size());
    const uint32_t ts = RtpTimestampOf(frame);
    ASSERT_TRUE(
        video->SendVideo(c.payload_type, c.codec, ts, ts, frame.data, nal_units ? &table : nullptr, header, 125));
  }
  // More than three packets' worth of bytes needs at least four packets, so reassembly is really
  // exercised.
  EXPECT_GT(largest_frame, 3 * RTPSender::kDefaultMaxPacketSize);  // Fragmented.

  // The packets: sizes, marker on the last of each frame, time stamps as
  // given, transport-wide numbers consecutive.
  const std::vector<Bytes> packets = stream.transport.rtp();
  RtpHeaderExtensionMap map;
  map.Register<TransportSequenceNumber>(kTransportSeqId);
  RtpPacket packet(&map);
  size_t frame_index = 0;
  uint16_t previous_tw = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_LE(packets[i].size(), RTPSender::kDefaultMaxPacketSize);
    ASSERT_TRUE(packet.Parse(packets[i].data(), packets[i].size()));
    // A marker set too early would push frame_index past the end, so this guards the lookup below.
    ASSERT_LT(frame_index, frames.size());
    // The frame's own time stamp, so distances between frames are kept.
    EXPECT_EQ(packet.Timestamp(), RtpTimestampOf(frames[frame_index]));
    uint16_t tw = 0;
    ASSERT_TRUE(packet.GetExtension<TransportSequenceNumber>(&tw));
    if (i > 0) {
      EXPECT_EQ(tw, static_cast<uint16_t>(previous_tw + 1));
    }
    previous_tw = tw;
    // The frame boundary is found without the marker: either no packet follows, or bytes 4 to 7 of
    // the next one hold a different time stamp.
    const bool last_of_frame = i + 1 == packets.size() || ReadBigEndian32(&packets[i + 1][4]) != packet.Timestamp();
    EXPECT_EQ(packet.Marker(), last_of_frame);
    if (packet.Marker()) ++frame_index;
  }
  EXPECT_EQ(frame_index, frames.size());

  // RFC 4571 framing: a 16-bit length before each packet.
  char path[] = "/tmp/rtp-send-XXXXXX";
  // mkstemp replaces the X's in path with a unique name and creates the file, which the stream
  // below then opens by that name.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    // The inner block closes the stream, so the data is flushed before the pipeline opens the
    // file.
    std::ofstream out(path, std::ios::binary);
    for (const Bytes& p : packets) {
      // High byte first, not counting the two length bytes: a 1200-byte packet is preceded by 04
      // B0.
      const char length[2] = {static_cast<char>(p.size() >> 8), static_cast<char>(p.size())};
      out.write(length, 2);
      out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
    }
  }
  close(fd);

  std::string red_decoder = c.red ? " ! rtpreddec pt=" + std::to_string(kRedPt) : "";
  // The caps describe the packets as they are in the file, so with RED this is the outer payload
  // type.
  std::string pt = std::to_string(c.red ? kRedPt : c.payload_type);
  // The queues give each tee branch its own thread; without them one sink waiting for its first
  // buffer could stall the other branch. sync=false takes buffers as they come instead of pacing
  // them by time stamp.
  const std::string description =
      std::string("filesrc location=") + path +
      " ! application/x-rtp-stream,media=video,clock-rate=90000,encoding-name=" + c.encoding + ",payload=" + pt +
      " ! rtpstreamdepay" + red_decoder + " ! " + c.depayloader +
      " ! tee name=t t. ! queue ! appsink name=frames sync=false t. ! queue ! " + c.decoder +
      " ! appsink name=decoded sync=false";
  GstElement* pipeline = test::Launch(description);
  ASSERT_NE(pipeline, nullptr);
  // The two sinks are drained one after the other; decoded pictures can pile up in their appsink
  // meanwhile, as no limit is set on it.
  std::vector<EncodedFrame> depayloaded = test::PullAll(pipeline, "frames");
  std::vector<EncodedFrame> decoded = test::PullAll(pipeline, "decoded");
  EXPECT_TRUE(test::NoBusError(pipeline));
  test::Stop(pipeline);
  std::remove(path);

  // The sizes must match before the loop uses one index for both vectors.
  ASSERT_EQ(depayloaded.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(depayloaded[i].data, frames[i].data);
  }
  // Pictures are only counted, not compared with the source.
  EXPECT_EQ(decoded.size(), frames.size());
}

// The encoder settings aim at one output per input picture, in order: lag-in-frames=0 and
// tune=zerolatency avoid look-ahead. alignment=au makes a buffer one whole access unit, which is
// what SendVideo is given and what the frame-by-frame comparison relies on.
INSTANTIATE_TEST_SUITE_P(
    Codecs, RtpSenderGstreamerTest,
    ::testing::Values(
        InteropCase{"Vp8",
                    "videotestsrc num-buffers=60 pattern=smpte ! video/x-raw,width=640,height=360,framerate=30/1 "
                    "! vp8enc deadline=1 keyframe-max-dist=30 target-bitrate=2000000 ! appsink name=sink sync=false",
                    kVideoCodecVP8, 100, "rtpvp8depay", "VP8", "vp8dec", false},
        InteropCase{"Vp8Red",
                    "videotestsrc num-buffers=60 pattern=smpte horizontal-speed=4 ! "
                    "video/x-raw,width=640,height=360,framerate=30/1 "
                    "! vp8enc deadline=1 keyframe-max-dist=30 target-bitrate=2000000 ! appsink name=sink sync=false",
                    kVideoCodecVP8, 100, "rtpvp8depay", "VP8", "vp8dec", true},
        InteropCase{"H264",
                    "videotestsrc num-buffers=60 pattern=smpte ! video/x-raw,width=640,height=360,framerate=30/1 "
                    "! x264enc tune=zerolatency key-int-max=30 bitrate=2000 "
                    "! video/x-h264,profile=constrained-baseline,stream-format=byte-stream,alignment=au ! appsink "
                    "name=sink sync=false",
                    kVideoCodecH264, 127, "rtph264depay ! video/x-h264,stream-format=byte-stream,alignment=au", "H264",
                    "h264parse ! openh264dec", false},
        InteropCase{"Vp9",
                    "videotestsrc num-buffers=60 pattern=smpte horizontal-speed=2 ! "
                    "video/x-raw,width=640,height=360,framerate=30/1 "
                    "! vp9enc deadline=1 cpu-used=8 lag-in-frames=0 keyframe-max-dist=30 target-bitrate=2000000 "
                    "! appsink name=sink sync=false",
                    kVideoCodecVP9, 101, "rtpvp9depay", "VP9", "vp9dec", false},
        InteropCase{"H265",
                    "videotestsrc num-buffers=60 pattern=smpte horizontal-speed=2 ! "
                    "video/x-raw,width=640,height=360,framerate=30/1 "
                    "! x265enc tune=zerolatency key-int-max=30 bitrate=2000 "
                    "! video/x-h265,stream-format=byte-stream,alignment=au ! appsink name=sink sync=false",
                    kVideoCodecH265, 121, "rtph265depay ! video/x-h265,stream-format=byte-stream,alignment=au", "H265",
                    "h265parse ! avdec_h265", false}),
    [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace webrtc
