/*
 * Walks the NAL units of one frame in order, storing parameter sets in tables that outlive the
 * frame and checking each slice against what has been stored so far.
 */
#include "modules/video_coding/h264_sps_pps_tracker.h"

#include "common_video/h264/h264_common.h"
#include "common_video/h264/sps_parser.h"
#include "rtc_base/logging.h"

namespace webrtc {

H264SpsPpsTracker::FrameCheck H264SpsPpsTracker::CheckFrame(const uint8_t* bitstream, size_t size) {
  FrameCheck check;
  bool has_slice = false;
  bool missing = false;
  for (const H264::NaluIndex& index : H264::FindNaluIndices(bitstream, size)) {
    // Guards the read of `nalu[0]`: a unit shorter than its header has no type to look at.
    if (index.payload_size < H264::kNaluHeaderSize) continue;
    const uint8_t* nalu = bitstream + index.payload_start_offset;
    const uint8_t* body = nalu + H264::kNaluHeaderSize;
    const size_t body_size = index.payload_size - H264::kNaluHeaderSize;
    switch (H264::ParseNaluType(nalu[0])) {
      case H264::kSps:
        if (auto sps = SpsParser::ParseSps(body, body_size)) {
          sps_[sps->id] = Sps{sps->width, sps->height};
        } else {
          RTC_LOG(LS_WARNING) << "H.264 SPS unreadable (" << body_size << " bytes)";
        }
        break;
      case H264::kPps:
        if (auto ids = PpsParser::ParsePpsIds(body, body_size)) {
          // Only the SPS id is kept, so a later SPS with the same id also applies to this PPS.
          pps_sps_id_[ids->pps_id] = ids->sps_id;
        } else {
          RTC_LOG(LS_WARNING) << "H.264 PPS unreadable (" << body_size << " bytes)";
        }
        break;
      case H264::kIdr:
      case H264::kSlice: {
        const bool idr = H264::ParseNaluType(nalu[0]) == H264::kIdr;
        check.key_frame |= idr;
        absl::optional<uint32_t> pps_id = PpsParser::ParsePpsIdFromSlice(body, body_size);
        if (!pps_id || !pps_sps_id_[*pps_id] || !sps_[*pps_sps_id_[*pps_id]]) {
          missing = true;
          // Leaves the switch, not the loop, so that parameter sets further on are still stored
          // for later frames.
          break;
        }
        if (!has_slice && idr) {
          const Sps& sps = *sps_[*pps_sps_id_[*pps_id]];
          check.width = sps.width;
          check.height = sps.height;
        }
        has_slice = true;
        break;
      }
      default: break;
    }
  }
  // A frame of parameter sets alone has no slice and is not decodable, yet its sets stay stored.
  check.decodable = has_slice && !missing;
  return check;
}

}  // namespace webrtc
