// Interface of an RTCP processor service: the stream-side analysis of sender
// reports and feedback and the bandwidth it allows for video. Only the two
// bandwidth accessors carry behaviour here.
#ifndef FERUX_RTP_RTCPPROCESSOR_H_
#define FERUX_RTP_RTCPPROCESSOR_H_

#include <cstdint>

#include "MediaDefinitions.h"
#include "pipeline/Service.h"
#include "rtp/RtpHeaders.h"

namespace ferux {

class RtcpProcessor : public Service {
 public:
  RtcpProcessor(MediaSink* rtcp_sink, MediaSource* rtcp_source, uint32_t max_video_bw)
      : rtcpSink_(rtcp_sink), rtcpSource_(rtcp_source), max_video_bw_(max_video_bw) {}
  ~RtcpProcessor() override = default;

  virtual void addSourceSsrc(uint32_t ssrc) = 0;
  virtual void setPublisherBW(uint32_t bandwidth) = 0;
  virtual void analyzeSr(RtcpHeader* chead) = 0;
  virtual int analyzeFeedback(char* buf, int len) = 0;
  virtual void checkRtcpFb() = 0;
  virtual void setMaxVideoBW(uint32_t bandwidth) { max_video_bw_ = bandwidth; }
  virtual uint32_t getMaxVideoBW() { return max_video_bw_; }

 protected:
  MediaSink* rtcpSink_;      // not owned
  MediaSource* rtcpSource_;  // not owned
  uint32_t max_video_bw_;    // the highest video bandwidth allowed
};

}  // namespace ferux

#endif  // FERUX_RTP_RTCPPROCESSOR_H_
