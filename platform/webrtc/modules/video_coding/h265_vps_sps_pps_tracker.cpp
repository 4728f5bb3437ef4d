/*
 * Stores the VPS, SPS and PPS of a frame in tables that outlive it, and checks in the same pass
 * that each slice segment's references lead to a stored VPS.
 */
#include "modules/video_coding/h265_vps_sps_pps_tracker.h"

#include "common_video/h264/h264_common.h"
#include "common_video/h265/h265_common.h"
#include "common_video/h265/h265_sps_parser.h"
#include "rtc_base/logging.h"

namespace webrtc {

H265VpsSpsPpsTracker::FrameCheck H265VpsSpsPpsTracker::CheckFrame(const uint8_t* bitstream, size_t size) {
  FrameCheck check;
  bool has_slice = false;
  bool missing = false;
  // The H.264 splitter serves here too, as both codecs use the same Annex B start codes.
  for (const H264::NaluIndex& index : H264::FindNaluIndices(bitstream, size)) {
    if (index.payload_size < H265::kNaluHeaderSize) continue;
    const uint8_t* nalu = bitstream + index.payload_start_offset;
    const uint8_t* body = nalu + H265::kNaluHeaderSize;
    const size_t body_size = index.payload_size - H265::kNaluHeaderSize;
    const uint8_t type = H265::ParseNaluType(nalu[0]);
    if (type == H265::kVps) {
      if (auto id = H265SpsParser::ParseVpsId(body, body_size)) vps_[*id] = true;
    } else if (type == H265::kSps) {
      if (auto sps = H265SpsParser::ParseSps(body, body_size)) {
        sps_[sps->id] = Sps{sps->vps_id, sps->width, sps->height};
      } else {
        RTC_LOG(LS_WARNING) << "H.265 SPS unreadable (" << body_size << " bytes)";
      }
    } else if (type == H265::kPps) {
      if (auto ids = H265SpsParser::ParsePpsIds(body, body_size)) {
        pps_sps_id_[ids->pps_id] = ids->sps_id;
      } else {
        RTC_LOG(LS_WARNING) << "H.265 PPS unreadable (" << body_size << " bytes)";
      }
    } else if (type <= H265::kMaxVclType) {
      const bool irap = H265::IsIrap(type);
      check.key_frame |= irap;
      // The type is passed along because IRAP slice headers carry one more flag ahead of the PPS
      // id.
      const absl::optional<uint32_t> pps_id = H265SpsParser::ParsePpsIdFromSlice(type, body, body_size);
      // Each test guards the next lookup: a slice naming PPS 3 needs entry 3 set, say to SPS 1,
      // then SPS 1 stored, then the VPS it names.
      if (!pps_id || !pps_sps_id_[*pps_id] || !sps_[*pps_sps_id_[*pps_id]] ||
          !vps_[sps_[*pps_sps_id_[*pps_id]]->vps_id]) {
        missing = true;
        continue;
      }
      if (!has_slice && irap) {
        const Sps& sps = *sps_[*pps_sps_id_[*pps_id]];
        check.width = sps.width;
        check.height = sps.height;
      }
      has_slice = true;
    }
  }
  // One slice with a broken chain rejects the whole frame, even when the others pass.
  check.decodable = has_slice && !missing;
  return check;
}

}  // namespace webrtc
