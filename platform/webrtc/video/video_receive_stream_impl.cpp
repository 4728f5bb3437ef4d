#include "video/video_receive_stream_impl.h"

#include <utility>

#include "rtc_base/logging.h"

namespace webrtc {
namespace {

constexpr int kVideoClockRateHz = 90000;  // every video payload format's RTP clock

}  // namespace

VideoReceiveStreamImpl::VideoReceiveStreamImpl(TaskQueueFactory* factory, Clock* clock,
                                               Config config)
    : clock_(clock),
      config_(std::move(config)),
      statistics_(config_.rtp.remote_ssrc, kVideoClockRateHz),
      decode_queue_(std::make_unique<rtc::TaskQueue>(
          factory->CreateTaskQueue("DecodingQueue", TaskQueueFactory::Priority::HIGH))),
      requester_(clock, decode_queue_->Get(), config_.rtcp_send_transport, config_.rtp.rtcp_mode,
                 config_.rtp.local_ssrc, config_.rtp.remote_ssrc),
      report_sender_(clock, decode_queue_->Get(), config_.rtcp_send_transport, config_.rtp.rtcp_mode,
                     config_.rtp.local_ssrc, &statistics_),
      decoder_(&config_.decoders, config_.renderer, &requester_),
      receiver_(config_, clock, this) {}

VideoReceiveStreamImpl::~VideoReceiveStreamImpl() {
  // Decoders are released on their own queue when it still runs pending
  // work; deleting the queue ends everything that it would run.
  decode_queue_->PostTask([this] { decoder_.ReleaseDecoders(); });
  decode_queue_.reset();
}

void VideoReceiveStreamImpl::Start() {
  started_ = true;
  report_sender_.Start();
  decode_queue_->PostTask([this] { decoder_.SetEnabled(true); });
}

void VideoReceiveStreamImpl::Stop() {
  started_ = false;
  decode_queue_->PostTask([this] { decoder_.SetEnabled(false); });
}

void VideoReceiveStreamImpl::OnRtpPacket(const RtpPacket& packet, int64_t arrival_time_us) {
  if (!started_) return;
  statistics_.OnRtpPacket(packet.SequenceNumber(), packet.Timestamp(), arrival_time_us);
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
