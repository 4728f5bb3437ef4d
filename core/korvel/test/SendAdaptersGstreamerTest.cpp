// test-labels: nosan
// GStreamer as the independent receiver of the send adapters. Video frames
// from GStreamer's encoders go through onFrame; the packets, in an RFC 4571
// file, come back from rtpstreamdepay and rtpXdepay byte-identical (H.264
// without its delimiter and SEI units) and decode. Opus packets from
// opusenc ! rtpopuspay with rtphdrextmid take the forwarded road: payload,
// time stamp and SSRC as they came, numbers from 0, the MID rewritten, and
// opusdec decodes every one.
// Kept out of sanitizer runs: GLib's type system keeps its allocations.
#include <gst/rtp/rtp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "korvel/AudioSendAdapterImpl.h"
#include "korvel/VideoSendAdapterImpl.h"
#include "korvel/test/send/SendAdapterTestUtil.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "test/rtp_rtcp_send/gst_test_util.h"

namespace korvel {
namespace {

using test::Bytes;
using test::RecordingListener;
using webrtc::test::EncodedFrame;

// One id for the MID on both sides: the source's header extension, Config.mid_ext and the parser's
// map use it. If one of them differed, GetExtension would find no MID.
constexpr int kMidId = 2;

// Writes `packets` with RFC 4571 framing (a 16-bit length before each) to a
// new temporary file and returns its path.
std::string WriteStreamFile(const std::vector<RecordingListener::Packet>& packets) {
  // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/korvel-send-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::ofstream out(path, std::ios::binary);
  for (const auto& p : packets) {
    // High byte first, as RFC 4571 has it: a packet of 1200 bytes (0x04B0) gets 04 B0. Two bytes
    // hold sizes up to 65535.
    const char length[2] = {static_cast<char>(p.bytes.size() >> 8), static_cast<char>(p.bytes.size())};
    out.write(length, 2);
    out.write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
  }
  // Closes only mkstemp's descriptor. `out` opened the file by name and flushes it when it is
  // destroyed on return, so the caller gets a complete file.
  close(fd);
  return path;
}

// The units of an Annex B frame, each behind a four-byte start code, as the
// depayloaders write them; with `dropAudSei` without H.264 delimiter and SEI.
Bytes AsDepayloaded(const Bytes& frame, bool dropAudSei) {
  std::vector<std::pair<size_t, size_t>> starts;  // (start code, unit)
  for (size_t i = 0; i + 3 <= frame.size(); ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) {
      // A zero before 00 00 01 is counted to the start code, not to the unit before it. For 00 00
      // 00 01 67 at the start of a frame the match is at i = 1 and the entry is (0, 4).
      starts.emplace_back(i > 0 && frame[i - 1] == 0 ? i - 1 : i, i + 3);
      // With the loop's own step this moves on to the first byte after the 01.
      i += 2;
    }
  }
  Bytes out;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t begin = starts[k].second;
    const size_t end = k + 1 < starts.size() ? starts[k + 1].first : frame.size();
    // The low five bits are the H.264 unit type: 0x09 gives 9 (delimiter), 0x06 gives 6 (SEI),
    // 0x65 gives 5 and stays. H.265 keeps its type in other bits, so its frames must be passed
    // with `dropAudSei` false.
    const uint8_t type = frame[begin] & 0x1F;
    if (dropAudSei && (type == 9 || type == 6)) continue;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), frame.begin() + begin, frame.begin() + end);
  }
  return out;
}

// One codec's round trip. The encoder, depayloader and decoder texts are pasted into pipeline
// descriptions. `payloadType` is not handed to the sender: it is what the packets must carry for
// `format`, and what the receiving caps announce.
struct VideoCase {
  const char* name;
  const char* encoder;  // ends in "appsink name=sink"
  quib_base::FrameFormat format;
  int payloadType;
  const char* depayloader;
  const char* encoding;
  const char* decoder;
};

// GStreamer is initialised once for each suite built on this fixture; a repeated gst_init does
// nothing. `listener_` is declared after `korvel_` and so destroyed before it, which is why a test
// gives its sender back itself instead of leaving it to the end.
class SendAdaptersGstreamerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
  std::unique_ptr<Korvel> korvel_{KorvelFactory::CreateKorvel()};
  RecordingListener listener_;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class VideoInteropTest : public SendAdaptersGstreamerTest, public ::testing::WithParamInterface<VideoCase> {};

// Sends every encoded frame, writes the collected packets to a file and lets GStreamer rebuild
// them twice: as depayloaded frames, compared byte by byte, and as decoded pictures, which are
// counted.
TEST_P(VideoInteropTest, DepayloadersRebuildTheFrames) {
  const VideoCase& c = GetParam();
  std::vector<EncodedFrame> frames = webrtc::test::EncodeFrames(c.encoder);
  // The source makes 60 frames. Without a lower bound an encoder that produced nothing would let
  // the loops below pass without a check.
  ASSERT_GE(frames.size(), 30u);
  ASSERT_TRUE(frames[0].key);

  Korvel::Config config;
  config.rtp_listener = &listener_;
  config.feedback_listener = &listener_;
  config.mid_ext = kMidId;
  std::snprintf(config.mid, sizeof(config.mid), "video");
  // Has to differ from kMidId, as two extensions in one packet cannot share an id.
  config.transport_cc = 3;
  VideoSendAdapter* sender = korvel_->createVideoSender(config);
  bool sawDelimiterOrSei = false;
  for (EncodedFrame& encoded : frames) {
    // Copied before the call so that the check after onFrame can show that the sender left the
    // caller's buffer unchanged.
    const Bytes original = encoded.data;
    // Nanoseconds to the 90 kHz video clock: one second, 1000000000 * 9 / 100000, gives 90000.
    // Multiplying first leaves a single truncation; 33333333 ns becomes 2999.
    quib_base::Frame frame =
        test::VideoFrame(c.format, encoded.data, static_cast<uint32_t>(encoded.pts_ns * 9 / 100000), encoded.key);
    sender->onFrame(frame);
    ASSERT_EQ(encoded.data, original);
    // The two forms differ exactly when a unit of type 9 or 6 was left out. For the other codecs
    // the value means nothing and is not looked at.
    sawDelimiterOrSei = sawDelimiterOrSei || AsDepayloaded(original, true) != AsDepayloaded(original, false);
  }
  korvel_->destoryVideoSender(sender);
  if (c.format == quib_base::FRAME_FORMAT_H264) {
    // Proves that the encoder really wrote units to drop; otherwise the H.264 comparison below
    // would pass without testing the skipping.
    EXPECT_TRUE(sawDelimiterOrSei);
  }
  // The top bit of the second RTP byte is the marker, the other seven are the payload type: 0xE4
  // is type 100 with the marker set.
  for (const auto& p : listener_.rtp()) ASSERT_EQ(p.bytes[1] & 0x7F, c.payloadType);

  const std::string path = WriteStreamFile(listener_.rtp());
  // `tee` feeds both sinks from one depayloader. Each branch has its own queue, and so its own
  // thread, to keep one from stalling the other. With sync=false the sinks do not wait for
  // presentation times.
  GstElement* pipeline =
      webrtc::test::Launch("filesrc location=" + path +
                           " ! application/x-rtp-stream,media=video,clock-rate=90000,encoding-name=" + c.encoding +
                           ",payload=" + std::to_string(c.payloadType) + " ! rtpstreamdepay ! " + c.depayloader +
                           " ! tee name=t t. ! queue ! appsink name=frames sync=false t. ! queue ! " + c.decoder +
                           " ! appsink name=decoded sync=false");
  ASSERT_NE(pipeline, nullptr);
  // The sinks are emptied one after the other. An appsink without a buffer limit keeps what
  // arrives meanwhile, so the decoder's branch can go on while this one is read.
  const std::vector<EncodedFrame> depayloaded = webrtc::test::PullAll(pipeline, "frames");
  const std::vector<EncodedFrame> decoded = webrtc::test::PullAll(pipeline, "decoded");
  EXPECT_TRUE(webrtc::test::NoBusError(pipeline));
  webrtc::test::Stop(pipeline);
  // Removed once the pipeline no longer reads it, and ahead of the size check, so that a mismatch
  // there leaves no file behind.
  std::remove(path.c_str());

  // Fatal, because the loop uses the index of a sent frame for the depayloaded one too.
  ASSERT_EQ(depayloaded.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    // For H.264 and H.265 the expected bytes are rebuilt, since the depayloaders write four-byte
    // start codes even where the encoder wrote three. VP8 and VP9 frames have no start codes and
    // must come back as they were.
    switch (c.format) {
      case quib_base::FRAME_FORMAT_H264:
        EXPECT_EQ(depayloaded[i].data, AsDepayloaded(frames[i].data, true));
        break;
      case quib_base::FRAME_FORMAT_H265:
        EXPECT_EQ(depayloaded[i].data, AsDepayloaded(frames[i].data, false));
        break;
      default:
        EXPECT_EQ(depayloaded[i].data, frames[i].data);
    }
  }
  EXPECT_EQ(decoded.size(), frames.size());
}

// A macro, so that it joins the string literals after it at compile time. At 60 frames and a key
// frame distance of 30 the run goes past one key frame interval, and the moving pattern gives the
// delta frames something to code.
#define KORVEL_TEST_SOURCE \
  "videotestsrc num-buffers=60 pattern=smpte horizontal-speed=2 ! video/x-raw,width=640,height=360,framerate=30/1 ! "

// The payload types are the ones the video receiver lists for its decoders: 100, 101, 127 and 121.
// The byte-stream and alignment=au caps make each H.264 or H.265 buffer one whole Annex B frame,
// which the comparison by index relies on.
INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoInteropTest,
    ::testing::Values(
        VideoCase{"Vp8",
                  KORVEL_TEST_SOURCE
                  "vp8enc deadline=1 keyframe-max-dist=30 target-bitrate=2000000 ! appsink name=sink sync=false",
                  quib_base::FRAME_FORMAT_VP8, 100, "rtpvp8depay", "VP8", "vp8dec"},
        VideoCase{"Vp9",
                  KORVEL_TEST_SOURCE
                  "vp9enc deadline=1 cpu-used=8 lag-in-frames=0 keyframe-max-dist=30 target-bitrate=2000000 "
                  "! appsink name=sink sync=false",
                  quib_base::FRAME_FORMAT_VP9, 101, "rtpvp9depay", "VP9", "vp9dec"},
        // x264 writes a delimiter before every frame and SEI in the first.
        VideoCase{
            "H264",
            KORVEL_TEST_SOURCE "x264enc tune=zerolatency key-int-max=30 bitrate=2000 aud=true "
                               "! video/x-h264,profile=constrained-baseline,stream-format=byte-stream,alignment=au "
                               "! appsink name=sink sync=false",
            quib_base::FRAME_FORMAT_H264, 127, "rtph264depay ! video/x-h264,stream-format=byte-stream,alignment=au",
            "H264", "h264parse ! openh264dec"},
        VideoCase{
            "H265",
            KORVEL_TEST_SOURCE "x265enc tune=zerolatency key-int-max=30 bitrate=2000 "
                               "! video/x-h265,stream-format=byte-stream,alignment=au ! appsink name=sink sync=false",
            quib_base::FRAME_FORMAT_H265, 121, "rtph265depay ! video/x-h265,stream-format=byte-stream,alignment=au",
            "H265", "h265parse ! avdec_h265"}),
    [](const ::testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

// Opus packets of a real payloader with its MID through the forwarded road.
TEST_F(SendAdaptersGstreamerTest, ForwardedOpusKeepsItsPacketsAndDecodes) {
  GError* error = nullptr;
  // The numbers start near 65500, so some 35 packets later they wrap to 0, well inside the run.
  // The fixed SSRC and payload type are compared again after forwarding.
  GstElement* source = gst_parse_launch(
      "audiotestsrc num-buffers=100 wave=sine ! audio/x-raw,rate=48000,channels=2 ! opusenc frame-size=20 "
      "! rtpopuspay name=pay pt=120 ssrc=305419896 seqnum-offset=65500 ! appsink name=sink sync=false",
      &error);
  // The message is evaluated only when the check fails, so a null `error` is not dereferenced.
  ASSERT_EQ(error, nullptr) << error->message;
  GstElement* pay = gst_bin_get_by_name(GST_BIN(source), "pay");
  GstElement* ext = gst_element_factory_make("rtphdrextmid", nullptr);
  ASSERT_NE(ext, nullptr);
  g_object_set(ext, "mid", "pub", nullptr);
  // The id must be set before the extension is added, and the extension added before the pipeline
  // plays, so that the first packet already carries the MID.
  gst_rtp_header_extension_set_id(GST_RTP_HEADER_EXTENSION(ext), kMidId);
  g_signal_emit_by_name(pay, "add-extension", ext);
  // The payloader holds its own reference to the extension, and the lookup by name returned a new
  // one to the payloader; both local references are dropped here.
  gst_object_unref(ext);
  gst_object_unref(pay);
  gst_element_set_state(source, GST_STATE_PLAYING);
  std::vector<EncodedFrame> packets = webrtc::test::PullAll(source, "sink");
  EXPECT_TRUE(webrtc::test::NoBusError(source));
  webrtc::test::Stop(source);
  // 100 buffers of 1024 samples are 102400 samples, or about 106 packets of 960.
  ASSERT_GE(packets.size(), 90u);

  Korvel::Config config;
  config.rtp_listener = &listener_;
  config.mid_ext = kMidId;
  std::snprintf(config.mid, sizeof(config.mid), "sub");  // same length as the publisher's
  AudioSendAdapter* sender = korvel_->createAudioSender(config);
  for (EncodedFrame& packet : packets) {
    const Bytes original = packet.data;
    quib_base::Frame frame = test::AudioFrame(quib_base::FRAME_FORMAT_OPUS, packet.data, 0, true);
    sender->onFrame(frame);
    ASSERT_EQ(packet.data, original);
  }
  korvel_->destoryAudioSender(sender);

  const auto out = listener_.rtp();
  ASSERT_EQ(out.size(), packets.size());
  webrtc::RtpHeaderExtensionMap map;
  // Without this registration the parser would not know which extension holds the MID.
  map.Register<webrtc::RtpMid>(kMidId);
  webrtc::RtpPacket in(&map), sent(&map);
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(in.Parse(packets[i].data.data(), packets[i].data.size()));
    ASSERT_TRUE(sent.Parse(out[i].bytes.data(), out[i].bytes.size()));
    EXPECT_EQ(sent.SequenceNumber(), i);  // the source's run crosses 65535 -> 0
    EXPECT_EQ(sent.Ssrc(), 305419896u);
    EXPECT_EQ(sent.Timestamp(), in.Timestamp());
    EXPECT_EQ(sent.PayloadType(), 120);
    EXPECT_EQ(sent.Marker(), in.Marker());
    // Holds because "pub" and "sub" are equally long; a MID of another length could change the
    // header's size.
    EXPECT_EQ(sent.size(), in.size());
    // With both ends given, std::equal compares the lengths too, so a shortened payload fails.
    EXPECT_TRUE(std::equal(sent.payload().begin(), sent.payload().end(), in.payload().begin(), in.payload().end()));
    std::string inMid, outMid;
    ASSERT_TRUE(in.GetExtension<webrtc::RtpMid>(&inMid));
    EXPECT_EQ(inMid, "pub");
    ASSERT_TRUE(sent.GetExtension<webrtc::RtpMid>(&outMid));
    EXPECT_EQ(outMid, "sub");
  }

  const std::string path = WriteStreamFile(out);
  // The file holds bare packets, so media type, clock rate and encoding have to come from the
  // caps.
  GstElement* pipeline = webrtc::test::Launch(
      "filesrc location=" + path +
      " ! application/x-rtp-stream,media=audio,clock-rate=48000,encoding-name=OPUS,payload=120 ! rtpstreamdepay "
      "! rtpopusdepay ! opusdec ! appsink name=decoded sync=false");
  ASSERT_NE(pipeline, nullptr);
  const std::vector<EncodedFrame> decoded = webrtc::test::PullAll(pipeline, "decoded");
  EXPECT_TRUE(webrtc::test::NoBusError(pipeline));
  webrtc::test::Stop(pipeline);
  std::remove(path.c_str());
  EXPECT_EQ(decoded.size(), packets.size());
}

}  // namespace
}  // namespace korvel
