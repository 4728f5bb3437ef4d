// Views over RTP and RTCP packet bytes (RFC 3550 sections 5.1, 6.4; RFC 4585
// section 6 for generic NACK and PLI; RFC 5104 section 4.3.1 for FIR; the
// REMB application-layer feedback message).
//
// A view is laid over the bytes of a packet and never copies them. The
// bit-fields are declared so that, on a little-endian host, each member lands
// on its wire position; the accessors convert between network and host order.
// The structures are packed so a view may sit at any address.
//
// A view does not know the length of the bytes beneath it: the caller makes
// sure the fields it reads are inside the datagram. RtpUtils::forEachRtcpBlock
// hands out only RTCP blocks whose declared size lies inside the packet.
//
// RTP fixed header, with the first word of a one-byte header extension
// (bytes 12-19 mean this only when CC is 0 and X is 1):
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |V=2|P|X|  CC   |M|     PT      |       sequence number         |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                           timestamp                           |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                             SSRC                              |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |      profile id (0xBEDE)      |     length in 32-bit words    |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                  first header-extension word                  |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// RTCP block (common part, then the report of its packet type):
//
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |V=2|P| RC/FMT  |      PT       |  length in 32-bit words - 1   |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                       SSRC of the sender                      |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |             report (RR, SR, NACK, REMB, PLI, FIR)             |
#ifndef FERUX_RTP_RTPHEADERS_H_
#define FERUX_RTP_RTPHEADERS_H_

#include <endian.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "rtp/RtpBytes.h"

namespace ferux {

// RTCP packet types and feedback message types.
constexpr uint8_t RTCP_SR_PT = 200;
constexpr uint8_t RTCP_RR_PT = 201;
constexpr uint8_t RTCP_SDES_PT = 202;
constexpr uint8_t RTCP_BYE_PT = 203;
constexpr uint8_t RTCP_RTP_FEEDBACK_PT = 205;               // transport-layer feedback
constexpr uint8_t RTCP_PS_FEEDBACK_PT = 206;                // payload-specific feedback
constexpr uint8_t RTCP_MIN_PT = rtp_bytes::kFirstRtcpType;  // the range that counts as RTCP
constexpr uint8_t RTCP_MAX_PT = rtp_bytes::kLastRtcpType;
constexpr uint8_t RTCP_NACK_FMT = 1;  // in packet type 205
constexpr uint8_t RTCP_PLI_FMT = 1;   // in packet type 206
constexpr uint8_t RTCP_FIR_FMT = 4;   // in packet type 206
constexpr uint8_t RTCP_AFB_FMT = 15;  // application layer feedback (REMB), type 206

#pragma pack(push, 1)

class RtpHeader {
 public:
  static constexpr int MIN_SIZE = 12;

  uint8_t hasPadding() const { return padding; }
  void setPadding(uint8_t has_padding) { padding = has_padding; }
  uint8_t getVersion() const { return version; }
  void setVersion(uint8_t the_version) { version = the_version; }
  uint8_t getMarker() const { return marker; }
  void setMarker(uint8_t the_marker) { marker = the_marker; }
  uint8_t getExtension() const { return hasextension; }
  void setExtension(uint8_t ext) { hasextension = ext; }
  uint8_t getCc() const { return cc; }
  void setCc(uint8_t the_cc) { cc = the_cc; }
  uint8_t getPayloadType() const { return payloadtype; }
  void setPayloadType(uint8_t pt) { payloadtype = pt; }
  uint16_t getSeqNumber() const { return ntohs(seqnum); }
  void setSeqNumber(uint16_t seq) { seqnum = htons(seq); }
  uint32_t getTimestamp() const { return ntohl(timestamp); }
  void setTimestamp(uint32_t ts) { timestamp = htonl(ts); }
  uint32_t getSSRC() const { return ntohl(ssrc); }
  void setSSRC(uint32_t the_ssrc) { ssrc = htonl(the_ssrc); }
  uint16_t getExtId() const { return ntohs(extensionpayload); }
  void setExtId(uint16_t ext_id) { extensionpayload = htons(ext_id); }
  uint16_t getExtLength() const { return ntohs(extensionlength); }
  void setExtLength(uint16_t ext_length) { extensionlength = htons(ext_length); }

  // Offset of the payload: the fixed header, the CSRCs and, when X is set,
  // the extension header and its words. The extension header follows the
  // CSRCs, so with CC > 0 its length is read there, not at bytes 14-15. The
  // caller makes sure the packet holds 16 + 4 * CC bytes when X is set, and
  // compares the result with the packet's length before reading the payload.
  int getHeaderLength() const {
    const int csrc_end = MIN_SIZE + cc * 4;
    if (!hasextension) return csrc_end;
    const uint8_t* ext_header = reinterpret_cast<const uint8_t*>(this) + csrc_end;
    const int ext_words = (ext_header[2] << 8) | ext_header[3];
    return csrc_end + 4 + ext_words * 4;
  }

  uint32_t cc : 4;
  uint32_t hasextension : 1;
  uint32_t padding : 1;
  uint32_t version : 2;
  uint32_t payloadtype : 7;
  uint32_t marker : 1;
  uint32_t seqnum : 16;
  uint32_t timestamp;
  uint32_t ssrc;
  uint32_t extensionpayload : 16;
  uint32_t extensionlength : 16;
  uint32_t extensions;
};

// One generic NACK item (RFC 4585 section 6.2.1): packet id, then the bitmask
// of the 16 following lost packets.
class NackBlock {
 public:
  uint16_t getNackPid() const { return ntohs(pid); }
  void setNackPid(uint16_t new_pid) { pid = htons(new_pid); }
  uint16_t getNackBlp() const { return ntohs(blp); }
  void setNackBlp(uint16_t new_blp) { blp = htons(new_blp); }

  uint32_t pid : 16;
  uint32_t blp : 16;
};

struct receiverReport_t {
  uint32_t ssrcsource;
  uint32_t fractionlost : 8;
  int32_t lost : 24;  // big-endian on the wire: read with the accessors
  uint32_t seqnumcycles : 16;
  uint32_t highestseqnum : 16;
  uint32_t jitter;
  uint32_t lastsr;
  uint32_t delaysincelast;
};

struct senderReport_t {
  uint64_t ntptimestamp;
  uint32_t rtprts;
  uint32_t packetsent;
  uint32_t octetssent;
  receiverReport_t rrlist;
  uint32_t tail_padding_;  // keeps the record at its documented 48 bytes
};

struct genericNack_t {
  uint32_t ssrcsource;
  NackBlock nack_block;
};

struct remb_t {
  static constexpr int kMaxSsrcs = 50;
  uint32_t ssrcsource;
  uint32_t uniqueid;  // the letters "REMB"
  uint32_t numssrc : 8;
  uint32_t brLength : 24;  // exponent (6 bits), mantissa (18 bits), big-endian
  uint32_t ssrcfeedb[kMaxSsrcs];
};

struct pli_t {
  uint32_t ssrcsource;
  uint32_t fci;
};

struct fir_t {
  uint32_t ssrcsource;
  uint32_t mediasource;
  uint32_t seqnumber : 8;
  uint32_t reserved : 24;
};

class RtcpHeader {
 public:
  // Classification by packet type (byte 1) and FMT.
  bool isRtcp() const { return rtp_bytes::isRtcpType(static_cast<uint8_t>(packettype)); }
  bool isFeedback() const { return packettype == RTCP_RTP_FEEDBACK_PT || packettype == RTCP_PS_FEEDBACK_PT; }
  bool isREMB() const { return packettype == RTCP_PS_FEEDBACK_PT && blockcount == RTCP_AFB_FMT; }

  uint8_t getPacketType() const { return packettype; }
  void setPacketType(uint8_t pt) { packettype = pt; }
  uint8_t getBlockCount() const { return blockcount; }
  void setBlockCount(uint8_t count) { blockcount = count; }
  // Size of the block in 32-bit words, minus one.
  uint16_t getLength() const { return ntohs(length); }
  void setLength(uint16_t the_length) { length = htons(the_length); }
  // Size of the block in bytes as the length field declares it.
  uint32_t getSize() const { return (static_cast<uint32_t>(getLength()) + 1) * 4; }
  uint32_t getSSRC() const { return ntohl(ssrc); }
  void setSSRC(uint32_t the_ssrc) { ssrc = htonl(the_ssrc); }
  // The first report word: the reportee of an RR, the media source of feedback.
  uint32_t getSourceSSRC() const { return ntohl(report.receiverReport.ssrcsource); }
  void setSourceSSRC(uint32_t source_ssrc) { report.receiverReport.ssrcsource = htonl(source_ssrc); }

  // Receiver report block.
  uint8_t getFractionLost() const { return report.receiverReport.fractionlost; }
  void setFractionLost(uint8_t fraction) { report.receiverReport.fractionlost = fraction; }
  // Cumulative packets lost: 24-bit signed, big-endian, bytes 13-15.
  int32_t getLostPackets() const {
    const uint8_t* b = reportBytes() + 5;
    const uint32_t value = (static_cast<uint32_t>(b[0]) << 16) | (static_cast<uint32_t>(b[1]) << 8) | b[2];
    return (value & 0x800000) ? static_cast<int32_t>(value | 0xFF000000u) : static_cast<int32_t>(value);
  }
  void setLostPackets(int32_t lost) {
    uint8_t* b = reportBytes() + 5;
    const uint32_t value = static_cast<uint32_t>(lost);
    b[0] = static_cast<uint8_t>(value >> 16);
    b[1] = static_cast<uint8_t>(value >> 8);
    b[2] = static_cast<uint8_t>(value);
  }
  uint16_t getSeqnumCycles() const { return ntohs(report.receiverReport.seqnumcycles); }
  void setSeqnumCycles(uint16_t cycles) { report.receiverReport.seqnumcycles = htons(cycles); }
  uint16_t getHighestSeqnum() const { return ntohs(report.receiverReport.highestseqnum); }
  void setHighestSeqnum(uint16_t seq) { report.receiverReport.highestseqnum = htons(seq); }
  uint32_t getJitter() const { return ntohl(report.receiverReport.jitter); }
  void setJitter(uint32_t jitter) { report.receiverReport.jitter = htonl(jitter); }
  uint32_t getLastSr() const { return ntohl(report.receiverReport.lastsr); }
  void setLastSr(uint32_t last_sr) { report.receiverReport.lastsr = htonl(last_sr); }
  uint32_t getDelaySinceLastSr() const { return ntohl(report.receiverReport.delaysincelast); }
  void setDelaySinceLastSr(uint32_t delay) { report.receiverReport.delaysincelast = htonl(delay); }

  // Sender report.
  uint64_t getNtpTimestamp() const { return be64toh(report.senderReport.ntptimestamp); }
  void setNtpTimestamp(uint64_t ntp) { report.senderReport.ntptimestamp = htobe64(ntp); }
  uint32_t get32MiddleNtp() const { return static_cast<uint32_t>(getNtpTimestamp() >> 16); }
  uint32_t getPacketsSent() const { return ntohl(report.senderReport.packetsent); }
  void setPacketsSent(uint32_t packets) { report.senderReport.packetsent = htonl(packets); }
  uint32_t getOctetsSent() const { return ntohl(report.senderReport.octetssent); }
  void setOctetsSent(uint32_t octets) { report.senderReport.octetssent = htonl(octets); }

  // The first generic NACK item.
  uint16_t getNackPid() const { return report.nackPacket.nack_block.getNackPid(); }
  void setNackPid(uint16_t pid) { report.nackPacket.nack_block.setNackPid(pid); }
  uint16_t getNackBlp() const { return report.nackPacket.nack_block.getNackBlp(); }
  void setNackBlp(uint16_t blp) { report.nackPacket.nack_block.setNackBlp(blp); }

  // REMB. The feed SSRC accessors ignore an index past the view's 50 slots.
  uint8_t getREMBNumSSRC() const { return report.rembPacket.numssrc; }
  void setREMBNumSSRC(uint8_t num) { report.rembPacket.numssrc = num; }
  uint32_t getREMBFeedSSRC(uint8_t index) const {
    return index < remb_t::kMaxSsrcs ? ntohl(report.rembPacket.ssrcfeedb[index]) : 0;
  }
  void setREMBFeedSSRC(uint8_t index, uint32_t feed_ssrc) {
    if (index < remb_t::kMaxSsrcs) report.rembPacket.ssrcfeedb[index] = htonl(feed_ssrc);
  }
  // Mantissa and exponent such that mantissa * 2^exponent approximates
  // bitRate; the SSRC count (byte 16) is left unchanged.
  void setREMBBitRate(uint64_t bitRate) {
    uint64_t exp = 0;
    uint64_t limit = 0x3FFFF;
    while (bitRate >= limit && exp < 64) {
      ++exp;
      limit <<= 1;
    }
    const uint64_t mantissa = exp < 64 ? bitRate >> exp : 0;
    const uint32_t value = static_cast<uint32_t>(((exp % 64) << 18) | (mantissa & 0x3FFFF));
    uint8_t* bytes = reportBytes() + 8;
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
  }
  uint8_t getBrExp() const { return rembBytes()[1] >> 2; }
  uint32_t getBrMantis() const {
    const uint8_t* bytes = rembBytes();
    return (static_cast<uint32_t>(bytes[1] & 0x03) << 16) | (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
  }
  uint64_t getREMBBitRate() const { return static_cast<uint64_t>(getBrMantis()) << getBrExp(); }

  // PLI's FCI word and the FIR item.
  uint32_t getFCI() const { return ntohl(report.pli.fci); }
  void setFCI(uint32_t fci) { report.pli.fci = htonl(fci); }
  void setFIRSourceSSRC(uint32_t source_ssrc) { report.fir.mediasource = htonl(source_ssrc); }
  void setFIRSequenceNumber(uint8_t seq_number) { report.fir.seqnumber = seq_number; }

  uint32_t blockcount : 5;
  uint32_t padding : 1;
  uint32_t version : 2;
  uint32_t packettype : 8;
  uint32_t length : 16;
  uint32_t ssrc;
  union report_t {
    receiverReport_t receiverReport;
    senderReport_t senderReport;
    genericNack_t nackPacket;
    remb_t rembPacket;
    pli_t pli;
    fir_t fir;
    uint8_t size_[216];  // the view's documented report size
  } report;

 private:
  // The block from byte 8 on; REMB's numssrc and bit rate are its bytes 8-11.
  uint8_t* reportBytes() { return report.size_; }
  const uint8_t* reportBytes() const { return report.size_; }
  const uint8_t* rembBytes() const { return report.size_ + 8; }
};

#pragma pack(pop)

static_assert(sizeof(RtpHeader) == 20, "RTP view: fixed header and first extension word");
static_assert(sizeof(NackBlock) == 4, "NACK item");
static_assert(sizeof(receiverReport_t) == 24, "report block");
static_assert(sizeof(senderReport_t) == 48, "sender report");
static_assert(sizeof(remb_t) == 212, "REMB");
static_assert(sizeof(RtcpHeader) == 224, "RTCP view");
static_assert(offsetof(RtcpHeader, report) == 8, "report after the sender SSRC");

}  // namespace ferux

#endif  // FERUX_RTP_RTPHEADERS_H_
