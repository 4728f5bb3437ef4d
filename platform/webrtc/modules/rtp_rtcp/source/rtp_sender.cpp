/*
 * Numbers the packets of one stream, sends them, and resends stored copies on request. A packet
 * passes through InitPacket, is filled by the caller, and then goes to SendToNetwork, which writes
 * its numbers and, once the transport has taken it, updates the history, the media byte window and
 * the send state. OnReceivedNack reads that history and limits itself by that window. One mutex
 * guards all of this state and stays held across transport calls.
 */
#include "modules/rtp_rtcp/source/rtp_sender.h"

#include <algorithm>

#include "modules/rtp_rtcp/source/byte_io.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "rtc_base/logging.h"
#include "rtc_base/random.h"
#include "rtc_base/rate_limiter.h"
#include "rtc_base/time_utils.h"
#include "system_wrappers/clock.h"

namespace webrtc {
namespace {

// RateStatistics counts bytes; the scale only matters for Rate().
constexpr float kBitsPerByteScale = 8000.0f;

// Any 16-bit start will do: the counter wraps from 65535 to 0, and the history looks packets up
// modulo 65536.
uint16_t RandomStartSequenceNumber(uint32_t ssrc) {
  Random random(static_cast<uint64_t>(rtc::TimeMicros()) ^ (uint64_t{ssrc} << 20));
  return random.Rand<uint16_t>();
}

// The one-byte form stores the length minus one, so an empty value cannot be expressed in it and
// needs the two-byte form.
bool FitsOneByteForm(int id, size_t length) {
  return id <= RtpExtension::kOneByteHeaderExtensionMaxId && length >= 1 &&
         length <= RtpExtension::kOneByteHeaderExtensionMaxValueSize;
}

}  // namespace

RTPSender::RTPSender(Clock* clock, Transport* transport, uint32_t ssrc, RateLimiter* retransmission_rate_limiter)
    : clock_(clock),
      transport_(transport),
      retransmission_rate_limiter_(retransmission_rate_limiter),
      ssrc_(ssrc),
      sequence_number_(RandomStartSequenceNumber(ssrc)),
      media_bytes_(kRateWindowMs, kBitsPerByteScale),
      retransmit_bytes_(kRateWindowMs, kBitsPerByteScale) {}

void RTPSender::SetSendingMediaStatus(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  sending_media_ = enabled;
}

bool RTPSender::SendingMedia() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sending_media_;
}

bool RTPSender::RegisterRtpHeaderExtension(absl::string_view uri, int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return extensions_.RegisterByUri(id, std::string(uri));
}

void RTPSender::SetMid(const std::string& mid) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Packets pick this up at their next InitPacket; one already initialised keeps the MID written
  // into it.
  mid_ = mid;
}

void RTPSender::SetStorePacketsStatus(bool enable, uint16_t number_to_store) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A changed capacity drops the stored packets, so NACKs for them go unanswered; setting the same
  // capacity again keeps them.
  history_.SetCapacity(enable ? number_to_store : 0);
}

void RTPSender::InitPacket(RtpPacket* packet) const {
  std::lock_guard<std::mutex> lock(mutex_);
  packet->IdentifyExtensions(extensions_);
  // Callers reuse one packet object, so the old contents must go before SSRC and extensions are
  // written.
  packet->Clear();
  packet->SetSsrc(ssrc_);
  const int mid_id = extensions_.GetId(kRtpExtensionMid);
  const bool with_mid = mid_id != RtpHeaderExtensionMap::kInvalidId && !mid_.empty() &&
                        mid_.size() <= BaseRtpStringExtension::kMaxValueSizeBytes;
  const int tw_id = extensions_.GetId(kRtpExtensionTransportSequenceNumber);
  const bool with_tw = tw_id != RtpHeaderExtensionMap::kInvalidId;
  // A packet takes the one-byte form when its first element fits it, and
  // then refuses elements that do not: the element that needs the two-byte
  // form goes first.
  const bool mid_first = !with_tw || !FitsOneByteForm(mid_id, mid_.size());
  // A MID too long for the one-byte form goes first and sets the two-byte form. A short MID goes
  // second, so that a transport number whose id is too high for the one-byte form can set the form
  // instead.
  if (with_mid && mid_first) packet->SetExtension<RtpMid>(mid_);
  // The zero holds the place, so headers_size() already counts the element when callers work out
  // their payload room.
  if (with_tw) packet->SetExtension<TransportSequenceNumber>(0);
  if (with_mid && !mid_first) packet->SetExtension<RtpMid>(mid_);
}

bool RTPSender::SendToNetwork(RtpPacket* packet) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refused before a number is taken, so the refusal leaves no gap in the sequence.
  if (!sending_media_ || packet->size() > kDefaultMaxPacketSize) return false;
  const uint16_t sequence_number = sequence_number_++;
  packet->SetSequenceNumber(sequence_number);
  PacketOptions options;
  size_t tw_offset = 0;
  // An element of the same length is handed back as it is.
  rtc::ArrayView<uint8_t> tw =
      packet->AllocateExtension(kRtpExtensionTransportSequenceNumber, TransportSequenceNumber::kValueSizeBytes);
  if (!tw.empty()) {
    // This counter holds the last number used, so the first packet carries 1; sequence_number_
    // holds the next one to use.
    TransportSequenceNumber::Write(tw, ++transport_sequence_number_);
    options.packet_id = transport_sequence_number_;
    // Remembered so that a resend can overwrite the number in the stored copy. The RTP header
    // comes first, so 0 is free to mean no element.
    tw_offset = static_cast<size_t>(tw.data() - packet->data());
  }
  if (!transport_->SendRtp(packet->data(), packet->size(), options)) {
    // Not sent: the numbers stay free for the next packet.
    --sequence_number_;
    // Stepping back is exact because the mutex has been held since the numbers were taken.
    if (!tw.empty()) --transport_sequence_number_;
    return false;
  }
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Stored only after the transport took it: a refused packet's number is used again, and a
  // repeated number would make the history start anew.
  history_.Store(sequence_number, packet->data(), packet->size(), tw_offset);
  media_bytes_.Update(packet->size(), now_ms);
  send_state_.has_sent = true;
  send_state_.last_rtp_timestamp = packet->Timestamp();
  send_state_.last_send_time_ms = now_ms;
  send_state_.last_payload_type = packet->PayloadType();
  ++send_state_.packets_sent;
  send_state_.payload_bytes_sent += static_cast<uint32_t>(packet->payload_size());
  return true;
}

// With 100000 media bytes in the window and 199000 resent, a packet of 1000 still passes and the
// next one is refused. With no media in the window nothing is resent. The external limiter is
// asked only about packets that pass this bound.
bool RTPSender::TryUseRetransmitBudget(size_t size, int64_t now_ms) {
  const uint64_t media = media_bytes_.Sum(now_ms);
  const uint64_t resent = retransmit_bytes_.Sum(now_ms);
  if (resent + size > kRetransmitBudgetFactor * media) return false;
  if (retransmission_rate_limiter_ && !retransmission_rate_limiter_->TryUseRate(size)) {
    return false;
  }
  retransmit_bytes_.Update(size, now_ms);
  return true;
}

size_t RTPSender::OnReceivedNack(const std::vector<uint16_t>& sequence_numbers, int64_t rtt_ms) {
  const int64_t min_interval_ms = std::max(rtt_ms, kMinRetransmitIntervalMs);
  size_t resent = 0;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!sending_media_) return 0;
  for (uint16_t sequence_number : sequence_numbers) {
    RtpPacketHistory::StoredPacket* stored = history_.Find(sequence_number);
    if (stored == nullptr) continue;
    // With an interval of 80 ms and a resend at 1000, requests up to 1079 are ignored and one at
    // 1080 is answered. The -1 of a packet never resent skips the test.
    if (stored->last_resend_ms >= 0 && now_ms - stored->last_resend_ms < min_interval_ms) {
      continue;
    }
    if (!TryUseRetransmitBudget(stored->size, now_ms)) {
      RTC_LOG(LS_VERBOSE) << "retransmission budget used up; ssrc " << ssrc_ << " seq " << sequence_number;
      continue;
    }
    uint8_t* bytes = history_.Data(*stored);
    PacketOptions options;
    if (stored->transport_seq_offset != 0) {
      WriteBigEndian16(bytes + stored->transport_seq_offset, ++transport_sequence_number_);
      options.packet_id = transport_sequence_number_;
    }
    // Set before the outcome is known, so a refused attempt also starts the waiting interval.
    stored->last_resend_ms = now_ms;
    if (transport_->SendRtp(bytes, stored->size, options)) {
      ++resent;
    }
  }
  return resent;
}

RTPSender::SendState RTPSender::GetSendState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return send_state_;
}

}  // namespace webrtc
