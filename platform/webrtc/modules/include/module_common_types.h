// webrtc::RTPFragmentationHeader: the NAL units of an H.264 frame as
// (offset, length) pairs into the frame's buffer, start codes excluded.
#ifndef PLATFORM_WEBRTC_MODULES_INCLUDE_MODULE_COMMON_TYPES_H_
#define PLATFORM_WEBRTC_MODULES_INCLUDE_MODULE_COMMON_TYPES_H_

#include <cstddef>
#include <vector>

namespace webrtc {

class RTPFragmentationHeader {
 public:
  // Grows or shrinks the table to `size` entries; new entries are (0, 0).
  void Resize(size_t size) {
    fragmentationOffset.resize(size, 0);
    fragmentationLength.resize(size, 0);
    fragmentationVectorSize = size;
  }
  void VerifyAndAllocateFragmentationHeader(size_t size) { Resize(size); }

  size_t Size() const { return fragmentationVectorSize; }
  size_t Offset(size_t index) const { return fragmentationOffset[index]; }
  size_t Length(size_t index) const { return fragmentationLength[index]; }

  size_t fragmentationVectorSize = 0;
  std::vector<size_t> fragmentationOffset;
  std::vector<size_t> fragmentationLength;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_INCLUDE_MODULE_COMMON_TYPES_H_
