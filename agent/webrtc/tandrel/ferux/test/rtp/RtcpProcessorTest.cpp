// The processor interface's only behaviour: the video bandwidth it allows.
#include "rtp/RtcpProcessor.h"

#include <gtest/gtest.h>

namespace ferux {
namespace {

// The virtual hooks do nothing here, and the bandwidth getter and setter are not overridden, so
// the test runs the base class's own code.
class IdleProcessor : public RtcpProcessor {
 public:
  using RtcpProcessor::RtcpProcessor;
  void addSourceSsrc(uint32_t) override {}
  void setPublisherBW(uint32_t) override {}
  void analyzeSr(RtcpHeader*) override {}
  int analyzeFeedback(char*, int) override { return 0; }
  void checkRtcpFb() override {}
};

TEST(RtcpProcessorTest, KeepsTheMaximumVideoBandwidth) {
  IdleProcessor processor(nullptr, nullptr, 300000);
  EXPECT_EQ(processor.getMaxVideoBW(), 300000u);
  // Goes above the constructor's 300000, which is therefore a starting value and not a ceiling on
  // later calls.
  processor.setMaxVideoBW(1000000);
  EXPECT_EQ(processor.getMaxVideoBW(), 1000000u);
}

}  // namespace
}  // namespace ferux
