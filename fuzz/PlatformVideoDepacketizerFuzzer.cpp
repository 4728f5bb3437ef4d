// fuzz-libs: webrtc_platform
// fuzz-seeds: platform/webrtc/test/video_coding/data
//
// Outside video RTP payloads through the receive path's parsers. The first
// byte picks the target: 0 VP8 depacketizer, 1 H.264 depacketizer, 2 SPS,
// PPS and slice-header readers, 3 RED primary block, 4 a run of packets
// (each: one flag byte, one length byte, the payload) depacketized and
// assembled into frames, with the H.264 parameter-set check; 5 VP9
// depacketizer with the key-frame header, 6 H.265 depacketizer, 7 H.265
// VPS, SPS, PPS and slice-header readers, 8 a run as in 4 of VP9 and H.265
// packets, with the H.265 parameter-set check.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common_video/h264/sps_parser.h"
#include "common_video/h265/h265_sps_parser.h"
#include "modules/rtp_rtcp/source/red_payload_parser.h"
#include "modules/video_coding/frame_assembler.h"
#include "modules/video_coding/video_rtp_depacketizer_h264.h"
#include "modules/video_coding/video_rtp_depacketizer_h265.h"
#include "modules/video_coding/video_rtp_depacketizer_vp8.h"
#include "modules/video_coding/video_rtp_depacketizer_vp9.h"

namespace {

class NullObserver : public webrtc::FrameAssembler::Observer {
  void OnFrameAssembled(webrtc::AssembledFrame frame) override {
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < frame.image.size(); ++i) sink = sink ^ frame.image.data()[i];
  }
  void OnKeyFrameNeeded(const char*) override {}
};

void Depacketize(webrtc::VideoRtpDepacketizer& depacketizer, const uint8_t* data, size_t size) {
  webrtc::DepacketizedPayload info;
  std::vector<uint8_t> bitstream;
  depacketizer.Parse(rtc::ArrayView<const uint8_t>(data, size), &info, &bitstream);
}

// `vpx` and `nal`: the depacketizers of the two codecs a run mixes.
void AssembleRun(const uint8_t* data, size_t size, webrtc::VideoCodecType vpx_codec, webrtc::VideoRtpDepacketizer& vpx,
                 webrtc::VideoCodecType nal_codec, webrtc::VideoRtpDepacketizer& nal) {
  NullObserver observer;
  webrtc::FrameAssembler assembler(&observer);
  int64_t seq = 1000;
  uint32_t timestamp = 0;
  int64_t now_ms = 0;
  for (size_t offset = 0; offset + 2 <= size;) {
    // flags: bit 0 marker, bit 1 H.264 or H.265, bit 2 filler, bit 3 new time stamp,
    // bits 4-7 sequence step - 8 (reordering and jumps).
    const uint8_t flags = data[offset];
    const size_t length = data[offset + 1];
    offset += 2;
    if (length > size - offset) break;
    webrtc::PacketBuffer::Packet packet;
    seq += static_cast<int>(flags >> 4) - 8;
    if (flags & 0x08) timestamp += 3000;
    now_ms += 7;
    packet.seq = seq;
    packet.timestamp = timestamp;
    packet.marker = flags & 0x01;
    packet.filler = flags & 0x04;
    packet.codec = (flags & 0x02) ? nal_codec : vpx_codec;
    packet.payload_type = (flags & 0x02) ? 127 : 100;
    webrtc::VideoRtpDepacketizer& depacketizer = (flags & 0x02) ? nal : vpx;
    const rtc::ArrayView<const uint8_t> payload(data + offset, length);
    offset += length;
    if (!packet.filler && !depacketizer.Parse(payload, &packet.info, &packet.bitstream)) continue;
    assembler.InsertPacket(&packet, now_ms);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t target = data[0] % 9;
  ++data;
  --size;
  switch (target) {
    case 0: {
      webrtc::VideoRtpDepacketizerVp8 vp8;
      Depacketize(vp8, data, size);
      break;
    }
    case 1: {
      webrtc::VideoRtpDepacketizerH264 h264;
      Depacketize(h264, data, size);
      break;
    }
    case 2:
      webrtc::SpsParser::ParseSps(data, size);
      webrtc::PpsParser::ParsePpsIds(data, size);
      webrtc::PpsParser::ParsePpsIdFromSlice(data, size);
      break;
    case 3: {
      webrtc::RedPrimaryBlock primary;
      webrtc::ParseRedPrimaryBlock(rtc::ArrayView<const uint8_t>(data, size), &primary);
      break;
    }
    case 4: {
      webrtc::VideoRtpDepacketizerVp8 vp8;
      webrtc::VideoRtpDepacketizerH264 h264;
      AssembleRun(data, size, webrtc::kVideoCodecVP8, vp8, webrtc::kVideoCodecH264, h264);
      break;
    }
    case 5: {
      webrtc::VideoRtpDepacketizerVp9 vp9;
      Depacketize(vp9, data, size);
      uint16_t width, height;
      webrtc::VideoRtpDepacketizerVp9::ParseKeyFrameSize(rtc::ArrayView<const uint8_t>(data, size), &width, &height);
      break;
    }
    case 6: {
      webrtc::VideoRtpDepacketizerH265 h265;
      Depacketize(h265, data, size);
      break;
    }
    case 7:
      webrtc::H265SpsParser::ParseSps(data, size);
      webrtc::H265SpsParser::ParseVpsId(data, size);
      webrtc::H265SpsParser::ParsePpsIds(data, size);
      if (size > 0) webrtc::H265SpsParser::ParsePpsIdFromSlice(data[0] & 0x1F, data + 1, size - 1);
      break;
    case 8: {
      webrtc::VideoRtpDepacketizerVp9 vp9;
      webrtc::VideoRtpDepacketizerH265 h265;
      AssembleRun(data, size, webrtc::kVideoCodecVP9, vp9, webrtc::kVideoCodecH265, h265);
      break;
    }
  }
  return 0;
}
