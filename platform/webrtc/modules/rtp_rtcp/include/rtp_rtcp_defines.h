// Shared constants of the RTP/RTCP toolkit: the header-extension types it
// knows and the RTCP modes (RFC 3550 compound, RFC 5506 reduced-size).
#ifndef MODULES_RTP_RTCP_INCLUDE_RTP_RTCP_DEFINES_H_
#define MODULES_RTP_RTCP_INCLUDE_RTP_RTCP_DEFINES_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

enum RTPExtensionType : int {
  kRtpExtensionNone,
  kRtpExtensionTransportSequenceNumber,
  kRtpExtensionMid,
  kRtpExtensionNumberOfExtensions  // Must be the last entity in the enum.
};

enum class RtcpMode {
  kOff,
  kCompound,     // RFC 3550: every compound packet starts with SR or RR.
  kReducedSize,  // RFC 5506: feedback may travel alone.
};

// A negotiated header extension: the URI that names it and its local id.
struct RtpExtension {
  static constexpr char kMidUri[] = "urn:ietf:params:rtp-hdrext:sdes:mid";
  static constexpr char kTransportSequenceNumberUri[] =
      "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

  // RFC 8285: ids 1 to 14 fit the one-byte form, 1 to 255 the two-byte form.
  static constexpr int kMinId = 1;
  static constexpr int kMaxId = 255;
  static constexpr int kOneByteHeaderExtensionMaxId = 14;
  static constexpr size_t kOneByteHeaderExtensionMaxValueSize = 16;

  RtpExtension() = default;
  RtpExtension(const char* uri, int id) : uri(uri), id(id) {}

  const char* uri = "";
  int id = 0;
};

// Told of a receiver's key-frame request (PLI, or a FIR naming our SSRC).
// Called synchronously on the thread that feeds the RTCP in, with no lock of
// the module held; it must not call back into the module.
class RtcpIntraFrameObserver {
 public:
  virtual void OnReceivedIntraFrameRequest(uint32_t ssrc) = 0;

 protected:
  virtual ~RtcpIntraFrameObserver() = default;
};

}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_INCLUDE_RTP_RTCP_DEFINES_H_
