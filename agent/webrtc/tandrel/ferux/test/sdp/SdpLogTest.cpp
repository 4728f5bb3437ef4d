// What the SDP code logs: the messages it must give, and never a password or
// key, even at debug level over malformed text.
#include <gtest/gtest.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>

#include <cstdio>

#include "SdpTestSupport.h"

namespace ferux {
namespace {

using namespace sdptest;

// Everything the "SdpInfo" logger writes during the test, as "LEVEL text" lines.
class SdpLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a log file of its own, so tests running in separate processes at the same
    // time do not mix their messages.
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = std::string(TEST_BINARY_DIR) + "/SdpLogTest-" + test + ".log";
    std::remove(path_.c_str());
    // The final false turns appending off. The pattern puts the level before the message, which
    // lets the tests search for text such as "WARN Unexpected size".
    appender_ = std::make_shared<log4cxx::FileAppender>(
        std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%p %m%n")), path_, false);
    logger_ = log4cxx::Logger::getLogger("SdpInfo");
    logger_->setLevel(log4cxx::Level::getDebug());
    // getLogger returns one shared logger per name. TearDown has to detach this appender, or later
    // tests in the process would go on writing to it.
    logger_->addAppender(appender_);
  }
  void TearDown() override {
    logger_->removeAppender(appender_);
    appender_->close();
    std::remove(path_.c_str());
  }
  std::string logged() { return readFile(path_); }
  // Reads the file again on each call, so the result covers everything logged since SetUp, not
  // since the previous count.
  size_t count(const std::string& part) {
    const std::string text = logged();
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string path_;
  log4cxx::FileAppenderPtr appender_;
  log4cxx::LoggerPtr logger_;
};

TEST_F(SdpLogTest, NoSecretInAnyMessage) {
  const std::string offer = readFile(fixturePath("av-bundle.sdp"));
  const std::string peerPassword = parseOffer(offer)->getPassword(VIDEO_TYPE);
  // An empty password would be found at position 0 of any text and fail the search below for the
  // wrong reason, so the test stops here instead.
  ASSERT_FALSE(peerPassword.empty());
  const std::string malformed =
      "a=ice-pwd:\r\na=crypto:1 AES\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:SECRETKEYSECRETKEY\r\n"
      "a=ice-pwd:SECRETPWDSECRETPWD junk\r\na=candidate:x\r\na=fmtp:1\r\na=mid\r\n";
  auto parsed = parseOffer(offer + malformed);
  makeAnswer(parsed)->getSdp();
  makeOffer(true, true, true)->getSdp();
  const std::string text = logged();
  EXPECT_NE(text.find("Unexpected size of a=mid element"), std::string::npos);  // the log works
  // Short prefixes of the planted key and password are enough: a message that quotes only the
  // beginning of a secret fails as well.
  for (const std::string& secret :
       {peerPassword, std::string("SECRETKEY"), std::string("SECRETPWD"), std::string(kLocalPwd)}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

TEST_F(SdpLogTest, Messages) {
  SdpInfo none({});
  EXPECT_FALSE(none.initWithSdp("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n", ""));
  EXPECT_EQ(count("ERROR No valid credentials for ICE"), 1u);

  SdpInfo noBundle({});
  noBundle.initWithSdp("a=ice-ufrag:u\r\na=mid:0\r\n", "");
  EXPECT_EQ(count("WARN Unexpected size of a=mid element"), 1u);

  SdpInfo three({});
  three.hasAudio = three.hasVideo = true;
  // Three tags against two media trigger the warning. It is expected once per getSdp call, hence
  // two after two calls.
  three.bundleTags = {BundleTag("0", AUDIO_TYPE), BundleTag("1", VIDEO_TYPE), BundleTag("2", OTHER)};
  three.getSdp();
  three.getSdp();
  EXPECT_EQ(count("WARN More bundleTags than supported, expect unexpected behaviour"), 2u);
}

}  // namespace
}  // namespace ferux
