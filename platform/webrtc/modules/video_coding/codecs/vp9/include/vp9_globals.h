// Codec-specific facts of a VP9 frame for its RTP payload descriptor.
// Only what the non-flexible, single-layer packetizer reads is acted on:
// inter-picture prediction and the end of the picture.
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_VP9_INCLUDE_VP9_GLOBALS_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_VP9_INCLUDE_VP9_GLOBALS_H_

#include <cstdint>

namespace webrtc {

constexpr int16_t kNoVp9PictureId = -1;
constexpr uint8_t kNoVp9LayerIdx = 0xFF;
constexpr uint8_t kNoVp9GofIdx = 0xFF;

struct RTPVideoHeaderVP9 {
  void InitRTPVideoHeaderVP9() { *this = RTPVideoHeaderVP9(); }

  bool inter_pic_predicted = false;      // P bit: not a key picture.
  bool flexible_mode = false;            // Not supported: always off.
  int16_t picture_id = kNoVp9PictureId;  // Not written (I = 0).
  int16_t max_picture_id = 0x7FFF;
  int16_t tl0_pic_idx = -1;
  uint8_t temporal_idx = kNoVp9LayerIdx;
  uint8_t spatial_idx = kNoVp9LayerIdx;
  uint8_t gof_idx = kNoVp9GofIdx;
  uint8_t num_spatial_layers = 1;
  bool end_of_picture = true;
  bool ss_data_available = false;  // No scalability structure is written.
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_CODECS_VP9_INCLUDE_VP9_GLOBALS_H_
