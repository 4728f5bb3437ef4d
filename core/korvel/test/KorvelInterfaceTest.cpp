// The adapter library's public header on its own: it compiles without any
// other include, and a default Config asks for nothing (no listener, no
// extension, no RED/ULPFEC) instead of carrying stray pointers.
#include "korvel/Korvel.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace korvel {
namespace {

static_assert(std::is_standard_layout<Korvel::Config>::value && std::is_trivially_copyable<Korvel::Config>::value,
              "Config is a plain record");
static_assert(std::is_standard_layout<AdapterStats>::value && std::is_trivial<AdapterStats>::value,
              "AdapterStats is a plain record");
static_assert(std::is_polymorphic<Korvel>::value && std::has_virtual_destructor<Korvel>::value,
              "Korvel is freed by delete through its base");
static_assert(!std::has_virtual_destructor<AdapterDataListener>::value &&
                  !std::has_virtual_destructor<VideoSendAdapter>::value,
              "listeners and adapters are never deleted through the interface");

TEST(KorvelInterfaceTest, DefaultConfigAsksForNothing) {
  Korvel::Config config;
  EXPECT_EQ(config.ssrc, 0u);
  EXPECT_EQ(config.transport_cc, 0);
  EXPECT_EQ(config.red_payload, 0);
  EXPECT_EQ(config.ulpfec_payload, 0);
  EXPECT_EQ(config.mid_ext, 0);
  EXPECT_EQ(config.mid[0], '\0');
  EXPECT_EQ(config.rtp_listener, nullptr);
  EXPECT_EQ(config.stats_listener, nullptr);
  EXPECT_EQ(config.frame_listener, nullptr);
  EXPECT_EQ(config.feedback_listener, nullptr);
}

}  // namespace
}  // namespace korvel
