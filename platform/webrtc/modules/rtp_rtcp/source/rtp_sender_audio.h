// webrtc::RTPSenderAudio: sends each encoded audio frame as one RTP packet
// (RFC 3551) through the RTP sender. The marker is set on the first packet
// of the stream and on the first after a change of payload type: the start
// of a talkspurt (RFC 3551, section 4.1).
//
// Threads: thread-safe; frames are sent one at a time.
#ifndef PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_AUDIO_H_
#define PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_AUDIO_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "absl/strings/string_view.h"
#include "modules/rtp_rtcp/source/rtp_packet.h"
#include "modules/rtp_rtcp/source/rtp_sender.h"

namespace webrtc {

class Clock;

enum class AudioFrameType {
  kEmptyFrame = 0,
  kAudioFrameSpeech = 1,
  kAudioFrameCN = 2,
};

class RTPSenderAudio {
 public:
  // `clock` and `rtp_sender` (not owned) outlive the audio sender.
  RTPSenderAudio(Clock* clock, RTPSender* rtp_sender);
  RTPSenderAudio(const RTPSenderAudio&) = delete;
  RTPSenderAudio& operator=(const RTPSenderAudio&) = delete;

  // Accepts a payload type of 0 to 127 and returns 0; -1 otherwise. The
  // clock rate for sender reports is registered on the module.
  int32_t RegisterAudioPayload(absl::string_view payload_name, int8_t payload_type, uint32_t frequency, size_t channels,
                               uint32_t rate);

  // Sends `payload_size` bytes as one packet with `rtp_timestamp`. An empty
  // frame sends nothing and returns true; a payload that does not fit one
  // packet, or a packet the RTP sender refuses, returns false.
  bool SendAudio(AudioFrameType frame_type, int8_t payload_type, uint32_t rtp_timestamp, const uint8_t* payload_data,
                 size_t payload_size);

 private:
  // Not owned.
  RTPSender* const rtp_sender_;

  std::mutex mutex_;
  // Guarded by mutex_.
  RtpPacket packet_;
  int last_payload_type_ = -1;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_AUDIO_H_
