// Forward error correction settings of a video sender.
#ifndef PLATFORM_WEBRTC_MODULES_INCLUDE_MODULE_FEC_TYPES_H_
#define PLATFORM_WEBRTC_MODULES_INCLUDE_MODULE_FEC_TYPES_H_

namespace webrtc {

enum FecMaskType {
  kFecMaskRandom,
  kFecMaskBursty,
};

struct FecProtectionParams {
  // FEC packets per media packet, in 1/256 units: 0 sends no FEC, 255 about
  // one FEC packet per media packet.
  int fec_rate = 0;
  int max_fec_frames = 1;  // Frames per FEC group; only one is supported.
  FecMaskType fec_mask_type = kFecMaskRandom;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_INCLUDE_MODULE_FEC_TYPES_H_
