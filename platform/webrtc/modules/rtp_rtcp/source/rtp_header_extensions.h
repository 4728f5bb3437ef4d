// Value codecs of the RFC 8285 header-extension elements this toolkit knows.
// Each codec has the shape RtpPacket's templates expect: kId, kUri,
// Parse(element data, value*), ValueSize(value) and Write(element data, value).
//
// Transport-wide sequence number (transport-wide congestion control):
//    0                   1
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |  transport-wide sequence nr   |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// MID (RFC 8843, section 15): the SDES MID text itself, without terminator.
#ifndef MODULES_RTP_RTCP_SOURCE_RTP_HEADER_EXTENSIONS_H_
#define MODULES_RTP_RTCP_SOURCE_RTP_HEADER_EXTENSIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/rtp_rtcp/include/rtp_rtcp_defines.h"
#include "rtc_base/array_view.h"

namespace webrtc {

class TransportSequenceNumber {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionTransportSequenceNumber;
  static constexpr const char* kUri = RtpExtension::kTransportSequenceNumberUri;
  static constexpr size_t kValueSizeBytes = 2;

  static bool Parse(rtc::ArrayView<const uint8_t> data, uint16_t* value);
  static size_t ValueSize(uint16_t) { return kValueSizeBytes; }
  static bool Write(rtc::ArrayView<uint8_t> data, uint16_t value);
};

// Text-valued elements (1 to 255 bytes).
class BaseRtpStringExtension {
 public:
  static constexpr size_t kMaxValueSizeBytes = 255;

  // Reads the text up to the first zero byte; false for empty text.
  static bool Parse(rtc::ArrayView<const uint8_t> data, std::string* str);
  static size_t ValueSize(const std::string& str) { return str.size(); }
  // Writes `str` into `data`, zero-filling what is left of `data`. False,
  // writing nothing, when `str` is empty or longer than `data`.
  static bool Write(rtc::ArrayView<uint8_t> data, const std::string& str);
};

class RtpMid : public BaseRtpStringExtension {
 public:
  static constexpr RTPExtensionType kId = kRtpExtensionMid;
  static constexpr const char* kUri = RtpExtension::kMidUri;
};

}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTP_HEADER_EXTENSIONS_H_
