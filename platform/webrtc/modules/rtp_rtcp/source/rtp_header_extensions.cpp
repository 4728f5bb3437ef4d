#include "modules/rtp_rtcp/source/rtp_header_extensions.h"

#include <cstring>

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {

bool TransportSequenceNumber::Parse(rtc::ArrayView<const uint8_t> data, uint16_t* value) {
  if (data.size() != kValueSizeBytes) return false;
  *value = ReadBigEndian16(data.data());
  return true;
}

bool TransportSequenceNumber::Write(rtc::ArrayView<uint8_t> data, uint16_t value) {
  if (data.size() != kValueSizeBytes) return false;
  WriteBigEndian16(data.data(), value);
  return true;
}

bool BaseRtpStringExtension::Parse(rtc::ArrayView<const uint8_t> data, std::string* str) {
  if (data.empty() || data[0] == 0) return false;
  const char* text = reinterpret_cast<const char*>(data.data());
  const void* nul = std::memchr(text, 0, data.size());
  size_t length = nul ? static_cast<const char*>(nul) - text : data.size();
  str->assign(text, length);
  return true;
}

bool BaseRtpStringExtension::Write(rtc::ArrayView<uint8_t> data, const std::string& str) {
  if (str.empty() || str.size() > data.size()) return false;
  std::memcpy(data.data(), str.data(), str.size());
  std::memset(data.data() + str.size(), 0, data.size() - str.size());
  return true;
}

}  // namespace webrtc
