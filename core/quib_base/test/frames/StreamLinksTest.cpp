// test-labels: tsan
// Frame objects let go of a connection's live stream (the stream core on a
// real worker) while that worker is inside a call into them: a video
// constructor's packets, a video packetizer's feedback. Over the stand-in
// adapter library, whose receiver and sender hold those calls inside them.
// Letting go (binding to another stream, or going) returns only once the
// call in flight has ended, and no later call comes from that stream; so
// does going for a constructor that the stream was given as its receiver
// (it links the constructor itself and tells it), and leaving for a stream
// that relays another's media.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "FakeKorvel.h"
#include "MediaStream.h"
#include "SdpInfo.h"
#include "Watchdog.h"
#include "quib_base/VideoFrameConstructor.h"
#include "quib_base/VideoFramePacketizer.h"
#include "thread/Worker.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using quib_base::VideoFrameConstructor;
using quib_base::VideoFramePacketizer;

constexpr uint32_t kSource = 0x0000A001;          // the publisher's video SSRC
constexpr uint32_t kPacketizerSsrc = 0x5E4D0001;  // the stand-in sender's

// Runs `f` on `worker` and waits for it.
void onWorker(ferux::Worker& worker, std::function<void()> f) {
  std::promise<void> done;
  worker.task([&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

// Waits until `count` reaches `want`; false after 10 s.
bool reaches(const std::atomic<int>& count, int want) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (count < want) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class StreamLinksTest : public ferux_test::WatchdogTest {
 protected:
  StreamLinksTest() : worker_(std::make_shared<ferux::Worker>(std::weak_ptr<Scheduler>(), clock_)) {
    fake_korvel::clear();
    worker_->start();
  }
  ~StreamLinksTest() override { worker_->close(); }

  // A stream with its pipeline (bundled VP8 from kSource) on the worker.
  std::shared_ptr<ferux::MediaStream> liveStream() {
    auto stream = std::make_shared<ferux::MediaStream>(worker_, nullptr, "live", "label", false);
    ferux::RtpMap vp8;
    vp8.payload_type = 100;
    vp8.encoding_name = "VP8";
    vp8.clock_rate = 90000;
    vp8.media_type = ferux::VIDEO_TYPE;
    auto remote = std::make_shared<ferux::SdpInfo>(std::vector<ferux::RtpMap>{vp8});
    remote->hasVideo = true;
    remote->isBundle = true;
    remote->video_ssrc_map["label"] = {kSource};
    onWorker(*worker_, [&] { stream->setRemoteSdp(remote); });
    return stream;
  }

  // One packet into the stream, as its connection hands it over; the
  // stream posts its road, which runs after what is queued now.
  void receive(const std::shared_ptr<ferux::MediaStream>& stream, const Bytes& bytes) {
    auto packet = std::make_shared<ferux::DataPacket>(0, reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<int>(bytes.size()), ferux::VIDEO_PACKET);
    onWorker(*worker_, [&] { stream->onTransportData(packet, nullptr); });
  }

  // What the script layer's setVideoReceiver does: the stream names the
  // receiver and tells it so.
  static void giveReceiver(const std::shared_ptr<ferux::MediaStream>& stream, ferux::MediaSink* receiver) {
    stream->setVideoSink(receiver);
    stream->setEventSink(receiver);
    receiver->onLinkedBy(stream);
  }

  std::shared_ptr<ferux::SteadyClock> clock_ = std::make_shared<ferux::SteadyClock>();
  std::shared_ptr<ferux::Worker> worker_;
};

const Bytes kRtp = {0x80, 100, 0x00, 0x01, 0, 0, 0, 1, 0x00, 0x00, 0xA0, 0x01, 0xAB};
// A PLI of the subscriber about the packetizer's SSRC.
const Bytes kPli = {0x81, 0xCE, 0x00, 0x02, 0, 0, 0, 9, 0x5E, 0x4D, 0x00, 0x01};

TEST_F(StreamLinksTest, LettingGoWaitsForTheCallInFlightAndNoneComesAfter) {
  struct Case {
    const char* name;
    bool constructor;  // else the packetizer
    bool destroy;      // else bound to another stream
    bool given;        // the stream links the constructor itself, as its receiver
    // What makes the stream's worker call the object (RTP to the
    // constructor; RTCP or the stream's own key-frame request to the
    // packetizer).
    std::function<void(const std::shared_ptr<ferux::MediaStream>&)> call;
  };
  const auto rtp = [this](const std::shared_ptr<ferux::MediaStream>& s) { receive(s, kRtp); };
  const auto rtcp = [this](const std::shared_ptr<ferux::MediaStream>& s) { receive(s, kPli); };
  const auto ownPli = [this](const std::shared_ptr<ferux::MediaStream>& s) {
    worker_->task([s] { s->sendPLIToFeedback(); });
  };
  const Case cases[] = {
      {"constructor bound to another stream during a packet", true, false, false, rtp},
      {"constructor destroyed during a packet", true, true, false, rtp},
      {"constructor given as the stream's receiver destroyed during a packet", true, true, true, rtp},
      {"packetizer bound to another stream during the peer's RTCP", false, false, false, rtcp},
      {"packetizer destroyed during the stream's key-frame request", false, true, false, ownPli},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = liveStream();
    auto other = std::make_shared<ferux::MediaStream>(worker_, nullptr, "other", "other", false);
    std::unique_ptr<VideoFrameConstructor> constructor;
    std::unique_ptr<VideoFramePacketizer> packetizer;
    VideoFramePacketizer::Config config;
    if (c.constructor) {
      constructor = std::make_unique<VideoFrameConstructor>(nullptr, 0);
      if (c.given) {
        giveReceiver(stream, constructor.get());
      } else {
        constructor->bindTransport(stream.get(), nullptr);
      }
    } else {
      packetizer = std::make_unique<VideoFramePacketizer>(config);
      packetizer->bindTransport(stream.get());
      ASSERT_EQ(packetizer->getSsrc(), kPacketizerSsrc);
    }
    // The stand-in's receiver (made by the first packet) or sender holds
    // the calls that come now.
    std::promise<void> release;
    std::atomic<int>* inside = nullptr;
    std::atomic<int>* calls = nullptr;
    if (c.constructor) {
      c.call(stream);
      onWorker(*worker_, [] {});
      auto receiver = fake_korvel::korvels().back()->receiver(0);
      ASSERT_NE(receiver, nullptr);
      receiver->holdPackets = release.get_future().share();
      inside = &receiver->packetsInside;
      calls = &receiver->packets;
    } else {
      auto sender = fake_korvel::korvels().back()->sender(0);
      ASSERT_NE(sender, nullptr);
      sender->holdFeedback = release.get_future().share();
      inside = &sender->feedbackInside;
      calls = &sender->feedbackCalls;
    }
    const int before = *calls;
    c.call(stream);
    ASSERT_TRUE(reaches(*inside, 1));

    std::atomic<bool> left{false};
    std::thread leaving([&] {
      if (c.destroy) {
        constructor.reset();
        packetizer.reset();
      } else if (constructor) {
        constructor->bindTransport(other.get(), nullptr);
      } else {
        packetizer->bindTransport(other.get());
      }
      left = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(left.load()) << "let go while the stream's call was inside";
    release.set_value();
    leaving.join();
    EXPECT_EQ(inside->load(), 0);
    EXPECT_EQ(*calls, before + 1);

    // The stream goes on: nothing of it reaches the object any more.
    for (int i = 0; i < 3; ++i) c.call(stream);
    onWorker(*worker_, [] {});
    EXPECT_EQ(*calls, before + 1);
  }
}

// A relay: the live stream hands its packets to another stream on its
// worker. The relay leaving its sources waits for the task the worker is
// in (held here, where a delivery would run), and the live stream names
// it no more.
TEST_F(StreamLinksTest, ARelayLeavingItsSourceWaitsForTheWorkerAndIsNamedNoMore) {
  auto stream = liveStream();
  auto relay = std::make_shared<ferux::MediaStream>(worker_, nullptr, "relay", "relay", false);
  giveReceiver(stream, relay.get());
  stream->setAudioSink(relay.get());
  std::promise<void> release;
  std::atomic<bool> inside{false};
  worker_->task([&, held = release.get_future().share()] {
    inside = true;
    held.wait();
  });
  while (!inside) std::this_thread::sleep_for(1ms);

  std::atomic<bool> left{false};
  std::thread leaving([&] {
    relay->leaveSources();
    left = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(left.load()) << "left while the source's worker was in a task";
  release.set_value();
  leaving.join();
  for (ferux::MediaSink* sink : stream->linkedSinks()) EXPECT_EQ(sink, nullptr);
}

}  // namespace
