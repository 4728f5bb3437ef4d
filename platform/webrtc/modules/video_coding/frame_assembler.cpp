/*
 * Collects packets in a ring as they arrive and releases, holds or drops the frames that become
 * whole. InsertPacket stores a packet, FindCompleteFrame looks for a frame around it and just
 * after it, and Decide copies a decodable one out to the observer. `settled_` is the shared
 * progress mark: the next delta frame must begin right after it, and the ring is freed up to it.
 * ReleaseFollowing runs on from that mark; CheckForLoss comes last, so it judges only gaps that
 * are still open.
 */
#include "modules/video_coding/frame_assembler.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "rtc_base/logging.h"

namespace webrtc {
namespace {

using Packet = PacketBuffer::Packet;
constexpr int64_t kSpan = static_cast<int64_t>(PacketBuffer::kSize);

// `next` directly follows `prev` inside one frame.
bool SameFrame(const Packet& prev, const Packet& next) {
  return !prev.filler && !next.filler && !prev.marker && prev.timestamp == next.timestamp &&
         prev.payload_type == next.payload_type;
}

}  // namespace

void FrameAssembler::InsertPacket(Packet* packet, int64_t now_ms) {
  const int64_t seq = packet->seq;
  if (has_settled_ && seq <= settled_) return;  // late, or a duplicate of a settled packet

  // Every stored number stays within one span of the ring.
  const int64_t low = has_settled_ ? settled_ + 1 : (has_packets_ ? std::min(lowest_, seq) : seq);
  const int64_t high = has_packets_ ? std::max(newest_, seq) : seq;
  // Numbers 2048 apart would share a ring slot. With `settled_` at 99, number 2147 still fits
  // (2147 - 100 = 2047), while 2148 clears the buffer.
  if (high - low >= kSpan) {
    if (seq != high) return;  // far older than what is stored
    Overflow(seq);
  } else if (buffer_.bytes() + packet->bitstream.size() > kMaxBufferedBytes) {
    Overflow(seq);
  }

  if (!buffer_.Insert(packet)) return;  // duplicate
  lowest_ = has_packets_ ? std::min(lowest_, seq) : seq;
  newest_ = has_packets_ ? std::max(newest_, seq) : seq;
  has_packets_ = true;

  // The packet may complete its own frame, and may settle where the next
  // frame starts.
  Span span;
  const bool own = !packet->filler && FindCompleteFrame(seq, &span);
  if (own) Decide(span);
  // If the frame found runs past `seq`, then `seq + 1` is already part of it. Otherwise this
  // packet may be what shows that a frame starts right after it.
  if (!own || span.last == seq) {
    Span next;
    if (FindCompleteFrame(seq + 1, &next)) Decide(next);
  }
  ReleaseFollowing();
  CheckForLoss(now_ms);
}

void FrameAssembler::Overflow(int64_t seq) {
  RTC_LOG(LS_WARNING) << "Packet buffer overflow at sequence number " << (seq & 0xFFFF) << ": cleared";
  buffer_.Clear();
  has_packets_ = false;
  has_settled_ = true;
  // Keeps `seq` itself above the settled mark, since InsertPacket goes on to store it.
  settled_ = seq - 1;
  settled_is_frame_end_ = false;  // `seq` may be in the middle of a frame
  contiguous_end_ = settled_;
  waiting_for_key_frame_ = true;
  RequestKeyFrame("packet buffer overflow");
}

bool FrameAssembler::IsFrameStart(int64_t seq, const Packet& packet) const {
  // Evidence is taken from the surest to the weakest: the codec's own mark, a stored predecessor,
  // a settled frame end right before `seq`, and last the `frame_start` hint. So an H.264 SPS in
  // mid-frame does not split the frame while the packet before it is stored.
  if (packet.info.codec_marks_start) return packet.info.frame_start;
  if (const Packet* prev = buffer_.Find(seq - 1)) return !SameFrame(*prev, packet);
  if (has_settled_ && settled_is_frame_end_ && seq == settled_ + 1) return true;
  return packet.info.frame_start;
}

bool FrameAssembler::FindCompleteFrame(int64_t seq, Span* span) const {
  const Packet* packet = buffer_.Find(seq);
  if (packet == nullptr || packet->filler) return false;

  int64_t s = seq;
  const Packet* current = packet;
  while (!IsFrameStart(s, *current)) {
    const Packet* prev = buffer_.Find(s - 1);
    // With a codec that marks starts, the walk can meet a packet of another frame before any start
    // mark; the first packet is then missing.
    if (prev == nullptr || !SameFrame(*prev, *current) || seq - s >= kSpan) return false;
    --s;
    current = prev;
  }
  span->first = s;

  s = seq;
  current = packet;
  while (!current->marker) {
    const Packet* next = buffer_.Find(s + 1);
    if (next == nullptr) return false;
    // A frame also ends where the next one visibly begins.
    if (!SameFrame(*current, *next) || (next->info.codec_marks_start && next->info.frame_start)) break;
    if (s + 1 - span->first >= kSpan) return false;
    ++s;
    current = next;
  }
  span->last = s;
  return true;
}

bool FrameAssembler::Decide(const Span& span) {
  const Packet* first = buffer_.Find(span.first);
  bool key_frame = false;
  uint32_t width = 0, height = 0;
  size_t size = 0;
  for (int64_t s = span.first; s <= span.last; ++s) {
    const Packet* packet = buffer_.Find(s);
    key_frame |= packet->info.key_frame;
    if (width == 0 && packet->info.width != 0) {
      width = packet->info.width;
      height = packet->info.height;
    }
    size += packet->bitstream.size();
  }

  // A key frame skips both tests below and may jump a gap: with `settled_` at 99 and key frame 110
  // to 114 complete, it goes out and Settle frees whatever is held up to 114.
  if (!key_frame) {
    if (waiting_for_key_frame_) {
      // Held back: freed when the key frame goes out, or on overflow.
      RequestKeyFrame("delta frame while waiting for a key frame");
      return false;
    }
    if (!has_settled_ || span.first != settled_ + 1) return false;  // a gap before it
  }

  if (size > kMaxFrameBytes) {
    RTC_LOG(LS_WARNING) << "Frame of " << size << " bytes dropped";
    Settle(span.last);
    waiting_for_key_frame_ = true;
    RequestKeyFrame("frame too large");
    return true;
  }

  // One copy of the packets' bytes into the frame's own buffer.
  rtc::CopyOnWriteBuffer data(size);
  uint8_t* out = data.MutableData();
  for (int64_t s = span.first; s <= span.last; ++s) {
    const std::vector<uint8_t>& bytes = buffer_.Find(s)->bitstream;
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    out += bytes.size();
  }

  AssembledFrame frame;
  frame.payload_type = first->payload_type;
  frame.codec = first->codec;
  frame.first_seq = span.first;
  frame.last_seq = span.last;
  frame.image.SetTimestamp(first->timestamp);

  if (frame.codec == kVideoCodecH264 || frame.codec == kVideoCodecH265) {
    const bool h264 = frame.codec == kVideoCodecH264;
    // CheckFrame also records parameter sets, so frames have to reach it in release order. Sets in
    // a frame that fails the check are kept too.
    const H264SpsPpsTracker::FrameCheck check =
        h264 ? h264_tracker_.CheckFrame(data.cdata(), size) : h265_tracker_.CheckFrame(data.cdata(), size);
    if (!check.decodable) {
      Settle(span.last);
      waiting_for_key_frame_ = true;
      RequestKeyFrame(
          key_frame ? (h264 ? "H.264 key frame without known SPS/PPS" : "H.265 key frame without known VPS/SPS/PPS")
                    : "frame with unknown parameter sets");
      return true;
    }
    width = check.width;
    height = check.height;
  }

  frame.image.SetEncodedData(std::move(data));
  frame.image._frameType = key_frame ? VideoFrameType::kVideoFrameKey : VideoFrameType::kVideoFrameDelta;
  frame.image._encodedWidth = width;
  frame.image._encodedHeight = height;
  // Settle frees the slots that `first` and the copy loop read, so it has to follow them. The
  // state is also up to date before the observer is called.
  Settle(span.last);
  waiting_for_key_frame_ = false;
  observer_->OnFrameAssembled(std::move(frame));
  return true;
}

void FrameAssembler::Settle(int64_t last_seq) {
  has_settled_ = true;
  settled_ = last_seq;
  settled_is_frame_end_ = true;
  buffer_.ClearUpTo(last_seq);
  // `newest_` needs no update, as a packet still stored is newer than `last_seq`. `lowest_` may go
  // stale, but the span test reads it only until something is settled.
  has_packets_ = !buffer_.empty();
  contiguous_end_ = std::max(contiguous_end_, settled_);
}

void FrameAssembler::ReleaseFollowing() {
  // While a key frame is awaited nothing here can go out: key frames go as
  // soon as they complete, and held delta frames stay held.
  while (has_settled_ && !waiting_for_key_frame_) {
    const Packet* next = buffer_.Find(settled_ + 1);
    if (next == nullptr) return;
    if (next->filler) {
      // A filler settles like a one-packet frame, so the number after it counts as a frame start
      // unless the codec's own mark says otherwise.
      Settle(settled_ + 1);
      continue;
    }
    Span span;
    if (!FindCompleteFrame(settled_ + 1, &span) || !Decide(span)) return;
  }
}

void FrameAssembler::CheckForLoss(int64_t now_ms) {
  if (waiting_for_key_frame_ || !has_settled_ || !has_packets_) {
    gap_seq_ = -1;
    return;
  }
  contiguous_end_ = std::max(contiguous_end_, settled_);
  while (contiguous_end_ < newest_ && buffer_.Find(contiguous_end_ + 1)) ++contiguous_end_;
  if (contiguous_end_ >= newest_) {
    gap_seq_ = -1;
    return;
  }
  const int64_t gap = contiguous_end_ + 1;
  if (gap != gap_seq_) {
    gap_seq_ = gap;
    gap_since_ms_ = now_ms;
  }
  // With the gap at 103, loss is declared once 167 is stored (167 - 103 = 64) or 100 ms after the
  // gap was first seen. No timer runs here: the age is checked only when a packet is stored.
  if (newest_ - gap >= kReorderWindowPackets || now_ms - gap_since_ms_ >= kReorderWindowMs) {
    RTC_LOG(LS_INFO) << "Sequence number " << (gap & 0xFFFF) << " declared lost";
    gap_seq_ = -1;
    waiting_for_key_frame_ = true;
    RequestKeyFrame("packets lost");
  }
}

void FrameAssembler::RequestKeyFrame(const char* reason) { observer_->OnKeyFrameNeeded(reason); }

}  // namespace webrtc
