// FrameAssembler: puts the depacketized packets of one video stream back
// into frames and releases each frame as soon as it is complete and
// decodable. There is no frame timing, jitter estimation or render time:
// a frame never waits for anything but its own packets and those of the
// frames before it.
//
// - Duplicates and packets of frames already released or dropped are
//   ignored; reordering is tolerated within the packet buffer's span.
// - A frame spans the packets from its first (a codec start mark, or a
//   predecessor that ended a frame, is a filler, or has another time stamp)
//   to the packet with the marker bit; every number in between is present.
// - Key frames are always decodable. A delta frame is decodable only when
//   nothing is missing since the last released frame (fillers count as
//   present) and no key frame is awaited.
// - A gap is declared lost once it stays open while 64 newer packets arrive
//   or for 100 ms; the assembler then awaits a key frame: later delta frames
//   are held back (and freed when a key frame goes out) and never released.
// - H.264 and H.265 frames must name parameter sets seen before (or in
//   the frame itself); others are dropped.
// - A packet that does not fit the buffer's span, or would take the held
//   bytes past 8 MiB, clears it; a frame over 4 MiB is dropped.
// Each of these that leaves the stream without a decodable picture asks the
// observer for a key frame.
//
// Not thread-safe: lives on the receive stream's network thread.
#ifndef PLATFORM_WEBRTC_MODULES_VIDEO_CODING_FRAME_ASSEMBLER_H_
#define PLATFORM_WEBRTC_MODULES_VIDEO_CODING_FRAME_ASSEMBLER_H_

#include <cstdint>

#include "api/video/encoded_image.h"
#include "modules/video_coding/h264_sps_pps_tracker.h"
#include "modules/video_coding/h265_vps_sps_pps_tracker.h"
#include "modules/video_coding/packet_buffer.h"

namespace webrtc {

struct AssembledFrame {
  uint8_t payload_type = 0;
  VideoCodecType codec = kVideoCodecGeneric;
  int64_t first_seq = 0;  // unwrapped sequence numbers of its packets
  int64_t last_seq = 0;
  EncodedImage image;
};

class FrameAssembler {
 public:
  // Loss declaration: a gap older than either bound is given up.
  static constexpr int64_t kReorderWindowPackets = 64;
  static constexpr int64_t kReorderWindowMs = 100;
  // Bounds of what a peer can make the stream hold.
  static constexpr size_t kMaxFrameBytes = 4 << 20;
  static constexpr size_t kMaxBufferedBytes = 8 << 20;

  class Observer {
   public:
    virtual void OnFrameAssembled(AssembledFrame frame) = 0;
    // `reason` is a short text for the log.
    virtual void OnKeyFrameNeeded(const char* reason) = 0;

   protected:
    virtual ~Observer() = default;
  };

  explicit FrameAssembler(Observer* observer) : observer_(observer) {}

  // Takes one packet (its `seq` unwrapped) received at `now_ms`; calls the
  // observer synchronously for every frame it releases and every key-frame
  // need. The packet's bitstream is swapped out.
  void InsertPacket(PacketBuffer::Packet* packet, int64_t now_ms);

  bool waiting_for_key_frame() const { return waiting_for_key_frame_; }

 private:
  struct Span {
    int64_t first;
    int64_t last;
  };

  // Forgets every stored packet; `seq` is the next one taken.
  void Overflow(int64_t seq);
  bool IsFrameStart(int64_t seq, const PacketBuffer::Packet& packet) const;
  // The complete frame holding `seq` (a stored media packet), if any.
  bool FindCompleteFrame(int64_t seq, Span* span) const;
  // Releases, holds or drops the complete frame `span`; true when decided.
  bool Decide(const Span& span);
  void Settle(int64_t last_seq);
  void RequestKeyFrame(const char* reason);
  // Releases whatever has become decodable after the settled point.
  void ReleaseFollowing();
  void CheckForLoss(int64_t now_ms);

  Observer* const observer_;  // not owned; outlives the assembler
  PacketBuffer buffer_;
  H264SpsPpsTracker h264_tracker_;
  H265VpsSpsPpsTracker h265_tracker_;

  // Every number up to `settled_` belongs to a frame released or dropped (or
  // was given up on overflow when `settled_is_frame_end_` is false).
  bool has_settled_ = false;
  int64_t settled_ = 0;
  bool settled_is_frame_end_ = false;
  bool waiting_for_key_frame_ = true;  // no key frame released yet
  // Span of stored numbers.
  bool has_packets_ = false;
  int64_t lowest_ = 0;
  int64_t newest_ = 0;
  // Gap tracking: every number in (settled_, contiguous_end_] is stored.
  int64_t contiguous_end_ = 0;
  int64_t gap_seq_ = -1;
  int64_t gap_since_ms_ = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_MODULES_VIDEO_CODING_FRAME_ASSEMBLER_H_
