// fuzz-libs: webrtc_platform
// fuzz-seeds: platform/webrtc/test/rtp_rtcp/data
//
// Outside RTP and RTCP through the engine layer's parsers. The first byte
// of the input picks nothing: every input is read both as one RTP packet
// and as an RTCP datagram in both modes. What parses is written again and
// must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"
#include "modules/rtp_rtcp/source/rtcp_packet/bye.h"
#include "modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"
#include "modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "modules/rtp_rtcp/source/rtcp_packet/remb.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"

namespace {

using namespace webrtc;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void FuzzRtp(const uint8_t* data, size_t size) {
  static const RtpHeaderExtensionMap map = [] {
    RtpHeaderExtensionMap m;
    m.Register<TransportSequenceNumber>(3);
    m.Register<RtpMid>(5);
    return m;
  }();
  RtpPacket packet(&map);
  if (!packet.Parse(data, size)) return;
  Check(packet.size() == size);
  Check(packet.headers_size() + packet.payload_size() + packet.padding_size() == size);
  uint16_t transport_seq;
  packet.GetExtension<TransportSequenceNumber>(&transport_seq);
  std::string mid;
  if (packet.GetExtension<RtpMid>(&mid)) {
    // The forwarding road: overwrite an element of the same length in place.
    rtc::ArrayView<uint8_t> room = packet.AllocateExtension(kRtpExtensionMid, mid.size());
    if (!room.empty()) BaseRtpStringExtension::Write(room, mid);
    Check(packet.size() == size);
  }
  // New elements on a packet without payload, then the result reads back.
  packet.SetExtension<TransportSequenceNumber>(uint16_t{1});
  packet.AllocateRawExtension(size % 256, size % 20);
  RtpPacket again(&map);
  Check(again.Parse(packet.data(), packet.size()));
}

template <typename P>
void RoundTrip(const rtcp::CommonHeader& header) {
  P packet;
  if (!packet.Parse(header)) return;
  std::vector<uint8_t> built = packet.Build();
  if (built.empty()) return;
  rtcp::CommonHeader rebuilt;
  Check(rebuilt.Parse(built.data(), built.size()));
  P again;
  Check(again.Parse(rebuilt));
}

void ParseOne(const rtcp::CommonHeader& header) {
  switch (header.type()) {
    case rtcp::SenderReport::kPacketType:
      RoundTrip<rtcp::SenderReport>(header);
      break;
    case rtcp::ReceiverReport::kPacketType:
      RoundTrip<rtcp::ReceiverReport>(header);
      break;
    case rtcp::Sdes::kPacketType:
      RoundTrip<rtcp::Sdes>(header);
      break;
    case rtcp::Bye::kPacketType:
      RoundTrip<rtcp::Bye>(header);
      break;
    case rtcp::Rtpfb::kPacketType:
      RoundTrip<rtcp::Nack>(header);
      RoundTrip<rtcp::TransportFeedback>(header);
      break;
    case rtcp::Psfb::kPacketType: {
      RoundTrip<rtcp::Pli>(header);
      RoundTrip<rtcp::Fir>(header);
      rtcp::Remb remb;
      remb.Parse(header);
      break;
    }
    default:
      break;
  }
}

void FuzzRtcp(const uint8_t* data, size_t size) {
  for (RtcpMode mode : {RtcpMode::kCompound, RtcpMode::kReducedSize}) {
    rtcp::CompoundPacketReader reader(data, size, mode);
    rtcp::CommonHeader header;
    while (reader.Next(&header)) ParseOne(header);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Copied so that the sanitizer sees any read past the datagram.
  std::vector<uint8_t> datagram(data, data + size);
  FuzzRtp(datagram.data(), datagram.size());
  FuzzRtcp(datagram.data(), datagram.size());
  return 0;
}
