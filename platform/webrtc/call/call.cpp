#include "call/call.h"

#include <utility>

#include "rtc_base/checks.h"
#include "rtc_base/logging.h"
#include "rtc_base/task_queue.h"
#include "system_wrappers/clock.h"

namespace webrtc {
namespace {

class CallImpl final : public Call, public PacketReceiver {
 public:
  CallImpl(const CallConfig& config, Clock* clock, std::unique_ptr<ProcessThread> call_thread,
           std::unique_ptr<ProcessThread> pacer_thread)
      : clock_(clock),
        event_log_(config.event_log),
        module_process_thread_(std::move(call_thread)),
        pacer_thread_(std::move(pacer_thread)),
        // The send-side transport controller's queue.
        send_controller_queue_(config.task_queue_factory->CreateTaskQueue(
            "rtp_send_controller", TaskQueueFactory::Priority::NORMAL)) {
    module_process_thread_->Start();
    pacer_thread_->Start();
  }

  ~CallImpl() override {
    pacer_thread_->Stop();
    module_process_thread_->Stop();
  }

  PacketReceiver* Receiver() override { return this; }

  void SignalChannelNetworkState(MediaType media, NetworkState state) override {
    switch (media) {
      case MediaType::AUDIO: audio_network_state_ = state; break;
      case MediaType::VIDEO: video_network_state_ = state; break;
      case MediaType::ANY:
      case MediaType::DATA: RTC_NOTREACHED(); break;
    }
  }

  // No receive streams exist yet: every packet finds no owner and is dropped.
  DeliveryStatus DeliverPacket(MediaType, rtc::CopyOnWriteBuffer packet, int64_t) override {
    return packet.empty() ? DELIVERY_PACKET_ERROR : DELIVERY_UNKNOWN_SSRC;
  }

 private:
  // not owned; outlive the call
  Clock* const clock_;
  RtcEventLog* const event_log_;
  // owned
  const std::unique_ptr<ProcessThread> module_process_thread_;
  const std::unique_ptr<ProcessThread> pacer_thread_;
  rtc::TaskQueue send_controller_queue_;
  // state, on the call's worker
  NetworkState audio_network_state_ = kNetworkDown;
  NetworkState video_network_state_ = kNetworkDown;
};

}  // namespace

Call* Call::Create(const CallConfig& config, Clock* clock, std::unique_ptr<ProcessThread> call_thread,
                   std::unique_ptr<ProcessThread> pacer_thread) {
  RTC_CHECK(config.event_log);
  RTC_CHECK(config.task_queue_factory);
  RTC_CHECK(clock);
  return new CallImpl(config, clock, std::move(call_thread), std::move(pacer_thread));
}

}  // namespace webrtc
