/*
 * Maps codec types to payload names and back through one table, so both directions agree.
 */
#include "api/video_codecs/video_codec.h"

#include <strings.h>

namespace webrtc {
namespace {

struct CodecName {
  VideoCodecType type;
  const char* name;
};
constexpr CodecName kCodecNames[] = {
    {kVideoCodecVP8, "VP8"},
    {kVideoCodecVP9, "VP9"},
    {kVideoCodecH264, "H264"},
    {kVideoCodecH265, "H265"},
};

}  // namespace

const char* CodecTypeToPayloadString(VideoCodecType type) {
  for (const CodecName& codec : kCodecNames) {
    if (codec.type == type) return codec.name;
  }
  return "Generic";
}

VideoCodecType PayloadStringToCodecType(const std::string& name) {
  for (const CodecName& codec : kCodecNames) {
    // The whole name must match, in any letter case: "h264" gives kVideoCodecH264, while "H264x"
    // falls through to kVideoCodecGeneric.
    if (strcasecmp(codec.name, name.c_str()) == 0) return codec.type;
  }
  return kVideoCodecGeneric;
}

}  // namespace webrtc
