#include "modules/rtp_rtcp/source/rtcp_receiver.h"

#include "modules/rtp_rtcp/include/ntp_time.h"
#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"
#include "modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "rtc_base/logging.h"
#include "rtc_base/time_utils.h"
#include "system_wrappers/clock.h"

namespace webrtc {

RTCPReceiver::RTCPReceiver(Clock* clock, uint32_t local_ssrc) : clock_(clock), local_ssrc_(local_ssrc) {}

bool RTCPReceiver::IncomingPacket(const uint8_t* packet, size_t length, RtcpMode mode, PacketInformation* info) {
  info->nack_sequence_numbers.clear();
  info->intra_frame_request = false;
  if (mode == RtcpMode::kOff) return false;
  rtcp::CompoundPacketReader reader(packet, length, mode);
  if (!reader.valid()) {
    WarnMalformed("datagram", length);
    return false;
  }
  rtcp::CommonHeader header;
  while (reader.Next(&header)) {
    switch (header.type()) {
      case rtcp::SenderReport::kPacketType:
      case rtcp::ReceiverReport::kPacketType: HandleReportBlocks(header); break;
      case rtcp::Rtpfb::kPacketType:
        if (header.fmt() == rtcp::Nack::kFeedbackMessageType) {
          HandleNack(header, info);
        }
        break;
      case rtcp::Psfb::kPacketType: HandlePayloadSpecific(header, info); break;
      default: break;  // Not for a sender, or unknown: skipped.
    }
  }
  return true;
}

void RTCPReceiver::HandleReportBlocks(const rtcp::CommonHeader& header) {
  const std::vector<rtcp::ReportBlock>* blocks = nullptr;
  rtcp::SenderReport sender_report;
  rtcp::ReceiverReport receiver_report;
  if (header.type() == rtcp::SenderReport::kPacketType) {
    if (!sender_report.Parse(header)) {
      return WarnMalformed("sender report", header.packet_size());
    }
    blocks = &sender_report.report_blocks();
  } else {
    if (!receiver_report.Parse(header)) {
      return WarnMalformed("receiver report", header.packet_size());
    }
    blocks = &receiver_report.report_blocks();
  }
  for (const rtcp::ReportBlock& block : *blocks) {
    // LSR 0: the receiver has no sender report of ours yet.
    if (block.source_ssrc() != local_ssrc_ || block.last_sr() == 0) continue;
    const uint32_t now =
        CompactNtp(NtpTime::FromUnixMs(clock_->WallTimeInMicroseconds() / rtc::kNumMicrosecsPerMillisec));
    const int64_t rtt = CompactNtpIntervalToMs(now - block.last_sr() - block.delay_since_last_sr());
    rtt_ms_.store(rtt > 0 ? rtt : 1, std::memory_order_relaxed);
  }
}

void RTCPReceiver::HandleNack(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Nack nack;
  if (!nack.Parse(header)) return WarnMalformed("nack", header.packet_size());
  if (nack.media_ssrc() != local_ssrc_) return;
  info->nack_sequence_numbers.insert(info->nack_sequence_numbers.end(), nack.packet_ids().begin(),
                                     nack.packet_ids().end());
}

void RTCPReceiver::HandlePayloadSpecific(const rtcp::CommonHeader& header, PacketInformation* info) {
  if (header.fmt() == rtcp::Pli::kFeedbackMessageType) {
    rtcp::Pli pli;
    if (!pli.Parse(header)) return WarnMalformed("pli", header.packet_size());
    if (pli.media_ssrc() == local_ssrc_) info->intra_frame_request = true;
  } else if (header.fmt() == rtcp::Fir::kFeedbackMessageType) {
    rtcp::Fir fir;
    if (!fir.Parse(header)) return WarnMalformed("fir", header.packet_size());
    for (const rtcp::Fir::Request& request : fir.requests()) {
      if (request.ssrc == local_ssrc_) info->intra_frame_request = true;
    }
  }
}

void RTCPReceiver::WarnMalformed(const char* what, size_t length) {
  // The 1st, 2nd, 4th, 8th ... occurrence: a flood does not flood the log.
  const uint32_t count = ++malformed_count_;
  if ((count & (count - 1)) != 0) return;
  RTC_LOG(LS_WARNING) << "malformed RTCP " << what << " dropped (" << length << " bytes, ssrc " << local_ssrc_ << ", "
                      << count << " so far)";
}

}  // namespace webrtc
