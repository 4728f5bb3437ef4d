// Reads RTP written by GStreamer's payloaders with its MID and transport-wide
// sequence number header-extension writers (rtphdrextmid, rtphdrexttwcc),
// and the compound RTCP of GStreamer's RTP session.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtphdrext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"
#include "modules/rtp_rtcp/source/rtcp_packet/bye.h"
#include "modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"

namespace webrtc {
namespace {

constexpr int kMidId = 1;
constexpr int kTransportSeqId = 5;
constexpr uint32_t kSsrc = 0x1234;
constexpr uint16_t kFirstSeq = 100;

// Hands the payloader a MID writer with our MID; the TWCC writer comes from
// the payloader's own lookup of the URI in the caps.
GstRTPHeaderExtension* OnRequestExtension(GstElement*, guint id, const gchar* uri, gpointer mid) {
  if (std::string(uri) != RtpExtension::kMidUri) return nullptr;
  GstRTPHeaderExtension* ext = gst_rtp_header_extension_create_from_uri(uri);
  gst_rtp_header_extension_set_id(ext, id);
  g_object_set(ext, "mid", static_cast<const char*>(mid), nullptr);
  return ext;
}

// Runs a pipeline that ends in an appsink named "sink" and returns every
// buffer it takes. A payloader named "pay" gets a MID writer with `mid`.
std::vector<std::vector<uint8_t>> Capture(const std::string& description, const std::string& mid) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr) {
    ADD_FAILURE() << description << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return {};
  }
  if (GstElement* pay = gst_bin_get_by_name(GST_BIN(pipeline), "pay")) {
    g_signal_connect(pay, "request-extension", G_CALLBACK(OnRequestExtension), const_cast<char*>(mid.c_str()));
    gst_object_unref(pay);
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  std::vector<std::vector<uint8_t>> packets;
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      packets.emplace_back(map.data, map.data + map.size);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return packets;
}

// `source ! payloader` with the MID and transport-wide sequence number
// extensions negotiated in the caps.
std::vector<std::vector<uint8_t>> CaptureRtp(const std::string& source, const std::string& payloader,
                                             const std::string& mid) {
  return Capture(source + " ! " + payloader + " name=pay ssrc=" + std::to_string(kSsrc) + " seqnum-offset=" +
                     std::to_string(kFirstSeq) + " ! application/x-rtp,extmap-" + std::to_string(kMidId) + "=(string)" +
                     RtpExtension::kMidUri + ",extmap-" + std::to_string(kTransportSeqId) + "=(string)" +
                     RtpExtension::kTransportSequenceNumberUri + " ! appsink name=sink sync=false",
                 mid);
}

struct GstCase {
  const char* name;
  const char* source;
  const char* payloader;
  const char* mid;
};

class RtpRtcpGstreamerTest : public ::testing::TestWithParam<GstCase> {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

// GStreamer's RTP session sends SR + SDES (CNAME and TOOL) compounds every
// 100 ms here while it sends audio, and a BYE at the end.
TEST(RtcpGstreamerTest, ParsesSessionSenderReportsAndSdes) {
  gst_init(nullptr, nullptr);
  std::vector<std::vector<uint8_t>> datagrams = Capture(
      "rtpsession name=s rtcp-min-interval=100000000 "
      "audiotestsrc is-live=true num-buffers=60 ! opusenc ! rtpopuspay ssrc=" +
          std::to_string(kSsrc) +
          " ! s.send_rtp_sink s.send_rtp_src ! fakesink "
          "s.send_rtcp_src ! appsink name=sink sync=false",
      "");
  ASSERT_GE(datagrams.size(), 2u);
  uint32_t last_packet_count = 0;
  int byes = 0;
  for (const std::vector<uint8_t>& datagram : datagrams) {
    rtcp::CompoundPacketReader reader(datagram.data(), datagram.size(), RtcpMode::kCompound);
    ASSERT_TRUE(reader.valid());
    rtcp::CommonHeader header;
    ASSERT_TRUE(reader.Next(&header));
    rtcp::SenderReport sr;
    ASSERT_TRUE(sr.Parse(header));
    EXPECT_EQ(sr.sender_ssrc(), kSsrc);
    EXPECT_TRUE(sr.ntp().Valid());
    EXPECT_GE(sr.sender_packet_count(), last_packet_count);
    last_packet_count = sr.sender_packet_count();
    // Written again, the report is the same bytes.
    std::vector<uint8_t> built = sr.Build();
    EXPECT_EQ(built, std::vector<uint8_t>(datagram.begin(), datagram.begin() + built.size()));

    ASSERT_TRUE(reader.Next(&header));
    rtcp::Sdes sdes;
    ASSERT_TRUE(sdes.Parse(header));
    ASSERT_EQ(sdes.chunks().size(), 1u);
    EXPECT_EQ(sdes.chunks()[0].ssrc, kSsrc);
    EXPECT_NE(sdes.chunks()[0].cname.find('@'), std::string::npos);
    // At the end of the stream the session says goodbye.
    if (reader.Next(&header)) {
      rtcp::Bye bye;
      ASSERT_TRUE(bye.Parse(header));
      EXPECT_EQ(bye.sender_ssrc(), kSsrc);
      ++byes;
    }
    EXPECT_FALSE(reader.Next(&header));
  }
  EXPECT_GT(last_packet_count, 0u);
  EXPECT_LE(byes, 1);
}

TEST_P(RtpRtcpGstreamerTest, ParsesHeaderExtensionsAndPayload) {
  const GstCase& c = GetParam();
  std::vector<std::vector<uint8_t>> packets = CaptureRtp(c.source, c.payloader, c.mid);
  ASSERT_GE(packets.size(), 3u);

  RtpHeaderExtensionMap map;
  ASSERT_TRUE(map.Register<RtpMid>(kMidId));
  ASSERT_TRUE(map.Register<TransportSequenceNumber>(kTransportSeqId));
  RtpPacket packet(&map);
  uint16_t expected_seq = kFirstSeq;
  for (const std::vector<uint8_t>& bytes : packets) {
    SCOPED_TRACE(expected_seq);
    ASSERT_TRUE(packet.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(packet.Ssrc(), kSsrc);
    EXPECT_EQ(packet.SequenceNumber(), expected_seq);
    std::string mid;
    ASSERT_TRUE(packet.GetExtension<RtpMid>(&mid));
    EXPECT_EQ(mid, c.mid);
    uint16_t transport_seq = 0;
    ASSERT_TRUE(packet.GetExtension<TransportSequenceNumber>(&transport_seq));
    EXPECT_EQ(transport_seq, packet.SequenceNumber());  // Counted alike here.
    EXPECT_GT(packet.payload_size(), 0u);
    EXPECT_EQ(packet.headers_size() + packet.payload_size() + packet.padding_size(), bytes.size());

    // Rewriting the MID in place keeps every other byte.
    rtc::ArrayView<uint8_t> room = packet.AllocateExtension(kRtpExtensionMid, mid.size());
    ASSERT_EQ(room.size(), mid.size());
    std::string other(mid.size(), 'z');
    ASSERT_TRUE(BaseRtpStringExtension::Write(room, other));
    std::vector<uint8_t> rewritten(packet.data(), packet.data() + packet.size());
    ASSERT_EQ(rewritten.size(), bytes.size());
    size_t changed = 0;
    for (size_t i = 0; i < bytes.size(); ++i) changed += rewritten[i] != bytes[i];
    EXPECT_EQ(changed, mid.size());
    ++expected_seq;
  }
}

INSTANTIATE_TEST_SUITE_P(Payloaders, RtpRtcpGstreamerTest,
                         ::testing::Values(GstCase{"OpusShortMid", "audiotestsrc num-buffers=10 ! opusenc",
                                                   "rtpopuspay", "a0"},
                                           GstCase{"Vp8SixteenByteMid",
                                                   "videotestsrc num-buffers=5 ! video/x-raw,width=320,height=240 "
                                                   "! vp8enc deadline=1",
                                                   "rtpvp8pay", "0123456789abcdef"}),
                         [](const ::testing::TestParamInfo<GstCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace webrtc
