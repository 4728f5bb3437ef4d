// One RTP packet along the packet road of two ready connections (real
// libnice, DTLS and SRTP on 127.0.0.1), per packet:
//   Receive  WebRtcConnection::onTransportData on the worker (an unprotected
//            packet as the transport hands it over): SSRC routing, the
//            stream's copy and post, the inbound pipeline (payload-type
//            handler, reader), the stream's read, a counting sink
//   Send     MediaStream::deliverVideoData on the calling thread (a
//            packetizer's): copy, payload-type mapping, post, rate control,
//            the outbound pipeline (sink SSRC), the connection's write
//            posted again, the transport's write (SRTP protect, ICE send)
// Packets go in batches of kBatch; a batch ends when the worker has run
// every task it caused, so the figure includes the thread hand-offs.
// Beside the time: heap allocations per packet, of the whole process
// (mallocs_per_packet, C libraries such as OpenSSL and GLib included), of
// the C++ code alone (news_per_packet), and for Send those of the sending
// path alone (path_mallocs_per_packet: the calling thread and the sender's
// worker, not the receiver's threads; SRTP's are OpenSSL's, see SrtpBench);
// the plain build only. The receiving peer logs at WARN, as a server runs.
#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../../agent/webrtc/tandrel/ferux/test/conn/ConnTestSupport.h"
#include "../common/AllocationCounter.h"
#include "rtp/RtpBytes.h"

namespace {

constexpr int kBatch = 1000;
constexpr uint32_t kSourceSsrc = 0x00C0FFEE;

class CountingSink : public ferux::MediaSink, public ferux::FeedbackSink {
 public:
  std::atomic<uint64_t> packets{0};
  void close() override {}

 private:
  int deliverAudioData_(std::shared_ptr<ferux::DataPacket> p) override { return count(*p); }
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket> p) override { return count(*p); }
  int deliverEvent_(ferux::MediaEventPtr) override { return 0; }
  int deliverFeedback_(std::shared_ptr<ferux::DataPacket> p) override { return p->length; }
  int count(const ferux::DataPacket& p) {
    packets.fetch_add(1, std::memory_order_relaxed);
    return p.length;
  }
};

struct Peer {
  ferux_test::EventRecorder events;
  CountingSink sink;
  std::shared_ptr<ferux::WebRtcConnection> connection;
  std::shared_ptr<ferux::MediaStream> stream;

  Peer(ferux_test::Pools& pools, const std::string& id) {
    connection = pools.connection(id, false, &events);
    stream = std::make_shared<ferux::MediaStream>(connection->getWorker(), connection, id, "bench", false);
    stream->setVideoSink(&sink);
    stream->setFeedbackSink(&sink);
    connection->addMediaStream(stream);
  }
};

struct ReadyPair {
  ferux_test::Pools pools;
  Peer a{pools, "a"};
  Peer b{pools, "b"};

  ReadyPair() {
    using ferux::CONN_GATHERED;
    a.connection->createOffer(true, true, true);
    auto offer = a.events.waitFor(CONN_GATHERED);
    if (!offer) std::abort();
    b.connection->setRemoteSdp(offer->message, "b");
    auto answer = b.events.waitFor(CONN_GATHERED);
    if (!answer) std::abort();
    a.connection->setRemoteSdp(answer->message, "a");
    if (!a.events.waitFor(ferux::CONN_READY) || !b.events.waitFor(ferux::CONN_READY)) std::abort();
    b.stream->setVideoSourceSSRCList({kSourceSsrc});
  }
};

ReadyPair& pair() {
  static auto* p = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
    return new ReadyPair();  // lives until exit: the threads keep running
  }();
  return *p;
}

std::shared_ptr<ferux::DataPacket> vp8Packet(uint32_t ssrc) {
  std::vector<char> bytes(12 + 1000, 0x5A);
  const unsigned char header[12] = {0x80,
                                    96,
                                    0x00,
                                    0x01,
                                    0,
                                    0,
                                    0x10,
                                    0,
                                    static_cast<unsigned char>(ssrc >> 24),
                                    static_cast<unsigned char>(ssrc >> 16),
                                    static_cast<unsigned char>(ssrc >> 8),
                                    static_cast<unsigned char>(ssrc)};
  std::copy(header, header + 12, bytes.begin());
  return std::make_shared<ferux::DataPacket>(1, bytes.data(), static_cast<int>(bytes.size()), ferux::VIDEO_PACKET);
}

// Waits until every task posted to `worker` so far, and every task those
// post, has run.
void drain(const std::shared_ptr<ferux::Worker>& worker) {
  std::promise<void> done;
  worker->task([&] { worker->task([&] { done.set_value(); }); });
  done.get_future().wait();
}

void BM_PacketRoadReceive(benchmark::State& state) {
  ReadyPair& p = pair();
  auto packet = vp8Packet(kSourceSsrc);
  auto transport = p.b.connection->getVideoTransport();
  auto worker = p.b.connection->getWorker();
  const allocations::PerPacket allocated;
  for (auto _ : state) {
    const uint64_t target = p.b.sink.packets + kBatch;
    worker->task([&] {
      for (int i = 0; i < kBatch; ++i) p.b.connection->onTransportData(packet, transport.get());
    });
    drain(worker);
    if (p.b.sink.packets < target) {
      state.SkipWithError("packets did not reach the sink");
      break;
    }
  }
  allocated.report(state, state.iterations() * kBatch);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PacketRoadReceive)->UseRealTime();

void BM_PacketRoadSend(benchmark::State& state) {
  ReadyPair& p = pair();
  auto packet = vp8Packet(0);
  auto worker = p.a.connection->getWorker();
  // The path's threads, when the receiver works on others.
  const bool path = worker != p.b.connection->getWorker();
  if (path) {
    allocations::markThisThread();
    drain(worker);
    worker->task([] { allocations::markThisThread(); });
  }
  // New sequence numbers, also across the benchmark's runs: the receiver's
  // SRTP refuses replays.
  static uint16_t seq = 0;
  const allocations::PerPacket allocated;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      ferux::rtp_bytes::writeBig16(packet->data + 2, seq++);
      p.a.stream->deliverVideoData(packet);
    }
    drain(worker);
  }
  allocated.report(state, state.iterations() * kBatch, path);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PacketRoadSend)->UseRealTime();

}  // namespace
