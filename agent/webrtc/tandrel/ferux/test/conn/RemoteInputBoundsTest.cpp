// What a peer sends is bounded: the remote SDP's size, the number of remote
// candidates of a connection and the length of a candidate line. Over a
// bound the text or candidate is dropped whole (never half applied) with
// one warning naming the bound. Also what the connection reports when ICE
// cannot start: a stopped IO worker fails the connection with a message.
// test-labels: tsan
#include <gtest/gtest.h>
#include <log4cxx/logger.h>

#include <memory>
#include <string>
#include <vector>

#include "../LogCapture.h"
#include "../sdp/SdpTestSupport.h"
#include "../thread/Watchdog.h"
#include "ConnTestSupport.h"

namespace ferux_test {
namespace {

using ferux::CONN_FAILED;
using ferux::CONN_SDP_PROCESSED;
using ferux::WebRtcConnection;
using ferux::sdptest::fixturePath;
using ferux::sdptest::readFile;

const auto* const kSharedPools = ::testing::AddGlobalTestEnvironment(new SharedPools);

constexpr size_t kMaxCandidates = WebRtcConnection::kMaxRemoteCandidates;
constexpr size_t kMaxLine = WebRtcConnection::kMaxRemoteCandidateLineLength;

// A host candidate on 127.0.0.1 (nothing listens there: the checks go
// nowhere but loopback), told apart by its port.
std::string candidateLine(size_t i, const std::string& tail = "") {
  return "a=candidate:" + std::to_string(i) + " 1 udp 2122260223 127.0.0.1 " + std::to_string(20000 + i % 40000) +
         " typ host generation 0" + tail;
}

// Chromium's bundled offer with `lines` added after its first candidate line.
std::string offerWith(const std::string& lines) {
  std::string offer = readFile(fixturePath("av-bundle.sdp"));
  const size_t at = offer.find("\n", offer.find("a=candidate:")) + 1;
  return offer.insert(at, lines);
}

class RemoteInputBoundsTest : public WatchdogTest {
 protected:
  void SetUp() override {
    logger_->addAppender(appender_);
    connection_ = SharedPools::pools().connection("B", false, &events_);
  }
  void TearDown() override {
    logger_->removeAppender(appender_);
    connection_->setWebRtcConnectionEventListener(nullptr);
    connection_->close();
    onWorker(connection_->getWorker(), [] {});
  }

  size_t remoteCandidates() { return connection_->getRemoteSdpInfoCopy()->getCandidateInfos().size(); }
  // The WARN lines that contain `part` (the connection logs on several threads).
  size_t warnings(const std::string& part) {
    size_t n = 0;
    for (const std::string& m : appender_->snapshot())
      n += m.rfind("WARN", 0) == 0 && m.find(part) != std::string::npos;
    return n;
  }
  void answer(const std::string& offer) {
    ASSERT_TRUE(connection_->setRemoteSdp(offer, "s"));
    ASSERT_TRUE(events_.waitFor(CONN_SDP_PROCESSED));
  }

  log4cxx::LoggerPtr logger_ = log4cxx::Logger::getLogger("WebRtcConnection");
  std::shared_ptr<ferux::CapturingAppender> appender_ = std::make_shared<ferux::CapturingAppender>();
  EventRecorder events_;
  std::shared_ptr<WebRtcConnection> connection_;
};

TEST_F(RemoteInputBoundsTest, RemoteSdpKeepsItsFirstCandidatesUpToTheBoundAndDropsLongLines) {
  std::string lines = candidateLine(0, std::string(kMaxLine, 'x')) + "\r\n";
  for (size_t i = 1; i <= 5000; ++i) lines += candidateLine(i) + "\r\n";
  answer(offerWith(lines));
  const auto kept = connection_->getRemoteSdpInfoCopy()->getCandidateInfos();
  ASSERT_EQ(kept.size(), kMaxCandidates);
  EXPECT_EQ(kept[1].foundation, "1") << "the long line is gone, the first of the rest follows Chromium's";
  EXPECT_EQ(kept.back().foundation, std::to_string(kMaxCandidates - 1));
  EXPECT_EQ(warnings("remote candidates past 256 per connection dropped"), 1u);
  EXPECT_EQ(warnings("remote candidate lines longer than 1024 bytes dropped, count: 1"), 1u);
}

TEST_F(RemoteInputBoundsTest, RemoteSdpOverTheSizeBoundIsDroppedWhole) {
  const std::string offer = offerWith(std::string(WebRtcConnection::kMaxRemoteSdpSize, ' ') + "\r\n");
  EXPECT_FALSE(connection_->setRemoteSdp(offer, "s"));
  EXPECT_EQ(warnings("remote SDP larger than 524288 bytes dropped"), 1u);
  EXPECT_FALSE(events_.waitFor(CONN_SDP_PROCESSED, 200ms));
  EXPECT_FALSE(connection_->getVideoTransport());
  EXPECT_EQ(connection_->getCurrentState(), ferux::CONN_INITIAL);
  // The largest allowed text still goes through.
  const std::string plain = readFile(fixturePath("av-bundle.sdp"));
  answer(offerWith(std::string(WebRtcConnection::kMaxRemoteSdpSize - plain.size() - 2, ' ') + "\r\n"));
}

TEST_F(RemoteInputBoundsTest, TrickledCandidatesStopAtTheBoundAndLongLinesAreRefused) {
  answer(readFile(fixturePath("av-bundle.sdp")));
  const size_t held = remoteCandidates();
  ASSERT_GT(held, 0u);
  size_t applied = 0;
  for (size_t i = 0; i < 10000; ++i) applied += connection_->addRemoteCandidate("video", 0, candidateLine(i));
  EXPECT_EQ(applied, kMaxCandidates - held);
  EXPECT_EQ(remoteCandidates(), kMaxCandidates);
  EXPECT_EQ(warnings("remote candidates past 256 per connection dropped"), 1u) << "one warning, not 9744";

  // A line of 1 MB, and the longest line taken: refused before it is read.
  for (const size_t length : {size_t{1} << 20, kMaxLine + 1}) {
    EXPECT_FALSE(connection_->addRemoteCandidate("video", 0, candidateLine(1, std::string(length, 'x'))));
  }
  EXPECT_EQ(warnings("remote candidate line longer than 1024 bytes dropped"), 2u);
  EXPECT_EQ(remoteCandidates(), kMaxCandidates);
}

// Both ways to make transports (our offer, the answer to a browser's), on an
// IO worker never started and on one already closed.
TEST_F(RemoteInputBoundsTest, IceOnAStoppedIoWorkerFailsTheConnectionWithAMessage) {
  for (const bool started_then_closed : {false, true}) {
    for (const bool offer : {true, false}) {
      SCOPED_TRACE(std::string(started_then_closed ? "closed" : "never started") + (offer ? ", offer" : ", answer"));
      auto io_worker = std::make_shared<ferux::IOWorker>();
      if (started_then_closed) {
        io_worker->start();
        io_worker->close();
      }
      EventRecorder events;
      auto connection = std::make_shared<WebRtcConnection>(SharedPools::pools().worker(), io_worker, "C",
                                                           loopbackIce(false), testCodecs(), testExtensions(), &events);
      if (offer) {
        ASSERT_TRUE(connection->createOffer(true, true, true));
      } else {
        ASSERT_TRUE(connection->setRemoteSdp(readFile(fixturePath("av-bundle.sdp")), "s"));
      }
      auto failed = events.waitFor(CONN_FAILED, 5s);
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->message, "ICE cannot start: the IO worker is not running");
      EXPECT_EQ(connection->getCurrentState(), CONN_FAILED);
      connection->setWebRtcConnectionEventListener(nullptr);
      connection->close();
      onWorker(connection->getWorker(), [] {});
    }
  }
}

}  // namespace
}  // namespace ferux_test
