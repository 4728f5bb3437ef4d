// The receive side's H.265 parameter-set tracker: remembers every VPS, SPS
// and PPS seen in released frames and checks that each slice segment of a
// frame refers to a PPS, that PPS to an SPS and that SPS to a VPS, all
// already seen. A frame that fails the check cannot be decoded and is
// dropped; the caller then asks for a key frame. Key frames take their
// picture size from their SPS, after its conformance window.
//
// Not thread-safe: lives on the receive stream's network thread.
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_H265_VPS_SPS_PPS_TRACKER_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_H265_VPS_SPS_PPS_TRACKER_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "absl/types/optional.h"
#include "modules/video_coding/h264_sps_pps_tracker.h"

namespace webrtc {

class H265VpsSpsPpsTracker {
 public:
  using FrameCheck = H264SpsPpsTracker::FrameCheck;

  // `bitstream`: one whole frame in Annex B form. Parameter sets in the
  // frame are taken in first, so a key frame may bring its own.
  FrameCheck CheckFrame(const uint8_t* bitstream, size_t size);

 private:
  struct Sps {
    uint32_t vps_id;
    uint32_t width;
    uint32_t height;
  };
  // Indexed by id: VPS and SPS ids 0 to 15, PPS ids 0 to 63 (naming an SPS).
  std::array<bool, 16> vps_{};
  std::array<absl::optional<Sps>, 16> sps_;
  std::array<absl::optional<uint32_t>, 64> pps_sps_id_;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_H265_VPS_SPS_PPS_TRACKER_H_
