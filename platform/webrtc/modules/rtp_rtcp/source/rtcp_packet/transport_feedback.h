// Transport-wide congestion control feedback, transport-layer feedback
// FMT 15 (draft-holmer-rmcat-transport-wide-cc-extensions-01, section 3.1).
// Reports, for a run of transport-wide sequence numbers from the base on,
// whether each packet arrived and, for those that did, the arrival time as
// a delta to the one before (the first to the reference time) in 250 us
// units: one unsigned byte when it fits 0..255, else two signed bytes.
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |V=2|P|  FMT=15 |    PT=205     |           length              |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                     SSRC of packet sender                     |
//   |                      SSRC of media source                     |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |      base sequence number     |      packet status count      |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |      reference time (signed, 64 ms units)     |  fb pkt. count |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |   packet chunk (16 bits)   ...  | recv deltas ...  | padding   |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// Packet chunks: run length (T=0: 2-bit symbol, 13-bit run) or status
// vector (T=1; S=0: 14 one-bit symbols, S=1: 7 two-bit symbols). Symbols:
// 0 not received, 1 received with a small delta, 2 received with a large
// delta.
#ifndef MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TRANSPORT_FEEDBACK_H_
#define MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TRANSPORT_FEEDBACK_H_

#include <array>
#include <vector>

#include "modules/rtp_rtcp/source/rtcp_packet/feedback.h"

namespace webrtc {
namespace rtcp {

class TransportFeedback : public Rtpfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 15;
  static constexpr int64_t kDeltaScaleFactorUs = 250;
  static constexpr int64_t kBaseScaleFactorUs = 64000;
  static constexpr size_t kMaxReportedPackets = 0xFFFF;

  class ReceivedPacket {
   public:
    ReceivedPacket(uint16_t sequence_number, int16_t delta_ticks)
        : sequence_number_(sequence_number), delta_ticks_(delta_ticks) {}
    uint16_t sequence_number() const { return sequence_number_; }
    // Arrival after the packet before (the reference time for the first).
    int16_t delta_ticks() const { return delta_ticks_; }
    int64_t delta_us() const { return delta_ticks_ * kDeltaScaleFactorUs; }

   private:
    uint16_t sequence_number_;
    int16_t delta_ticks_;
  };

  TransportFeedback();

  // Building. SetBase starts an empty report: `base_sequence` is the first
  // number it covers, `ref_timestamp_us` gives the reference time (rounded
  // down to 64 ms; on the wire only its low 24 bits).
  void SetBase(uint16_t base_sequence, int64_t ref_timestamp_us);
  void SetFeedbackSequenceNumber(uint8_t feedback_sequence) { feedback_seq_ = feedback_sequence; }
  // Reports `sequence_number` received at `timestamp_us`; the numbers
  // between the last reported one and it are reported lost. False, changing
  // nothing, when the number is not after the last one (or the base), when
  // the delta does not fit 16 bits of 250 us, or when the report would
  // cover more than 65535 numbers: the caller starts a new report.
  bool AddReceivedPacket(uint16_t sequence_number, int64_t timestamp_us);

  // Reads a packet; false when the common part is short, the status count
  // is 0, a chunk holds a reserved symbol, or the chunks or deltas run past
  // the body.
  bool Parse(const CommonHeader& packet);

  uint16_t GetBaseSequence() const { return base_seq_no_; }
  uint8_t GetFeedbackSequenceNumber() const { return feedback_seq_; }
  size_t GetPacketStatusCount() const { return num_seq_no_; }
  int64_t GetBaseTimeUs() const { return base_time_ticks_ * kBaseScaleFactorUs; }
  // Received packets in sequence order; the others in the range were lost.
  const std::vector<ReceivedPacket>& GetReceivedPackets() const { return received_packets_; }

  size_t BlockLength() const override;
  // False also for a report of no packets.
  bool Create(uint8_t* buffer, size_t* index, size_t max_length) const override;

 private:
  // Gathers symbols and packs them into the fewest chunks it can see
  // coming; the symbols not yet packed always fit one chunk.
  class ChunkEncoder {
   public:
    static constexpr size_t kMaxRunLength = 0x1FFF;
    static constexpr size_t kMaxOneBitCapacity = 14;
    static constexpr size_t kMaxTwoBitCapacity = 7;

    void Clear();
    // Adds a symbol, packing the pending ones into `chunks` when needed.
    void Add(uint8_t symbol, std::vector<uint16_t>* chunks);
    bool Empty() const { return size_ == 0; }
    // The pending symbols as one chunk; only when not Empty().
    uint16_t Encode() const;

   private:
    bool CanAdd(uint8_t symbol) const;
    void EmitFront(std::vector<uint16_t>* chunks);
    void Recount();

    std::array<uint8_t, kMaxOneBitCapacity> symbols_{};  // The first ones.
    size_t size_ = 0;
    bool all_same_ = true;
    bool has_large_delta_ = false;
  };

  static constexpr size_t kTransportFeedbackHeaderSize = 8;
  static constexpr size_t kChunkSizeBytes = 2;

  // Adds a status to the report in progress (shared by Add and Parse).
  void AddSymbol(uint8_t symbol);
  size_t UnpaddedLength() const;

  // State of the report.
  uint16_t base_seq_no_;
  uint16_t num_seq_no_;
  int32_t base_time_ticks_;  // In 64 ms units.
  uint8_t feedback_seq_;
  int64_t last_timestamp_us_;  // As the receiver will rebuild it.
  std::vector<ReceivedPacket> received_packets_;
  std::vector<uint16_t> encoded_chunks_;
  ChunkEncoder last_chunk_;
  size_t deltas_size_bytes_;
};

}  // namespace rtcp
}  // namespace webrtc

#endif  // MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TRANSPORT_FEEDBACK_H_
