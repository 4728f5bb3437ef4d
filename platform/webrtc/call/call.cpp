/*
 * Routes incoming packets to video receive streams and manages the lifetimes of those streams.
 * CallImpl is its own PacketReceiver: DeliverPacket tells RTCP from RTP by the second byte and
 * finds the stream of an RTP packet by SSRC, while DeliverRtcp passes sender reports on through
 * the same map. The stream list carries ownership and the SSRC map only routing, so creating and
 * destroying a stream must update both. This state has no lock and relies on the operations
 * running on the call's worker.
 */
#include "call/call.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "rtc_base/checks.h"
#include "rtc_base/logging.h"
#include "rtc_base/task_queue.h"
#include "system_wrappers/clock.h"
#include "video/video_receive_stream_impl.h"

namespace webrtc {
namespace {

class CallImpl final : public Call, public PacketReceiver {
 public:
  CallImpl(const CallConfig& config, Clock* clock, std::unique_ptr<ProcessThread> call_thread,
           std::unique_ptr<ProcessThread> pacer_thread)
      : clock_(clock),
        event_log_(config.event_log),
        task_queue_factory_(config.task_queue_factory),
        module_process_thread_(std::move(call_thread)),
        pacer_thread_(std::move(pacer_thread)),
        // The send-side transport controller's queue.
        send_controller_queue_(
            config.task_queue_factory->CreateTaskQueue("rtp_send_controller", TaskQueueFactory::Priority::NORMAL)) {
    module_process_thread_->Start();
    pacer_thread_->Start();
  }

  ~CallImpl() override {
    // Streams go first, while the process threads are still running, because each stream was given
    // module_process_thread_. Members such as send_controller_queue_ are destroyed only after this
    // body.
    for (VideoReceiveStreamImpl* stream : video_receive_streams_) delete stream;
    pacer_thread_->Stop();
    module_process_thread_->Stop();
  }

  PacketReceiver* Receiver() override { return this; }

  void SignalChannelNetworkState(MediaType media, NetworkState state) override {
    switch (media) {
      case MediaType::AUDIO: audio_network_state_ = state; break;
      case MediaType::VIDEO:
        // Stored as well as forwarded, so that a stream created later starts with the current
        // state.
        video_network_state_ = state;
        for (VideoReceiveStreamImpl* stream : video_receive_streams_) stream->SetNetworkUp(state == kNetworkUp);
        break;
      case MediaType::ANY:
      case MediaType::DATA: RTC_NOTREACHED(); break;
    }
  }

  VideoReceiveStream* CreateVideoReceiveStream(VideoReceiveStream::Config configuration) override {
    // Read before the configuration is moved into the stream; afterwards its contents can no
    // longer be relied on.
    const uint32_t ssrc = configuration.rtp.remote_ssrc;
    auto* stream =
        new VideoReceiveStreamImpl(task_queue_factory_, clock_, module_process_thread_.get(), std::move(configuration));
    stream->SetNetworkUp(video_network_state_ == kNetworkUp);
    video_receive_streams_.push_back(stream);
    // emplace leaves an existing entry alone, so with a duplicate SSRC the first stream keeps the
    // packets. The new one is still owned by the call and returned.
    if (!video_receive_ssrcs_.emplace(ssrc, stream).second) {
      RTC_LOG(LS_ERROR) << "A video receive stream for SSRC " << ssrc << " exists already";
    }
    return stream;
  }

  void DestroyVideoReceiveStream(VideoReceiveStream* receive_stream) override {
    auto it = std::find(video_receive_streams_.begin(), video_receive_streams_.end(), receive_stream);
    // A pointer that is not in the list, null included, is ignored.
    if (it == video_receive_streams_.end()) return;
    VideoReceiveStreamImpl* stream = *it;
    video_receive_streams_.erase(it);
    auto by_ssrc = video_receive_ssrcs_.find(stream->remote_ssrc());
    // A duplicate stream is not the one in the map, so destroying it must not cut the first stream
    // off from its packets.
    if (by_ssrc != video_receive_ssrcs_.end() && by_ssrc->second == stream) video_receive_ssrcs_.erase(by_ssrc);
    delete stream;
  }

  DeliveryStatus DeliverPacket(MediaType, rtc::CopyOnWriteBuffer packet, int64_t packet_time_us) override {
    // Also guards the read of the second byte below.
    if (packet.size() < kMinRtpOrRtcpSize) return DELIVERY_PACKET_ERROR;
    // RFC 5761, section 4: RTCP packet types 192 to 223 in the second byte.
    const uint8_t type = packet.cdata()[1];
    // An RTP packet with the marker bit set and payload type 72 has 128 + 72 = 200 here and is
    // taken as RTCP, so RTP payload types 64 to 95 clash with this test.
    if (type >= 192 && type <= 223) return DeliverRtcp(packet.cdata(), packet.size());
    if (!parsed_packet_.Parse(packet.cdata(), packet.size())) return DELIVERY_PACKET_ERROR;
    auto it = video_receive_ssrcs_.find(parsed_packet_.Ssrc());
    if (it == video_receive_ssrcs_.end()) return DELIVERY_UNKNOWN_SSRC;
    // Without a stamp from the caller the packet arrives now.
    it->second->OnRtpPacket(parsed_packet_, packet_time_us >= 0 ? packet_time_us : clock_->TimeInMicroseconds());
    return DELIVERY_OK;
  }

 private:
  static constexpr size_t kMinRtpOrRtcpSize = 4;

  // Of incoming RTCP a receive-only stream needs only the sender reports
  // of its remote SSRC (for LSR and DLSR); the rest is skipped.
  DeliveryStatus DeliverRtcp(const uint8_t* data, size_t size) {
    rtcp::CompoundPacketReader reader(data, size, RtcpMode::kReducedSize);
    if (!reader.valid()) return DELIVERY_PACKET_ERROR;
    rtcp::CommonHeader header;
    while (reader.Next(&header)) {
      if (header.type() != rtcp::SenderReport::kPacketType) continue;
      rtcp::SenderReport report;
      // A report that does not parse is passed over, and the blocks after it are still read.
      if (!report.Parse(header)) continue;
      auto it = video_receive_ssrcs_.find(report.sender_ssrc());
      if (it != video_receive_ssrcs_.end()) it->second->OnSenderReport(report.ntp());
    }
    // Success means that the packet was readable, even when no report matched a stream.
    return DELIVERY_OK;
  }

  // not owned; outlive the call
  Clock* const clock_;
  RtcEventLog* const event_log_;
  TaskQueueFactory* const task_queue_factory_;
  // owned
  const std::unique_ptr<ProcessThread> module_process_thread_;
  const std::unique_ptr<ProcessThread> pacer_thread_;
  rtc::TaskQueue send_controller_queue_;
  // state, on the call's worker
  NetworkState audio_network_state_ = kNetworkDown;
  NetworkState video_network_state_ = kNetworkDown;
  std::vector<VideoReceiveStreamImpl*> video_receive_streams_;  // owned
  std::unordered_map<uint32_t, VideoReceiveStreamImpl*> video_receive_ssrcs_;
  RtpPacket parsed_packet_;  // reused for every packet: no allocation per packet
};

}  // namespace

Call* Call::Create(const CallConfig& config, Clock* clock, std::unique_ptr<ProcessThread> call_thread,
                   std::unique_ptr<ProcessThread> pacer_thread) {
  // Checked before construction because CallImpl's initializer list already calls through
  // task_queue_factory.
  RTC_CHECK(config.event_log);
  RTC_CHECK(config.task_queue_factory);
  RTC_CHECK(clock);
  return new CallImpl(config, clock, std::move(call_thread), std::move(pacer_thread));
}

}  // namespace webrtc
