/*
 * Turns each RTP packet into one entry for the frame assembler. The constructor fills two tables
 * indexed by payload type, and OnRtpPacket uses them to pick the depacketizer and codec after any
 * RED header is removed. Packets without usable data still go in as filler, while malformed ones
 * are logged and never reach the assembler.
 */
#include "video/rtp_video_stream_receiver.h"

#include "modules/rtp_rtcp/source/red_payload_parser.h"
#include "rtc_base/logging.h"

namespace webrtc {

RtpVideoStreamReceiver::RtpVideoStreamReceiver(const VideoReceiveStream::Config& config, Clock* clock,
                                               FrameAssembler::Observer* observer)
    : clock_(clock), red_payload_type_(config.rtp.red_payload_type), assembler_(observer) {
  codecs_.fill(kVideoCodecGeneric);
  for (const VideoReceiveStream::Decoder& decoder : config.decoders) {
    // Payload types index the tables directly, so a value outside 0 to 127 must be skipped here.
    if (decoder.payload_type < 0 || decoder.payload_type >= static_cast<int>(kPayloadTypes)) continue;
    const VideoCodecType codec = PayloadStringToCodecType(decoder.video_format.name);
    depacketizers_[decoder.payload_type] = CreateVideoRtpDepacketizer(codec);
    // A codec without a depacketizer leaves a null entry, which OnRtpPacket turns into filler.
    if (depacketizers_[decoder.payload_type]) {
      codecs_[decoder.payload_type] = codec;
    } else {
      RTC_LOG(LS_INFO) << "No depacketizer for " << decoder.video_format.name << ": payload type "
                       << decoder.payload_type << " is not received";
    }
  }
}

void RtpVideoStreamReceiver::OnRtpPacket(const RtpPacket& packet) {
  PacketBuffer::Packet& p = scratch_;
  p.seq = unwrapper_.Unwrap(packet.SequenceNumber());
  p.timestamp = packet.Timestamp();
  p.marker = packet.Marker();
  p.filler = false;
  // scratch_ still holds the previous packet, and depacketizers append to the bitstream, so old
  // info and bytes must go first.
  p.info = DepacketizedPayload();
  p.bitstream.clear();

  uint8_t payload_type = packet.PayloadType();
  rtc::ArrayView<const uint8_t> payload = packet.payload();
  // An empty RED payload skips the parser and ends up as filler below, not as malformed.
  if (payload_type == red_payload_type_ && !payload.empty()) {
    RedPrimaryBlock primary;
    if (!ParseRedPrimaryBlock(payload, &primary)) return OnMalformed(packet, "RED header");
    payload_type = primary.payload_type;
    payload = primary.data;
  }
  p.payload_type = payload_type;
  p.codec = codecs_[payload_type];
  VideoRtpDepacketizer* depacketizer = depacketizers_[payload_type].get();
  if (payload.empty() || depacketizer == nullptr) {
    p.filler = true;
  } else if (!depacketizer->Parse(payload, &p.info, &p.bitstream)) {
    return OnMalformed(packet, "payload");
  }
  assembler_.InsertPacket(&p, clock_->TimeInMilliseconds());
}

// The count is raised before the modulo test, so malformed packets 1 to 10 are logged, then the
// 1000th, the 2000th and so on.
void RtpVideoStreamReceiver::OnMalformed(const RtpPacket& packet, const char* what) {
  // Rate-limited: the first few, then one in a thousand.
  if (malformed_count_++ < 10 || malformed_count_ % 1000 == 0) {
    RTC_LOG(LS_WARNING) << "Malformed " << what << " dropped: SSRC " << packet.Ssrc() << ", sequence number "
                        << packet.SequenceNumber() << ", payload type " << int{packet.PayloadType()} << ", "
                        << packet.payload_size() << " payload bytes (" << malformed_count_ << " so far)";
  }
}

}  // namespace webrtc
