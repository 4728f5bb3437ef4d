/*
 * Builds, reads and writes a report of which packets arrived and when. SetBase starts a report;
 * AddReceivedPacket then takes packets in sequence order, records gaps as lost and keeps each
 * arrival as a tick delta from the one before. The status symbols pass through last_chunk_, which
 * packs them into 16-bit chunks and moves finished ones to encoded_chunks_. Parse decodes the wire
 * form and feeds it through AddReceivedPacket, so parsed and built reports share the same state,
 * which Create writes out.
 */
#include "modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

#include <cstring>
#include <limits>

#include "modules/rtp_rtcp/source/byte_io.h"

namespace webrtc {
namespace rtcp {
namespace {

constexpr uint8_t kNotReceived = 0;
constexpr uint8_t kSmallDelta = 1;
constexpr uint8_t kLargeDelta = 2;
constexpr uint8_t kReservedSymbol = 3;

constexpr uint16_t kStatusVectorBit = 0x8000;
constexpr uint16_t kTwoBitSymbolsBit = 0x4000;

constexpr int64_t kTimeWrapTicks = int64_t{1} << 24;

// Rounds towards minus infinity, so rebuilt times never run ahead.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  int64_t q = value / divisor;
  return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

}  // namespace

void TransportFeedback::ChunkEncoder::Clear() {
  size_ = 0;
  all_same_ = true;
  has_large_delta_ = false;
}

// Tells whether one chunk can hold the pending symbols plus this one: as a two-bit vector of any
// symbols, a one-bit vector without large deltas, or a run. Ten small deltas accept another small
// one but not a large one.
bool TransportFeedback::ChunkEncoder::CanAdd(uint8_t symbol) const {
  if (size_ < kMaxTwoBitCapacity) return true;
  if (size_ < kMaxOneBitCapacity && !has_large_delta_ && symbol != kLargeDelta) {
    return true;
  }
  return all_same_ && symbol == symbols_[0] && size_ < kMaxRunLength;
}

void TransportFeedback::ChunkEncoder::Add(uint8_t symbol, std::vector<uint16_t>* chunks) {
  if (!CanAdd(symbol)) EmitFront(chunks);
  // Past this capacity only a run can grow, and symbols_[0] already stands for all of it.
  if (size_ < kMaxOneBitCapacity) symbols_[size_] = symbol;
  all_same_ = all_same_ && (size_ == 0 || symbol == symbols_[0]);
  has_large_delta_ = has_large_delta_ || symbol == kLargeDelta;
  ++size_;
}

// Packs what cannot take the next symbol: a run, a full one-bit vector, or
// the first seven symbols as a two-bit vector (the rest stays pending).
void TransportFeedback::ChunkEncoder::EmitFront(std::vector<uint16_t>* chunks) {
  if (all_same_ || size_ == kMaxOneBitCapacity) {
    chunks->push_back(Encode());
    Clear();
    return;
  }
  uint16_t chunk = kStatusVectorBit | kTwoBitSymbolsBit;
  for (size_t i = 0; i < kMaxTwoBitCapacity; ++i) {
    chunk |= symbols_[i] << (2 * (kMaxTwoBitCapacity - 1 - i));
  }
  chunks->push_back(chunk);
  // At most six symbols stay behind, so the one that forced the packing now fits whatever it is.
  size_t rest = size_ - kMaxTwoBitCapacity;
  std::memmove(symbols_.data(), symbols_.data() + kMaxTwoBitCapacity, rest);
  size_ = rest;
  // The flags still describe the symbols just packed; the remaining ones may be all alike or
  // without a large delta.
  Recount();
}

void TransportFeedback::ChunkEncoder::Recount() {
  all_same_ = true;
  has_large_delta_ = false;
  for (size_t i = 0; i < size_; ++i) {
    all_same_ = all_same_ && symbols_[i] == symbols_[0];
    has_large_delta_ = has_large_delta_ || symbols_[i] == kLargeDelta;
  }
}

uint16_t TransportFeedback::ChunkEncoder::Encode() const {
  if (all_same_) {
    // A run has the top bit clear, the symbol in bits 14 and 13 and the length below: twenty small
    // deltas give 0x2014.
    return static_cast<uint16_t>((symbols_[0] << 13) | size_);
  }
  uint16_t chunk = kStatusVectorBit;
  if (has_large_delta_) {
    chunk |= kTwoBitSymbolsBit;
    for (size_t i = 0; i < size_; ++i) {
      chunk |= symbols_[i] << (2 * (kMaxTwoBitCapacity - 1 - i));
    }
  } else {
    for (size_t i = 0; i < size_; ++i) {
      // The first symbol takes the highest free bit and unused low bits stay 0. Small, lost, small
      // gives 0xA800.
      chunk |= symbols_[i] << (kMaxOneBitCapacity - 1 - i);
    }
  }
  return chunk;
}

TransportFeedback::TransportFeedback() : feedback_seq_(0) { SetBase(0, 0); }

// Drops all packets and chunks gathered so far but leaves feedback_seq_ as it is.
void TransportFeedback::SetBase(uint16_t base_sequence, int64_t ref_timestamp_us) {
  int64_t base_ticks = FloorDiv(ref_timestamp_us, kBaseScaleFactorUs);
  base_seq_no_ = base_sequence;
  num_seq_no_ = 0;
  // Kept as the signed 24-bit value the wire carries.
  int64_t wrapped = base_ticks & (kTimeWrapTicks - 1);
  // The upper half of the 24-bit range stands for negative values, so 0xFFFFFF becomes -1.
  base_time_ticks_ = static_cast<int32_t>(wrapped >= kTimeWrapTicks / 2 ? wrapped - kTimeWrapTicks : wrapped);
  // Uses the rounded but unwrapped base, so the first delta also carries what the rounding cut
  // off.
  last_timestamp_us_ = base_ticks * kBaseScaleFactorUs;
  received_packets_.clear();
  encoded_chunks_.clear();
  last_chunk_.Clear();
  deltas_size_bytes_ = 0;
}

void TransportFeedback::AddSymbol(uint8_t symbol) {
  last_chunk_.Add(symbol, &encoded_chunks_);
  ++num_seq_no_;
}

bool TransportFeedback::AddReceivedPacket(uint16_t sequence_number, int64_t timestamp_us) {
  const uint16_t next_seq = static_cast<uint16_t>(base_seq_no_ + num_seq_no_);
  // Counts the skipped numbers modulo 65536. If 65535 is expected and 1 arrives, two are missing;
  // repeating the last packet gives 65535, which the next test refuses.
  const uint16_t missing = static_cast<uint16_t>(sequence_number - next_seq);
  if (missing >= 0x8000 || size_t{num_seq_no_} + missing + 1 > kMaxReportedPackets) {
    return false;
  }
  const int64_t delta_ticks = FloorDiv(timestamp_us - last_timestamp_us_, kDeltaScaleFactorUs);
  if (delta_ticks < std::numeric_limits<int16_t>::min() || delta_ticks > std::numeric_limits<int16_t>::max()) {
    return false;
  }
  // The refusals all lie above this point, so a false return leaves the report unchanged.
  for (uint16_t i = 0; i < missing; ++i) AddSymbol(kNotReceived);
  const bool small = delta_ticks >= 0 && delta_ticks <= 0xFF;
  AddSymbol(small ? kSmallDelta : kLargeDelta);
  deltas_size_bytes_ += small ? 1 : 2;
  received_packets_.emplace_back(sequence_number, static_cast<int16_t>(delta_ticks));
  // Advances by the rounded delta rather than to timestamp_us. The next delta then starts from the
  // time a reader will rebuild, and rounding errors do not add up.
  last_timestamp_us_ += delta_ticks * kDeltaScaleFactorUs;
  return true;
}

bool TransportFeedback::Parse(const CommonHeader& packet) {
  if (!ParseCommonFeedback(packet, kPacketType, kFeedbackMessageType) ||
      packet.payload_size_bytes() < kCommonFeedbackLength + kTransportFeedbackHeaderSize) {
    return false;
  }
  const uint8_t* p = packet.payload();
  const size_t end = packet.payload_size_bytes();
  const uint16_t base_seq = ReadBigEndian16(p + 8);
  const size_t status_count = ReadBigEndian16(p + 10);
  const int32_t base_time = ReadBigEndianSigned24(p + 12);
  const uint8_t feedback_seq = p[15];
  if (status_count == 0) return false;

  // The previous report is discarded here, so a false return further down leaves a partly filled
  // one.
  SetBase(base_seq, int64_t{base_time} * kBaseScaleFactorUs);
  base_time_ticks_ = base_time;
  feedback_seq_ = feedback_seq;

  // Chunks until every status is known; a chunk's extra symbols beyond the
  // status count are ignored.
  std::vector<uint8_t> symbols;
  symbols.reserve(status_count);
  size_t pos = kCommonFeedbackLength + kTransportFeedbackHeaderSize;
  while (symbols.size() < status_count) {
    if (end - pos < kChunkSizeBytes) return false;
    const uint16_t chunk = ReadBigEndian16(p + pos);
    pos += kChunkSizeBytes;
    const size_t room = status_count - symbols.size();
    if (!(chunk & kStatusVectorBit)) {
      const uint8_t symbol = (chunk >> 13) & 0x3;
      if (symbol == kReservedSymbol) return false;
      // A run of length 0 adds no symbol, but pos has moved on, so the loop still ends at the end
      // of the body.
      size_t run = chunk & 0x1FFF;
      symbols.insert(symbols.end(), run < room ? run : room, symbol);
    } else if (chunk & kTwoBitSymbolsBit) {
      for (size_t i = 0; i < ChunkEncoder::kMaxTwoBitCapacity && i < room; ++i) {
        // The first symbol sits in bits 13 and 12, the seventh in bits 1 and 0.
        const uint8_t symbol = (chunk >> (2 * (6 - i))) & 0x3;
        if (symbol == kReservedSymbol) return false;
        symbols.push_back(symbol);
      }
    } else {
      for (size_t i = 0; i < ChunkEncoder::kMaxOneBitCapacity && i < room; ++i) {
        symbols.push_back((chunk >> (13 - i)) & 0x1);
      }
    }
  }

  // Deltas of the received packets, in order.
  uint16_t seq = base_seq;
  for (uint8_t symbol : symbols) {
    int16_t delta = 0;
    if (symbol == kSmallDelta) {
      if (end - pos < 1) return false;
      delta = p[pos];
      pos += 1;
    } else if (symbol == kLargeDelta) {
      if (end - pos < 2) return false;
      delta = static_cast<int16_t>(ReadBigEndian16(p + pos));
      pos += 2;
    }
    if (symbol != kNotReceived) {
      // The time is a whole number of ticks past the last one, so the same delta comes back out.
      // The symbol is chosen anew from its value: a two-byte delta of 100 is kept as a small one,
      // and writing the report again can take fewer bytes.
      if (!AddReceivedPacket(seq, last_timestamp_us_ + delta * kDeltaScaleFactorUs)) {
        return false;
      }
    }
    ++seq;
  }
  // Trailing lost packets are part of the report too.
  while (num_seq_no_ < status_count) AddSymbol(kNotReceived);
  return true;
}

size_t TransportFeedback::UnpaddedLength() const {
  // The pending chunk counts as well, because Create writes it after the finished ones.
  size_t chunks = encoded_chunks_.size() + (last_chunk_.Empty() ? 0 : 1);
  return kHeaderLength + kCommonFeedbackLength + kTransportFeedbackHeaderSize + chunks * kChunkSizeBytes +
         deltas_size_bytes_;
}

size_t TransportFeedback::BlockLength() const { return (UnpaddedLength() + 3) & ~size_t{3}; }

bool TransportFeedback::Create(uint8_t* buffer, size_t* index, size_t max_length) const {
  if (num_seq_no_ == 0 || !Fits(*index, max_length)) return false;
  const size_t length = BlockLength();
  const size_t end = *index + length;
  // Padding to 32 bits follows RFC 3550: P set, the last byte the count.
  const size_t padding = length - UnpaddedLength();
  // Kept because the padding bit belongs in the first header byte, while index moves on with the
  // writing.
  const size_t start = *index;
  CreateHeader(kFeedbackMessageType, kPacketType, length, buffer, index);
  if (padding > 0) buffer[start] |= 0x20;
  CreateCommonFeedback(buffer, index);

  uint8_t* p = buffer + *index;
  WriteBigEndian16(p, base_seq_no_);
  WriteBigEndian16(p + 2, num_seq_no_);
  WriteBigEndian24(p + 4, static_cast<uint32_t>(base_time_ticks_) & 0xFFFFFF);
  p[7] = feedback_seq_;
  *index += kTransportFeedbackHeaderSize;

  for (uint16_t chunk : encoded_chunks_) {
    WriteBigEndian16(buffer + *index, chunk);
    *index += kChunkSizeBytes;
  }
  if (!last_chunk_.Empty()) {
    WriteBigEndian16(buffer + *index, last_chunk_.Encode());
    *index += kChunkSizeBytes;
  }
  for (const ReceivedPacket& packet : received_packets_) {
    int16_t delta = packet.delta_ticks();
    // Must stay the same test as in AddReceivedPacket, which chose the symbol and counted the
    // bytes by it; otherwise the deltas would not match their symbols or the length.
    if (delta >= 0 && delta <= 0xFF) {
      buffer[(*index)++] = static_cast<uint8_t>(delta);
    } else {
      WriteBigEndian16(buffer + *index, static_cast<uint16_t>(delta));
      *index += 2;
    }
  }
  if (padding > 0) {
    // One packet with a small delta takes 23 bytes, so a single padding byte of value 1 follows.
    // With three padding bytes the tail is 0, 0, 3.
    std::memset(buffer + *index, 0, padding - 1);
    buffer[end - 1] = static_cast<uint8_t>(padding);
  }
  *index = end;
  return true;
}

}  // namespace rtcp
}  // namespace webrtc
