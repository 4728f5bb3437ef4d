// Test helpers for the send adapters: listeners that record what a sender
// emits (with the emitting thread's name), frames, and RTCP feedback bytes.
#ifndef KORVEL_TEST_SEND_SENDADAPTERTESTUTIL_H_
#define KORVEL_TEST_SEND_SENDADAPTERTESTUTIL_H_

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel/Korvel.h"

namespace korvel {
namespace test {

using Bytes = std::vector<uint8_t>;

inline std::string CurrentThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// Records every packet; RTP and RTCP told apart by the second byte
// (RTCP packet types 200 to 206, RFC 5761).
class RecordingListener : public AdapterDataListener, public AdapterFeedbackListener {
 public:
  struct Packet {
    Bytes bytes;
    std::string thread;
  };

  void onAdapterData(char* data, int len) override {
    // Copies the bytes and takes the thread name inside the callback, before locking.
    Packet packet{Bytes(data, data + len), CurrentThreadName()};
    // The cast matters where char is signed: 200 would read as -56 and miss the range. In RTP this
    // byte is the marker bit plus payload type, so type 111 gives 111 or, marked, 239, both
    // outside 200 to 206. Packets shorter than two bytes are filed as RTP.
    const bool rtcp = len >= 2 && static_cast<uint8_t>(data[1]) >= 200 && static_cast<uint8_t>(data[1]) <= 206;
    std::lock_guard<std::mutex> lock(mutex_);
    (rtcp ? rtcp_ : rtp_).push_back(std::move(packet));
    changed_.notify_all();
  }
  void onFeedback(const quib_base::FeedbackMsg& msg) override {
    std::lock_guard<std::mutex> lock(mutex_);
    feedback_.push_back({msg.type, msg.cmd, CurrentThreadName()});
  }

  struct Feedback {
    quib_base::FeedbackType type;
    quib_base::FeedbackCmd cmd;
    std::string thread;
  };

  std::vector<Packet> rtp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp_;
  }
  std::vector<Packet> rtcp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtcp_;
  }
  std::vector<Feedback> feedback() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return feedback_;
  }
  // Avoids the copy of all packets that rtp() makes, which suits polling.
  size_t rtpCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp_.size();
  }
  void clear() {
    // One lock covers all three lists, so a concurrent callback lands wholly before or after the
    // clearing. Later waits count from zero again.
    std::lock_guard<std::mutex> lock(mutex_);
    rtp_.clear();
    rtcp_.clear();
    feedback_.clear();
  }
  // Waits until at least `count` RTCP packets arrived; false on timeout.
  bool waitForRtcp(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // RTP arrivals wake this wait too; the predicate sends it back to sleep until enough RTCP is
    // there.
    return changed_.wait_for(lock, timeout, [&] { return rtcp_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Packet> rtp_;
  std::vector<Packet> rtcp_;
  std::vector<Feedback> feedback_;
};

// The frame points into `data` without copying, so the caller must keep that vector alive and
// unresized while the frame is in use. Empty data gives a null payload of length 0.
inline quib_base::Frame VideoFrame(quib_base::FrameFormat format, Bytes& data, uint32_t timestamp, bool key) {
  quib_base::Frame frame = {};
  frame.format = format;
  frame.payload = data.empty() ? nullptr : data.data();
  frame.length = static_cast<uint32_t>(data.size());
  frame.timeStamp = timestamp;
  frame.additionalInfo.video.width = 640;
  frame.additionalInfo.video.height = 360;
  frame.additionalInfo.video.isKeyFrame = key;
  return frame;
}

// Borrows `data` in the same way as VideoFrame.
inline quib_base::Frame AudioFrame(quib_base::FrameFormat format, Bytes& data, uint32_t timestamp, bool rtpPacket) {
  quib_base::Frame frame = {};
  frame.format = format;
  frame.payload = data.empty() ? nullptr : data.data();
  frame.length = static_cast<uint32_t>(data.size());
  frame.timeStamp = timestamp;
  frame.additionalInfo.audio.isRtpPacket = rtpPacket ? 1 : 0;
  frame.additionalInfo.audio.sampleRate = 48000;
  frame.additionalInfo.audio.channels = 2;
  return frame;
}

inline void Put32(Bytes& b, uint32_t v) {
  // Network byte order: 0x5e4d is appended as 00 00 5e 4d.
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
inline uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
inline uint32_t Get32(const Bytes& b, size_t at) {
  // Widening to uint32_t first keeps a top byte of 0x80 or more from being shifted into the sign
  // bit of an int. The caller ensures that at + 3 is within the vector.
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// RFC 4585 PLI from `sender` about `media`.
inline Bytes Pli(uint32_t media, uint32_t sender = 0x5e4d) {
  // 0x81 is version 2 with format 1. The length field counts 32-bit words minus one: 12 bytes are
  // three words, hence 2.
  Bytes b = {0x81, 206, 0x00, 0x02};
  Put32(b, sender);
  Put32(b, media);
  return b;
}

// RFC 5104 FIR from `sender` asking `media` for a key frame.
inline Bytes Fir(uint32_t media, uint8_t seq, uint32_t sender = 0x5e4d) {
  Bytes b = {0x84, 206, 0x00, 0x04};
  Put32(b, sender);
  // The media field of the common header is zero in a FIR; the target goes into the entry that
  // follows, with the command's sequence number.
  Put32(b, 0);
  Put32(b, media);
  b.insert(b.end(), {seq, 0, 0, 0});
  return b;
}

// RFC 4585 generic NACK for `seqs` (one entry each, no bitmask).
inline Bytes Nack(uint32_t media, const std::vector<uint16_t>& seqs, uint32_t sender = 0x5e4d) {
  // Each entry adds one word: three sequence numbers make 24 bytes, six words, so the field is 5.
  Bytes b = {0x81, 205, 0x00, static_cast<uint8_t>(2 + seqs.size())};
  Put32(b, sender);
  Put32(b, media);
  for (uint16_t s : seqs) b.insert(b.end(), {static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s), 0, 0});
  return b;
}

// A whole RTP packet: fixed header, optionally one one-byte extension
// element (`extId`, `extValue`), then `payload`.
inline Bytes RtpPacketBytes(uint16_t seq, uint32_t timestamp, uint32_t ssrc, const Bytes& payload, uint8_t pt = 111,
                            bool marker = false, int extId = 0, const std::string& extValue = "") {
  Bytes b = {0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | pt), static_cast<uint8_t>(seq >> 8),
             static_cast<uint8_t>(seq)};
  Put32(b, timestamp);
  Put32(b, ssrc);
  // An id of 0 means no extension; otherwise 0x10 sets the header's extension bit.
  if (extId != 0) {
    b[0] |= 0x10;
    // Rounds the element, one header byte plus the value, up to whole words: a 3-byte value takes
    // one word, a 4-byte value takes two, with three bytes of padding.
    const size_t words = (1 + extValue.size() + 3) / 4;
    b.insert(b.end(), {0xBE, 0xDE, static_cast<uint8_t>(words >> 8), static_cast<uint8_t>(words)});
    // The id sits in the high four bits and the value length minus one in the low four, so the
    // value must be 1 to 16 bytes long and the id at most 14.
    b.push_back(static_cast<uint8_t>(extId << 4 | (extValue.size() - 1)));
    b.insert(b.end(), extValue.begin(), extValue.end());
    while ((b.size() - 12) % 4 != 0) b.push_back(0);
  }
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

}  // namespace test
}  // namespace korvel

#endif  // KORVEL_TEST_SEND_SENDADAPTERTESTUTIL_H_
