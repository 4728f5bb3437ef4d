// The plain records that every frame-handling part exchanges: frame formats,
// the frame with its video or audio details, metadata items and feedback
// messages.
//
// These records cross module boundaries: the frame add-on, the ranking add-on
// and the adapter library are built separately and pass them by reference, so
// their layout is fixed below with static_asserts. The header uses no
// standard-library type so that the adapter library's interface can include it.
#ifndef QUIB_BASE_MEDIAFRAMETYPES_H_
#define QUIB_BASE_MEDIAFRAMETYPES_H_

#include <stddef.h>
#include <stdint.h>

namespace quib_base {

enum FrameFormat : uint32_t {
  FRAME_FORMAT_UNKNOWN = 0,

  FRAME_FORMAT_I420 = 100,  // raw planar YUV 4:2:0

  FRAME_FORMAT_VP8 = 200,
  FRAME_FORMAT_VP9 = 201,
  FRAME_FORMAT_H264 = 202,
  FRAME_FORMAT_H265 = 203,

  FRAME_FORMAT_VLOX = 300,

  FRAME_FORMAT_PCM_48000_2 = 800,

  FRAME_FORMAT_PCMU = 900,
  FRAME_FORMAT_PCMA = 901,
  FRAME_FORMAT_OPUS = 902,
  FRAME_FORMAT_ISAC16 = 903,
  FRAME_FORMAT_ISAC32 = 904,
  FRAME_FORMAT_ILBC = 905,
  FRAME_FORMAT_G722_16000_1 = 906,
  FRAME_FORMAT_G722_16000_2 = 907,
  FRAME_FORMAT_AAC = 908,
  FRAME_FORMAT_AAC_48000_2 = 909,
  FRAME_FORMAT_AC3 = 910,
  FRAME_FORMAT_NELLYMOSER = 911,

  FRAME_FORMAT_DATA = 912,
};

struct VideoFrameSpecificInfo {
  uint16_t width;   // pixels
  uint16_t height;  // pixels
  bool isKeyFrame;  // decodable without earlier frames
};

struct AudioFrameSpecificInfo {
  uint8_t isRtpPacket;  // 1: the payload is one whole RTP packet, header included
  uint32_t nbSamples;   // samples in the payload; writers leave it 0
  uint32_t sampleRate;  // Hz
  uint8_t channels;
  uint8_t voice;       // RFC 6464 voice-activity flag, 0 or 1
  uint8_t audioLevel;  // RFC 6464 level, 0 (loudest) to 127 (silence) in -dBov
};

union MediaSpecInfo {
  VideoFrameSpecificInfo video;
  AudioFrameSpecificInfo audio;
};

// One media frame. Writers clear the whole record before filling it, so an
// unknown field reads 0. `payload` is borrowed: valid only during the call
// that delivers the frame; a destination that keeps the bytes copies them.
struct Frame {
  FrameFormat format;
  uint8_t* payload;
  uint32_t length;               // payload bytes
  uint32_t timeStamp;            // RTP time stamp in the media clock
  MediaSpecInfo additionalInfo;  // `video` for video formats, `audio` for audio
};

inline bool isAudioFrame(const Frame& frame) {
  return frame.format == FRAME_FORMAT_PCM_48000_2 ||
         (frame.format >= FRAME_FORMAT_PCMU && frame.format <= FRAME_FORMAT_NELLYMOSER);
}

inline bool isVideoFrame(const Frame& frame) {
  return frame.format == FRAME_FORMAT_I420 || frame.format == FRAME_FORMAT_VLOX ||
         (frame.format >= FRAME_FORMAT_VP8 && frame.format <= FRAME_FORMAT_H265);
}

inline bool isDataFrame(const Frame& frame) { return frame.format == FRAME_FORMAT_DATA; }

enum MetaDataType : uint32_t {
  META_DATA_OWNER_ID = 0,  // payload: the owner id's characters, no terminator
};

struct MetaData {
  MetaDataType type;
  uint8_t* payload;  // borrowed for the call, like a frame's
  uint32_t length;   // bytes
};

enum FeedbackType : uint32_t {
  VIDEO_FEEDBACK = 0,
  AUDIO_FEEDBACK = 1,
};

enum FeedbackCmd : uint32_t {
  REQUEST_KEY_FRAME = 0,
  SET_BITRATE = 1,
  REQUEST_OWNER_ID = 2,
  RTCP_PACKET = 3,
};

struct RtcpPacket {
  uint32_t len;   // valid bytes in buf; whoever fills it keeps len <= sizeof(buf)
  char buf[128];  // one RTCP packet
};

// Built on the sender's stack and passed by const reference. The sender fills
// the `data` member that its command uses; a receiver reads only that one.
struct FeedbackMsg {
  FeedbackType type;
  FeedbackCmd cmd;
  union {
    uint16_t kbps;    // SET_BITRATE
    RtcpPacket rtcp;  // RTCP_PACKET
  } data;

  // Sets type and cmd only; `data` stays unset.
  FeedbackMsg(FeedbackType feedbackType, FeedbackCmd feedbackCmd) : type(feedbackType), cmd(feedbackCmd) {}
};

// Layout shared by every module that is built from this header (x86-64 LP64).
static_assert(sizeof(FrameFormat) == 4 && sizeof(MetaDataType) == 4, "enumerations are 32-bit");
static_assert(sizeof(FeedbackType) == 4 && sizeof(FeedbackCmd) == 4, "enumerations are 32-bit");
static_assert(sizeof(VideoFrameSpecificInfo) == 6, "video details layout");
static_assert(offsetof(AudioFrameSpecificInfo, nbSamples) == 4 && offsetof(AudioFrameSpecificInfo, sampleRate) == 8 &&
                  offsetof(AudioFrameSpecificInfo, channels) == 12 && offsetof(AudioFrameSpecificInfo, voice) == 13 &&
                  offsetof(AudioFrameSpecificInfo, audioLevel) == 14 && sizeof(AudioFrameSpecificInfo) == 16,
              "audio details layout");
static_assert(sizeof(MediaSpecInfo) == 16, "media details layout");
static_assert(offsetof(Frame, payload) == 8 && offsetof(Frame, length) == 16 && offsetof(Frame, timeStamp) == 20 &&
                  offsetof(Frame, additionalInfo) == 24 && sizeof(Frame) == 40,
              "frame layout");
static_assert(offsetof(MetaData, payload) == 8 && offsetof(MetaData, length) == 16 && sizeof(MetaData) == 24,
              "metadata layout");
static_assert(sizeof(RtcpPacket) == 132 && offsetof(RtcpPacket, buf) == 4, "RTCP packet layout");
static_assert(offsetof(FeedbackMsg, cmd) == 4 && offsetof(FeedbackMsg, data) == 8 && sizeof(FeedbackMsg) == 140,
              "feedback layout");

}  // namespace quib_base

#endif  // QUIB_BASE_MEDIAFRAMETYPES_H_
