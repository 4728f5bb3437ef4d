// webrtc::MediaType: the media kind of a stream or packet handed to a call.
#ifndef PLATFORM_WEBRTC_API_MEDIA_TYPES_H_
#define PLATFORM_WEBRTC_API_MEDIA_TYPES_H_

namespace webrtc {

enum class MediaType { ANY, AUDIO, VIDEO, DATA };

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_API_MEDIA_TYPES_H_
