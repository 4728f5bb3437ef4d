/*
 * Routes each received packet through the statistics and, where there is one, the feedback sender
 * to receiver_, whose assembled frames and key-frame wishes come back through the observer
 * callbacks and are posted to the decoding queue. Packets are refused at the entrance while
 * started_ is false. The decoder has a separate enabled flag, changed by posted tasks so that the
 * change keeps its place among the queued frames.
 */
#include "video/video_receive_stream_impl.h"

#include <string>
#include <utility>

#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "rtc_base/location.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

constexpr int kVideoClockRateHz = 90000;  // every video payload format's RTP clock

// Zero stands for no usable id. An entry with the right URI but an id outside kMinId to kMaxId is
// passed over and the search goes on; of several valid entries the first wins.
int TransportSequenceNumberId(const VideoReceiveStream::Config& config) {
  if (!config.rtp.transport_cc) return 0;
  for (const RtpExtension& extension : config.rtp.extensions) {
    if (std::string(extension.uri) == RtpExtension::kTransportSequenceNumberUri &&
        extension.id >= RtpExtension::kMinId && extension.id <= RtpExtension::kMaxId) {
      return extension.id;
    }
  }
  return 0;
}

}  // namespace

// The initialisers read the member config_, because the parameter has been moved from and decoder_
// keeps pointers into config_.decoders.
VideoReceiveStreamImpl::VideoReceiveStreamImpl(TaskQueueFactory* factory, Clock* clock, ProcessThread* process_thread,
                                               Config config)
    : clock_(clock),
      process_thread_(process_thread),
      config_(std::move(config)),
      transport_sequence_number_id_(TransportSequenceNumberId(config_)),
      statistics_(config_.rtp.remote_ssrc, kVideoClockRateHz),
      decode_queue_(std::make_unique<rtc::TaskQueue>(
          factory->CreateTaskQueue("DecodingQueue", TaskQueueFactory::Priority::HIGH))),
      requester_(clock, decode_queue_->Get(), config_.rtcp_send_transport, config_.rtp.rtcp_mode,
                 config_.rtp.local_ssrc, config_.rtp.remote_ssrc),
      report_sender_(clock, decode_queue_->Get(), config_.rtcp_send_transport, config_.rtp.rtcp_mode,
                     config_.rtp.local_ssrc, &statistics_),
      decoder_(&config_.decoders, config_.renderer, &requester_),
      receiver_(config_, clock, this) {
  if (transport_sequence_number_id_ != 0 && config_.rtp.rtcp_mode != RtcpMode::kOff) {
    feedback_sender_ = std::make_unique<TransportFeedbackSender>(clock, config_.rtcp_send_transport,
                                                                 config_.rtp.local_ssrc, config_.rtp.remote_ssrc);
    // The process thread may call the module from here on, so it is registered only once fully
    // built.
    process_thread_->RegisterModule(feedback_sender_.get(), RTC_FROM_HERE);
  }
}

VideoReceiveStreamImpl::~VideoReceiveStreamImpl() {
  // Returns only when the process thread is out of the module.
  if (feedback_sender_) process_thread_->DeRegisterModule(feedback_sender_.get());
  // Decoders are released on their own queue when it still runs pending
  // work; deleting the queue ends everything that it would run.
  decode_queue_->PostTask([this] { decoder_.ReleaseDecoders(); });
  // The posted tasks hold a bare this; resetting the queue here ends them before requester_,
  // report_sender_ and decoder_ are destroyed.
  decode_queue_.reset();
}

void VideoReceiveStreamImpl::Start() {
  started_ = true;
  report_sender_.Start();
  decode_queue_->PostTask([this] { decoder_.SetEnabled(true); });
}

void VideoReceiveStreamImpl::Stop() {
  started_ = false;
  // Frames posted before this task are still decoded; frames that reach the decoder after it are
  // dropped.
  decode_queue_->PostTask([this] { decoder_.SetEnabled(false); });
}

void VideoReceiveStreamImpl::OnRtpPacket(const RtpPacket& packet, int64_t arrival_time_us) {
  if (!started_) return;
  statistics_.OnRtpPacket(packet.SequenceNumber(), packet.Timestamp(), arrival_time_us);
  if (feedback_sender_) {
    uint16_t transport_seq;
    // A packet whose extension does not parse is left out of the feedback but still reaches the
    // receiver.
    if (TransportSequenceNumber::Parse(packet.GetRawExtension(transport_sequence_number_id_), &transport_seq)) {
      feedback_sender_->OnPacket(transport_seq, arrival_time_us);
    }
  }
  receiver_.OnRtpPacket(packet);
}

void VideoReceiveStreamImpl::OnSenderReport(NtpTime ntp) {
  statistics_.OnSenderReport(ntp, clock_->TimeInMilliseconds());
}

// The frame is released as soon as it is complete and decodable: no render
// timing, no jitter estimation.
void VideoReceiveStreamImpl::OnFrameAssembled(AssembledFrame frame) {
  decode_queue_->PostTask([this, frame = std::move(frame)] { decoder_.Decode(frame); });
}

void VideoReceiveStreamImpl::OnKeyFrameNeeded(const char* reason) {
  RTC_LOG(LS_VERBOSE) << "Key frame needed for SSRC " << config_.rtp.remote_ssrc << ": " << reason;
  decode_queue_->PostTask([this] { requester_.Request(); });
}

}  // namespace webrtc
