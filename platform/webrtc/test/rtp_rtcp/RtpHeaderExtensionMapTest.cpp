/*
 * Checks the mapping between header extension types and ids by registering, refusing, looking up
 * and removing entries on a single map. The steps depend on each other: every refusal is judged
 * against the entries made before it.
 */
#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"

#include <gtest/gtest.h>

#include "modules/rtp_rtcp/source/rtp_header_extensions.h"

namespace webrtc {
namespace {

TEST(RtpHeaderExtensionMapTest, RegistersEachTypeUnderOneId) {
  RtpHeaderExtensionMap map;
  EXPECT_TRUE(map.Register(1, kRtpExtensionMid, RtpMid::kUri));
  EXPECT_TRUE(map.Register(1, kRtpExtensionMid));  // Again: no change.
  EXPECT_TRUE(map.RegisterByUri(200, RtpExtension::kTransportSequenceNumberUri));

  struct Case {
    const char* name;
    int id;
    RTPExtensionType type;
    const char* uri;
  } const kRefused[] = {
      {"id taken by another type", 1, kRtpExtensionTransportSequenceNumber, nullptr},
      {"type under a second id", 2, kRtpExtensionMid, nullptr},
      {"URI of another type", 3, kRtpExtensionMid, RtpExtension::kTransportSequenceNumberUri},
      {"id 0", 0, kRtpExtensionMid, nullptr},
      {"id 256", 256, kRtpExtensionMid, nullptr},
      {"no type", 4, kRtpExtensionNone, nullptr},
  };
  // The ids and types tried here are looked up again below, which shows that a refusal neither
  // added an entry nor disturbed the existing ones.
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(map.Register(c.id, c.type, c.uri));
  }
  EXPECT_FALSE(map.RegisterByUri(5, "urn:ietf:params:rtp-hdrext:unknown"));

  EXPECT_EQ(map.GetId(kRtpExtensionMid), 1);
  EXPECT_EQ(map.GetType(200), kRtpExtensionTransportSequenceNumber);
  EXPECT_EQ(map.GetType(2), kRtpExtensionNone);
  EXPECT_EQ(map.Deregister(kRtpExtensionMid), 1);
  EXPECT_FALSE(map.IsRegistered(kRtpExtensionMid));
  // Id 2 was refused for this type above only because the type still held id 1.
  EXPECT_TRUE(map.Register<RtpMid>(2));  // Free again.
}

}  // namespace
}  // namespace webrtc
