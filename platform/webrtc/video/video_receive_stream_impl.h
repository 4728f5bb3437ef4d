// VideoReceiveStreamImpl: a call's video receive stream. The network side
// (RtpVideoStreamReceiver, the reception statistics) runs on the call's
// thread; decoding, key-frame requests and receiver reports run on the
// stream's own "DecodingQueue", requested from the call's task-queue
// factory. Frames cross as posted tasks. With `rtp.transport_cc` and the
// transport-wide sequence number extension configured, transport-wide
// feedback is sent from the call's module process thread.
//
// Destruction deletes the decoding queue first, so afterwards no decoder,
// transport or renderer call of the stream runs or will run.
#ifndef PLATFORM_WEBRTC_VIDEO_VIDEO_RECEIVE_STREAM_IMPL_H_
#define PLATFORM_WEBRTC_VIDEO_VIDEO_RECEIVE_STREAM_IMPL_H_

#include <memory>

#include "api/task_queue/task_queue_factory.h"
#include "call/video_receive_stream.h"
#include "modules/rtp_rtcp/source/receive_statistics.h"
#include "modules/utility/include/process_thread.h"
#include "rtc_base/task_queue.h"
#include "video/key_frame_requester.h"
#include "video/receiver_report_sender.h"
#include "video/rtp_video_stream_receiver.h"
#include "video/transport_feedback_sender.h"
#include "video/video_stream_decoder.h"

namespace webrtc {

class VideoReceiveStreamImpl : public VideoReceiveStream, private FrameAssembler::Observer {
 public:
  // `factory`, `clock` and `process_thread` are not owned; `clock` and
  // `process_thread` outlive the stream.
  VideoReceiveStreamImpl(TaskQueueFactory* factory, Clock* clock, ProcessThread* process_thread, Config config);
  ~VideoReceiveStreamImpl() override;

  void Start() override;
  void Stop() override;

  // On the call's thread. `arrival_time_us`: when the packet arrived, on
  // any clock that the call keeps to (only differences are used).
  void OnRtpPacket(const RtpPacket& packet, int64_t arrival_time_us);
  // A sender report of the remote SSRC, on the call's thread.
  void OnSenderReport(NtpTime ntp);
  // Any thread.
  void SetNetworkUp(bool up) {
    requester_.SetNetworkUp(up);
    report_sender_.SetNetworkUp(up);
    if (feedback_sender_) feedback_sender_->SetNetworkUp(up);
  }
  uint32_t remote_ssrc() const { return config_.rtp.remote_ssrc; }

 private:
  void OnFrameAssembled(AssembledFrame frame) override;
  void OnKeyFrameNeeded(const char* reason) override;

  // not owned
  Clock* const clock_;
  ProcessThread* const process_thread_;
  const Config config_;
  // Id of the transport-wide sequence number extension; 0 without feedback.
  const int transport_sequence_number_id_;
  // Registered on process_thread_ while the stream lives; null without.
  std::unique_ptr<TransportFeedbackSender> feedback_sender_;
  StreamStatistician statistics_;  // written on the call's thread, read on decode_queue_
  // Deleted first, in the destructor body; declared first because the
  // requester needs it.
  std::unique_ptr<rtc::TaskQueue> decode_queue_;
  KeyFrameRequester requester_;         // on decode_queue_
  ReceiverReportSender report_sender_;  // on decode_queue_
  VideoStreamDecoder decoder_;          // on decode_queue_
  RtpVideoStreamReceiver receiver_;     // on the call's thread
  bool started_ = false;                // on the call's thread
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_VIDEO_VIDEO_RECEIVE_STREAM_IMPL_H_
