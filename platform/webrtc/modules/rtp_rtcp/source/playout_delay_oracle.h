// webrtc::PlayoutDelayOracle: the video sender's source of playout-delay
// requests. This engine writes no playout-delay header extension, so the
// oracle never asks for one; it exists because the video sender's
// configuration names it.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_PLAYOUT_DELAY_ORACLE_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_PLAYOUT_DELAY_ORACLE_H_

namespace webrtc {

class PlayoutDelayOracle {};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_PLAYOUT_DELAY_ORACLE_H_
