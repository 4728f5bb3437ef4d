// What both send adapters set on their RTP/RTCP module once it is made.
#ifndef KORVEL_SENDMODULE_H_
#define KORVEL_SENDMODULE_H_

#include <cstdint>
#include <string>

#include "korvel/Korvel.h"
#include "modules/rtp_rtcp/include/rtp_rtcp.h"

namespace korvel {

// Sending on, reduced-size RTCP, the last packets kept for retransmission,
// and the MID extension when the configuration names one. The configured
// MID is cut to its 31 characters; returns it, or "" when there is no MID.
inline std::string startSendModule(webrtc::RtpRtcp& module, Korvel::Config& config) {
  constexpr uint16_t kStoredPackets = 600;
  module.SetSendingStatus(true);
  module.SetSendingMediaStatus(true);
  module.SetRTCPStatus(webrtc::RtcpMode::kReducedSize);
  module.SetStorePacketsStatus(true, kStoredPackets);
  if (config.mid_ext == 0) return std::string();
  config.mid[sizeof(config.mid) - 1] = '\0';
  module.RegisterRtpHeaderExtension(webrtc::RtpExtension::kMidUri, config.mid_ext);
  module.SetMid(config.mid);
  return config.mid;
}

}  // namespace korvel

#endif  // KORVEL_SENDMODULE_H_
