/*
 * Joins an RTP sender, an RTCP sender and an RTCP receiver into one module. Media settings go
 * straight to the RTP sender, while RTCP settings and the report schedule are changed under
 * rtcp_mutex_. The process thread asks TimeUntilNextProcess and runs Process, which combines the
 * RTP sender's state with the frame last announced through OnSendingRtpFrame into a report.
 * Incoming RTCP takes the other direction: once parsed, its NACKs go to the RTP sender and its
 * key-frame requests to the observer.
 */
#include "modules/rtp_rtcp/source/rtp_rtcp_impl.h"

#include "modules/utility/include/process_thread.h"
#include "rtc_base/checks.h"
#include "rtc_base/random.h"
#include "rtc_base/time_utils.h"
#include "system_wrappers/clock.h"

namespace webrtc {
namespace {

// Mixes the SSRC into the seed, so that two streams created in the same microsecond still start
// from different seeds.
uint32_t RandomStartTimestamp(uint32_t ssrc) {
  Random random(static_cast<uint64_t>(rtc::TimeMicros()) * 31 + ssrc);
  return random.Rand<uint32_t>();
}

}  // namespace

std::unique_ptr<RtpRtcp> RtpRtcp::Create(const Configuration& configuration) {
  // Clock and transport are used later without a null test, so they must be present here; the
  // intra-frame callback may be null and is tested where it is used.
  RTC_CHECK(configuration.clock != nullptr);
  RTC_CHECK(configuration.outgoing_transport != nullptr);
  return std::make_unique<ModuleRtpRtcpImpl>(configuration);
}

ModuleRtpRtcpImpl::ModuleRtpRtcpImpl(const Configuration& configuration)
    : clock_(configuration.clock),
      transport_(configuration.outgoing_transport),
      intra_frame_callback_(configuration.intra_frame_callback),
      ssrc_(configuration.local_media_ssrc),
      receiver_only_(configuration.receiver_only),
      start_timestamp_(RandomStartTimestamp(configuration.local_media_ssrc)),
      rtp_sender_(configuration.clock, configuration.outgoing_transport, configuration.local_media_ssrc,
                  configuration.retransmission_rate_limiter),
      rtcp_receiver_(configuration.clock, configuration.local_media_ssrc),
      rtcp_sender_(configuration.clock, configuration.local_media_ssrc, configuration.audio) {
  // RTPSender starts with media sending on, so a receive-only module has to switch it off
  // explicitly.
  if (receiver_only_) rtp_sender_.SetSendingMediaStatus(false);
}

int64_t ModuleRtpRtcpImpl::TimeUntilNextProcess() {
  std::lock_guard<std::mutex> lock(rtcp_mutex_);
  return rtcp_sender_.TimeUntilNextReportMs();
}

void ModuleRtpRtcpImpl::Process() {
  uint8_t report[RTCPSender::kReportSize];
  size_t length;
  {
    // Read before rtcp_mutex_ is taken: the RTP sender holds its own lock during transport calls,
    // and waiting for it must not block RTCP too. The result is a copy, so it can be changed
    // below.
    RTPSender::SendState state = rtp_sender_.GetSendState();
    std::lock_guard<std::mutex> lock(rtcp_mutex_);
    // A frame announced no earlier than the last packet sent gives the
    // report its RTP time: a sender that forwards packets past the module
    // still reports their timeline.
    if (announced_.known && (!state.has_sent || announced_.time_ms >= state.last_send_time_ms)) {
      // Only the timeline fields are replaced; the packet and byte counts stay the RTP sender's
      // own. With the last packet sent at 5000 ms, a frame announced at 5000 or 5003 is used, one
      // announced at 4990 is not.
      state.has_sent = true;
      state.last_rtp_timestamp = announced_.rtp_timestamp;
      state.last_send_time_ms = announced_.time_ms;
      state.last_payload_type = announced_.payload_type;
    }
    length = rtcp_sender_.BuildReportIfDue(state, report);
  }
  if (length > 0) transport_->SendRtcp(report, length);
}

// Stored atomically because OnSendingRtpFrame reads the pointer without a lock, possibly from
// another thread.
void ModuleRtpRtcpImpl::ProcessThreadAttached(ProcessThread* process_thread) { process_thread_ = process_thread; }

int32_t ModuleRtpRtcpImpl::SetSendingStatus(bool sending) {
  std::lock_guard<std::mutex> lock(rtcp_mutex_);
  // A receive-only module turns a request to start into a stop, here and in SetSendingMediaStatus.
  rtcp_sender_.SetSendingStatus(sending && !receiver_only_);
  return 0;
}

bool ModuleRtpRtcpImpl::Sending() const {
  std::lock_guard<std::mutex> lock(rtcp_mutex_);
  return rtcp_sender_.Sending();
}

void ModuleRtpRtcpImpl::SetSendingMediaStatus(bool sending) {
  rtp_sender_.SetSendingMediaStatus(sending && !receiver_only_);
}

bool ModuleRtpRtcpImpl::SendingMedia() const { return rtp_sender_.SendingMedia(); }

void ModuleRtpRtcpImpl::SetRTCPStatus(RtcpMode method) {
  std::lock_guard<std::mutex> lock(rtcp_mutex_);
  rtcp_sender_.SetRTCPStatus(method);
}

RtcpMode ModuleRtpRtcpImpl::RTCP() const {
  std::lock_guard<std::mutex> lock(rtcp_mutex_);
  return rtcp_sender_.Status();
}

void ModuleRtpRtcpImpl::SetStorePacketsStatus(bool enable, uint16_t number_to_store) {
  rtp_sender_.SetStorePacketsStatus(enable, number_to_store);
}

bool ModuleRtpRtcpImpl::RegisterRtpHeaderExtension(absl::string_view uri, int id) {
  return rtp_sender_.RegisterRtpHeaderExtension(uri, id);
}

void ModuleRtpRtcpImpl::SetMid(const std::string& mid) { rtp_sender_.SetMid(mid); }

void ModuleRtpRtcpImpl::RegisterSendPayloadFrequency(int payload_type, int payload_frequency) {
  std::lock_guard<std::mutex> lock(rtcp_mutex_);
  rtcp_sender_.SetPayloadFrequency(payload_type, payload_frequency);
}

bool ModuleRtpRtcpImpl::OnSendingRtpFrame(uint32_t timestamp, int64_t capture_time_ms, int payload_type,
                                          bool force_sender_report) {
  (void)capture_time_ms;
  if (!rtp_sender_.SendingMedia()) return false;
  {
    std::lock_guard<std::mutex> lock(rtcp_mutex_);
    announced_.known = true;
    // Unsigned addition wraps at 32 bits as RTP time does: 0xFFFFFF00 plus an offset of 0x200
    // gives 0x100. Packets must use the same StartTimestamp() offset for reports to match them.
    announced_.rtp_timestamp = timestamp + start_timestamp_;
    announced_.time_ms = clock_->TimeInMilliseconds();
    announced_.payload_type = static_cast<uint8_t>(payload_type & 0x7F);
    // Must precede the wake-up: the woken thread asks for the next process time and would
    // otherwise still find the old schedule.
    if (force_sender_report) rtcp_sender_.ScheduleReportNow();
  }
  if (force_sender_report) {
    // Outside the lock: the process thread asks the module for its next
    // time under its own lock.
    if (ProcessThread* thread = process_thread_.load()) thread->WakeUp(this);
  }
  return true;
}

void ModuleRtpRtcpImpl::IncomingRtcpPacket(const uint8_t* incoming_packet, size_t incoming_packet_length) {
  RtcpMode mode;
  {
    std::lock_guard<std::mutex> lock(rtcp_mutex_);
    // The mode is copied out so that parsing runs without rtcp_mutex_; a change made meanwhile
    // applies from the next packet.
    mode = rtcp_sender_.Status();
  }
  RTCPReceiver::PacketInformation info;
  if (!rtcp_receiver_.IncomingPacket(incoming_packet, incoming_packet_length, mode, &info)) {
    return;
  }
  if (!info.nack_sequence_numbers.empty()) {
    // The round-trip time is read after parsing, so a value updated by this very packet already
    // counts. It sets the shortest gap between two resends of a packet.
    rtp_sender_.OnReceivedNack(info.nack_sequence_numbers, rtcp_receiver_.rtt_ms());
  }
  if (info.intra_frame_request && intra_frame_callback_) {
    intra_frame_callback_->OnReceivedIntraFrameRequest(ssrc_);
  }
}

// An RTT of zero or less counts as not yet measured: 40 gives 40 ms, 0 gives the default of 125
// ms.
int64_t ModuleRtpRtcpImpl::ExpectedRetransmissionTimeMs() const {
  const int64_t rtt = rtcp_receiver_.rtt_ms();
  return rtt > 0 ? rtt : kDefaultExpectedRetransmissionTimeMs;
}

}  // namespace webrtc
