// The receive side's H.264 parameter-set tracker: remembers every SPS and
// PPS seen in released frames and checks that each slice of a frame refers
// to a PPS, and that PPS to an SPS, already seen. A frame that fails the
// check cannot be decoded and is dropped; the caller then asks for a key
// frame. Key frames take their picture size from their SPS, with cropping.
//
// Not thread-safe: lives on the receive stream's network thread.
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_H264_SPS_PPS_TRACKER_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_H264_SPS_PPS_TRACKER_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "absl/types/optional.h"

namespace webrtc {

class H264SpsPpsTracker {
 public:
  struct FrameCheck {
    bool decodable = false;  // every slice's PPS and SPS known
    bool key_frame = false;  // holds an IDR slice
    uint32_t width = 0;      // from the SPS of a key frame's first slice
    uint32_t height = 0;
  };

  // `bitstream`: one whole frame in Annex B form. Parameter sets in the
  // frame are taken in first, so a key frame may bring its own.
  FrameCheck CheckFrame(const uint8_t* bitstream, size_t size);

 private:
  struct Sps {
    uint32_t width;
    uint32_t height;
  };
  // Indexed by id: SPS ids 0 to 31, PPS ids 0 to 255 (naming an SPS id).
  std::array<absl::optional<Sps>, 32> sps_;
  std::array<absl::optional<uint32_t>, 256> pps_sps_id_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_H264_SPS_PPS_TRACKER_H_
