// Everything the DTLS engine and the SRTP channel log, at every level, over
// a good handshake, a failed one and SRTP failures: the loggers are the named
// ones, and no key, salt or keying material appears in any message.
#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "DtlsTestEndpoint.h"
#include "SrtpChannel.h"
#include "SrtpTestPackets.h"

namespace {

class CapturingAppender : public log4cxx::AppenderSkeleton {
 public:
  std::vector<std::pair<std::string, std::string>> events;  // logger, message

  void close() override {}
  bool requiresLayout() const override { return false; }

 protected:
  void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
    events.emplace_back(event->getLoggerName(), event->getRenderedMessage());
  }
};

std::string hex(const std::vector<uint8_t>& bytes, const char* format) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof(two), format, b);
    out += two;
  }
  return out;
}

TEST(DtlsLoggingTest, NoKeyMaterialIsLoggedAtAnyLevel) {
  auto root = log4cxx::Logger::getRootLogger();
  std::shared_ptr<CapturingAppender> appender = std::make_shared<CapturingAppender>();
  root->addAppender(appender);
  root->setLevel(log4cxx::Level::getAll());

  dtlstest::Endpoint client(true), server(false);
  dtlstest::exchangeFingerprints(client, server);
  client.context().start();
  ASSERT_TRUE(dtlstest::pump(client, server, [&] { return client.done() && server.done(); }));
  ASSERT_EQ(client.completions, 1);

  {  // a fingerprint mismatch
    dtlstest::Endpoint c(true), s(false);
    dtlstest::exchangeFingerprints(c, s);
    c.context().setRemoteFingerprint(s.context().getFingerprint().substr(0, 90));
    c.context().start();
    ASSERT_TRUE(dtlstest::pump(c, s, [&] { return c.done(); }));
  }
  {  // SRTP with the handshake's keys, then failures of every kind
    ferux::SrtpChannel sender, receiver, broken;
    ASSERT_TRUE(sender.setRtpParams(client.clientKey, client.serverKey));
    ASSERT_TRUE(receiver.setRtpParams(server.serverKey, server.clientKey));
    EXPECT_FALSE(broken.setRtpParams(client.clientKey.substr(0, 36), client.serverKey));
    auto packet = srtptest::rtpPacket(1, 0x1234, 100);
    packet.resize(packet.size() + 16);
    int len = 112;
    ASSERT_EQ(sender.protectRtp(reinterpret_cast<char*>(packet.data()), &len), 0);
    auto replay = packet;
    int replayLen = len;
    packet[20] ^= 1;
    EXPECT_EQ(receiver.unprotectRtp(reinterpret_cast<char*>(packet.data()), &len), -1);
    packet[20] ^= 1;
    EXPECT_EQ(receiver.unprotectRtp(reinterpret_cast<char*>(packet.data()), &len), 0);
    EXPECT_EQ(receiver.unprotectRtp(reinterpret_cast<char*>(replay.data()), &replayLen), -1);
  }
  root->removeAppender(appender);
  root->setLevel(log4cxx::Level::getInfo());

  // Every form the material could take: the key texts, the raw bytes in
  // hexadecimal, and each 16-byte key and 14-byte salt alone.
  std::vector<std::string> secrets = {client.clientKey, client.serverKey};
  for (const std::string& text : {client.clientKey, client.serverKey}) {
    const auto bytes = srtptest::keyBytes(text);
    const std::vector<uint8_t> key(bytes.begin(), bytes.begin() + 16), salt(bytes.begin() + 16, bytes.end());
    for (const char* format : {"%02x", "%02X"}) {
      secrets.push_back(hex(key, format));
      secrets.push_back(hex(salt, format));
    }
  }
  std::set<std::string> loggers;
  bool mismatchLogged = false;
  for (const auto& [name, message] : appender->events) {
    loggers.insert(name);
    if (message.find("Fingerprint mismatch") != std::string::npos) mismatchLogged = true;
    for (const std::string& secret : secrets) {
      ASSERT_EQ(message.find(secret), std::string::npos) << name << ": " << message;
    }
  }
  EXPECT_TRUE(mismatchLogged);
  for (const char* name : {"dtls.SSL", "dtls.DtlsSocketContext", "dtls.DtlsSocket", "SrtpChannel"}) {
    EXPECT_EQ(loggers.count(name), 1u) << name;
  }
  EXPECT_GT(appender->events.size(), 20u);
}

}  // namespace
