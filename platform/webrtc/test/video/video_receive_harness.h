// Test helper: a call on its own "CallTaskQueue", one video receive stream
// with recording decoders, renderer and RTCP transport, and a feeder that
// delivers RTP from another thread. Shared by the receive-path tests.
#ifndef PLATFORM_WEBRTC_TEST_VIDEO_VIDEO_RECEIVE_HARNESS_H_
#define PLATFORM_WEBRTC_TEST_VIDEO_VIDEO_RECEIVE_HARNESS_H_

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/rtc_event_log/rtc_event_log.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "call/call.h"
#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "rtc_base/event.h"
#include "rtc_base/task_queue.h"
#include "rtc_base/time_utils.h"
#include "system_wrappers/clock.h"

namespace webrtc {
namespace test {

// Runs a real call with one video receive stream and keeps what that stream sends, decodes and
// renders. VideoReceiveHarness passes itself to the stream as RTCP transport, decoder factory and
// renderer, so the results meet in one shared Recording. RTP goes in through the Deliver methods
// as tasks on the call's queue; the callbacks arrive on other threads and store what they saw
// under the Recording's mutex. A test creates the stream, delivers packets, drains the decoding
// queue and then reads the Recording. Destroying the stream sets a flag, and callbacks after that
// are counted as late.
constexpr uint32_t kRemoteSsrc = 0x1234;
constexpr uint32_t kLocalSsrc = 1;
constexpr int kVp8PayloadType = 100;
constexpr int kVp9PayloadType = 101;
constexpr int kH264PayloadType = 127;
constexpr int kH265PayloadType = 121;
// Has no decoder entry in MakeConfig; it is passed as rtp.red_payload_type instead.
constexpr int kRedPayloadType = 116;

using Steady = std::chrono::steady_clock;

struct DecodedFrame {
  std::vector<uint8_t> bytes;
  uint32_t timestamp;
  bool key;
  uint32_t width;
  uint32_t height;
};

// What the stream's callees saw; shared with the decoders it creates.
struct Recording {
  // Guards the non-atomic fields below, which are written on the stream's threads and read on the
  // test's. The atomics are used without it.
  std::mutex mutex;
  std::vector<DecodedFrame> frames;
  std::vector<std::pair<Steady::time_point, std::vector<uint8_t>>> rtcp;
  std::vector<std::pair<Steady::time_point, std::vector<uint8_t>>> transport_feedback;
  std::vector<VideoCodecType> init_decodes;
  int rendered = 0;
  int decoders_alive = 0;
  // The value Decode returns. A test can change it while the stream runs; it is read after the
  // frame has been recorded.
  std::atomic<int32_t> decode_result{0};
  // Set once DestroyVideoReceiveStream has returned; any call after it is
  // counted in `late_calls`.
  std::atomic<bool> destroyed{false};
  std::atomic<int> late_calls{0};

  // Decoder and transport calls of the stream happen on its "DecodingQueue".
  std::atomic<int> off_queue_calls{0};

  // Checks lifetime and thread separately, so one call can raise both counters. "DecodingQueue"
  // has 13 characters and fits the 15 that Linux keeps of a thread name, so it is compared whole.
  // If the name can't be read, the buffer stays empty and the call counts as off the queue.
  void CheckAlive() {
    if (destroyed.load()) ++late_calls;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    if (std::string(name) != "DecodingQueue") ++off_queue_calls;
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
  // Every RTCP packet must be a PLI or a receiver report from our SSRC
  // (about the remote one), each alone (reduced size); returns the PLIs'
  // send times.
  std::vector<Steady::time_point> CheckedPliTimes() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Steady::time_point> plis;
    for (const auto& sent : rtcp) {
      rtcp::CommonHeader header;
      EXPECT_TRUE(header.Parse(sent.second.data(), sent.second.size()));
      // packet_size() covers only the first RTCP packet in the buffer. A 32-byte receiver report
      // followed by a 12-byte PLI would give 32 against 44 and fail here.
      EXPECT_EQ(header.packet_size(), sent.second.size());  // reduced size: alone
      if (header.type() == rtcp::ReceiverReport::kPacketType) {
        rtcp::ReceiverReport report;
        EXPECT_TRUE(report.Parse(header));
        EXPECT_EQ(report.sender_ssrc(), kLocalSsrc);
        EXPECT_EQ(report.report_blocks().size(), 1u);
        for (const rtcp::ReportBlock& block : report.report_blocks()) EXPECT_EQ(block.source_ssrc(), kRemoteSsrc);
        continue;
      }
      // Whatever is not a receiver report is held to be a PLI. EXPECT records a failure without
      // leaving the loop, so a packet that fails these checks still adds its send time to the
      // result.
      rtcp::Pli pli;
      EXPECT_TRUE(pli.Parse(header));
      EXPECT_EQ(pli.sender_ssrc(), kLocalSsrc);
      EXPECT_EQ(pli.media_ssrc(), kRemoteSsrc);
      plis.push_back(sent.first);
    }
    return plis;
  }
  size_t CheckedPliCount() { return CheckedPliTimes().size(); }
  // The report blocks of the receiver reports sent, in order.
  std::vector<rtcp::ReportBlock> ReportBlocks() {
    // Unlike CheckedPliTimes, this skips packets that don't parse or have another type, without
    // failing the test.
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<rtcp::ReportBlock> blocks;
    for (const auto& sent : rtcp) {
      rtcp::CommonHeader header;
      rtcp::ReceiverReport report;
      if (header.Parse(sent.second.data(), sent.second.size()) && header.type() == rtcp::ReceiverReport::kPacketType &&
          report.Parse(header)) {
        blocks.insert(blocks.end(), report.report_blocks().begin(), report.report_blocks().end());
      }
    }
    return blocks;
  }
};

// Records every frame, reports a picture for it, answers `decode_result`.
class RecordingDecoder : public VideoDecoder {
 public:
  // The Recording is not owned and must outlive the decoder, whose destructor still locks its
  // mutex. The constructor and destructor keep decoders_alive balanced, so a nonzero count after
  // teardown means a decoder was leaked.
  explicit RecordingDecoder(Recording* recording) : recording_(recording) {
    std::lock_guard<std::mutex> lock(recording_->mutex);
    ++recording_->decoders_alive;
  }
  ~RecordingDecoder() override {
    std::lock_guard<std::mutex> lock(recording_->mutex);
    --recording_->decoders_alive;
  }
  int32_t InitDecode(const VideoCodec* codec, int32_t) override {
    std::lock_guard<std::mutex> lock(recording_->mutex);
    recording_->init_decodes.push_back(codec->codecType);
    return 0;
  }
  int32_t Decode(const EncodedImage& image, bool, int64_t) override {
    recording_->CheckAlive();
    {
      std::lock_guard<std::mutex> lock(recording_->mutex);
      // Copies the encoded bytes, so the record doesn't depend on the image's buffer after Decode
      // returns.
      recording_->frames.push_back({std::vector<uint8_t>(image.data(), image.data() + image.size()), image.Timestamp(),
                                    image._frameType == VideoFrameType::kVideoFrameKey, image._encodedWidth,
                                    image._encodedHeight});
    }
    VideoFrame picture(static_cast<int>(image._encodedWidth), static_cast<int>(image._encodedHeight),
                       image.Timestamp());
    // Called with the mutex released: the picture can lead to OnFrame, which locks the same
    // non-recursive mutex and would deadlock on this thread. The picture is reported before
    // decode_result is read, so even an error result comes with one.
    if (callback_) callback_->Decoded(picture);
    return recording_->decode_result.load();
  }
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override {
    callback_ = callback;
    return 0;
  }
  int32_t Release() override { return 0; }

 private:
  Recording* const recording_;
  DecodedImageCallback* callback_ = nullptr;
};

// The default factory, remembering the decoding queue it made.
class RecordingTaskQueueFactory : public TaskQueueFactory {
 public:
  std::unique_ptr<TaskQueueBase, TaskQueueDeleter> CreateTaskQueue(absl::string_view name,
                                                                   Priority priority) const override {
    auto queue = inner_->CreateTaskQueue(name, priority);
    // Keeps a plain pointer while the caller owns the queue. A later queue of the same name
    // replaces it, and nothing clears it when the queue ends. The field is mutable because this
    // method is const, and atomic because creator and reader may be on different threads.
    if (name == "DecodingQueue") decoding_queue_ = queue.get();
    return queue;
  }
  TaskQueueBase* decoding_queue() const { return decoding_queue_; }

 private:
  std::unique_ptr<TaskQueueFactory> inner_ = CreateDefaultTaskQueueFactory();
  mutable std::atomic<TaskQueueBase*> decoding_queue_{nullptr};
};

class VideoReceiveHarness : public Transport, public VideoDecoderFactory, public rtc::VideoSinkInterface<VideoFrame> {
 public:
  explicit VideoReceiveHarness(Clock* clock)
      : call_queue_(default_factory_->CreateTaskQueue("CallTaskQueue", TaskQueueFactory::Priority::NORMAL)) {
    CallConfig config(&event_log_);
    config.task_queue_factory = &factory_;
    // Waits for the closure to finish, so the locals captured by reference, config among them, are
    // still alive while Call::Create runs.
    OnCallQueue([&] {
      call_.reset(Call::Create(config, clock, ProcessThread::Create("ModuleProcessThread"),
                               ProcessThread::Create("PacerThread")));
    });
  }
  ~VideoReceiveHarness() override {
    // Does nothing if the test has already destroyed the stream. It has to come before the call is
    // released and while call_queue_ still runs tasks.
    DestroyStream();
    call_.reset();  // not on the call's queue
  }

  VideoReceiveStream::Config MakeConfig() {
    VideoReceiveStream::Config config(this);
    config.rtp.remote_ssrc = kRemoteSsrc;
    config.rtp.local_ssrc = kLocalSsrc;
    config.rtp.rtcp_mode = RtcpMode::kReducedSize;
    config.rtp.red_payload_type = kRedPayloadType;
    config.renderer = this;
    // Every entry names this harness as its decoder factory, so whichever payload type arrives, a
    // RecordingDecoder handles it.
    for (auto [pt, name] : {std::pair<int, const char*>{kVp8PayloadType, "VP8"},
                            {kVp9PayloadType, "VP9"},
                            {kH264PayloadType, "H264"},
                            {kH265PayloadType, "H265"}}) {
      VideoReceiveStream::Decoder decoder;
      decoder.payload_type = pt;
      decoder.video_format = SdpVideoFormat(name);
      decoder.decoder_factory = this;
      config.decoders.push_back(decoder);
    }
    return config;
  }

  void CreateStream() { CreateStream(MakeConfig()); }
  // Expects no current stream: a second call would overwrite stream_ and lose the pointer needed
  // to destroy the first. After DestroyStream, `destroyed` stays true, so a new stream's callbacks
  // would count as late.
  void CreateStream(VideoReceiveStream::Config config) {
    OnCallQueue([&] {
      stream_ = call_->CreateVideoReceiveStream(std::move(config));
      stream_->Start();
      call_->SignalChannelNetworkState(MediaType::VIDEO, kNetworkUp);
    });
  }
  void DestroyStream() {
    OnCallQueue([&] {
      if (stream_ == nullptr) return;
      stream_->Stop();
      call_->DestroyVideoReceiveStream(stream_);
      stream_ = nullptr;
      recording.destroyed = true;
    });
  }
  void SetNetwork(NetworkState state) {
    OnCallQueue([&] { call_->SignalChannelNetworkState(MediaType::VIDEO, state); });
  }

  // Delivers `packets` from a feeder thread, each as its own task on the
  // call's queue; `gap` between packets. Calls `on_post(i)` after posting
  // packet i. Returns when the call's queue has taken them all.
  template <typename OnPost>
  void Deliver(const std::vector<std::vector<uint8_t>>& packets, std::chrono::microseconds gap, OnPost on_post) {
    std::thread feeder([&] {
      for (size_t i = 0; i < packets.size(); ++i) {
        rtc::CopyOnWriteBuffer buffer(packets[i].data(), packets[i].size());
        // The lambda holds its own reference to the buffer, since the task may run after this loop
        // iteration has ended. The arrival time is taken when the task runs, not when it is
        // posted. on_post runs on the feeder thread, possibly before the packet has been handled.
        call_queue_.PostTask(
            [this, buffer] { call_->Receiver()->DeliverPacket(MediaType::VIDEO, buffer, rtc::TimeUTCMicros()); });
        on_post(i);
        if (gap.count() > 0) std::this_thread::sleep_for(gap);
      }
    });
    feeder.join();
    // An empty task queued behind the packets; once it has run, the earlier ones have too. It says
    // nothing about decoding, which DrainDecoding waits for.
    OnCallQueue([] {});
  }
  void Deliver(const std::vector<std::vector<uint8_t>>& packets) {
    Deliver(packets, std::chrono::microseconds(0), [](size_t) {});
  }
  // Delivers `packets` on the call's queue with the given arrival stamps.
  void DeliverAt(const std::vector<std::vector<uint8_t>>& packets, const std::vector<int64_t>& arrival_times_us) {
    // One task delivers the whole batch, so no other task on the call's queue comes between its
    // packets. arrival_times_us needs at least as many entries as packets.
    OnCallQueue([&] {
      for (size_t i = 0; i < packets.size(); ++i) {
        call_->Receiver()->DeliverPacket(MediaType::VIDEO, rtc::CopyOnWriteBuffer(packets[i].data(), packets[i].size()),
                                         arrival_times_us[i]);
      }
    });
  }
  // Waits until the decoding queue has run what is posted to it.
  void DrainDecoding() {
    TaskQueueBase* queue = factory_.decoding_queue();
    // The factory's pointer is not cleared on teardown, so the stream_ check keeps this from
    // posting to a queue that went away with the stream.
    if (queue == nullptr || stream_ == nullptr) return;
    rtc::Event done;
    queue->PostTask(ToQueuedTask([&] { done.Set(); }));
    done.Wait(rtc::Event::kForever);
  }

  PacketReceiver::DeliveryStatus DeliverNow(const std::vector<uint8_t>& packet) {
    PacketReceiver::DeliveryStatus status;
    OnCallQueue([&] {
      status =
          call_->Receiver()->DeliverPacket(MediaType::VIDEO, rtc::CopyOnWriteBuffer(packet.data(), packet.size()), -1);
    });
    return status;
  }

  // Must not be called from the call's queue: the wait would block the very thread that has to run
  // the task. Capturing by reference works because the caller's frame stays in place until done is
  // set.
  template <typename Closure>
  void OnCallQueue(Closure closure) {
    rtc::Event done;
    call_queue_.PostTask([&] {
      closure();
      done.Set();
    });
    done.Wait(rtc::Event::kForever);
  }

  // Transport
  bool SendRtp(const uint8_t*, size_t, const PacketOptions&) override { return false; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    // Transport-wide feedback leaves from the call's "ModuleProcessThread",
    // everything else from the stream's "DecodingQueue".
    const bool transport_feedback = length >= 2 && packet[1] == 205 && (packet[0] & 0x1F) == 15;
    // Payload type 205 with format 15 marks transport-wide feedback: a first byte of 0x8F masked
    // with 0x1F gives 15, and the second byte is 0xCD. Shorter packets than two bytes fall to the
    // other branch unread. This branch repeats CheckAlive's two checks because it expects a
    // different thread name.
    if (transport_feedback) {
      if (recording.destroyed.load()) ++recording.late_calls;
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof(name));
      if (std::string(name) != "ModuleProcessTh") ++recording.off_queue_calls;  // cut to 15 bytes
    } else {
      recording.CheckAlive();
    }
    std::lock_guard<std::mutex> lock(recording.mutex);
    (transport_feedback ? recording.transport_feedback : recording.rtcp)
        .emplace_back(Steady::now(), std::vector<uint8_t>(packet, packet + length));
    return true;
  }
  // VideoDecoderFactory
  std::vector<SdpVideoFormat> GetSupportedFormats() const override {
    return {SdpVideoFormat("VP8"), SdpVideoFormat("VP9"), SdpVideoFormat("H264"), SdpVideoFormat("H265")};
  }
  // Ignores the requested format; the codec shows up in init_decodes once InitDecode is called.
  std::unique_ptr<VideoDecoder> CreateVideoDecoder(const SdpVideoFormat&) override {
    return std::make_unique<RecordingDecoder>(&recording);
  }
  // Renderer
  void OnFrame(const VideoFrame&) override {
    recording.CheckAlive();
    std::lock_guard<std::mutex> lock(recording.mutex);
    ++recording.rendered;
  }

  // Declared ahead of call_, and so destroyed after it, because decoders keep a raw pointer to it.
  Recording recording;

 private:
  RtcEventLogNull event_log_;
  // Makes only call_queue_, whose initializer needs this member built first. Queues requested
  // through the call's config go through factory_ instead.
  std::unique_ptr<TaskQueueFactory> default_factory_ = CreateDefaultTaskQueueFactory();
  RecordingTaskQueueFactory factory_;
  std::unique_ptr<Call> call_;            // created and used on call_queue_
  VideoReceiveStream* stream_ = nullptr;  // on call_queue_
  rtc::TaskQueue call_queue_;             // declared last: ends first
};

}  // namespace test
}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_TEST_VIDEO_VIDEO_RECEIVE_HARNESS_H_
