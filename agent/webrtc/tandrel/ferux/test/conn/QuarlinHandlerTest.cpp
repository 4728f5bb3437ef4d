// The payload-type handler against a real stream: byte-exact RED rewriting
// and unwrapping, sink-SSRC stamping, RTCP untouched, and RED headers that do
// not fit in the datagram (guarded packets: under ASan any read past the
// datagram aborts).
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "../rtp/GuardedPacket.h"
#include "MediaStream.h"
#include "PacketCopy.h"
#include "conn_handler/QuarlinHandler.h"
#include "thread/Scheduler.h"
#include "thread/Worker.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ferux::DataPacket;

// Peer's numbering: VP8 96, RED 121, ULPFEC 122; configured: VP8 100, RED
// 116, ULPFEC 117.
constexpr uint32_t kVideoSinkSsrc = 0x11223344;
constexpr uint32_t kAudioSinkSsrc = 0x55667788;

// Records what the handler passes on.
class RecordingContext : public ferux::HandlerContext {
 public:
  void fireRead(std::shared_ptr<DataPacket> packet) override { out.push_back(std::move(packet)); }
  void fireReadEOF() override {}
  void fireTransportActive() override {}
  void fireTransportInactive() override {}
  void fireWrite(std::shared_ptr<DataPacket> packet) override { out.push_back(std::move(packet)); }
  void fireClose() override {}
  ferux::PipelineBase* getPipeline() override { return nullptr; }
  std::shared_ptr<ferux::PipelineBase> getPipelineShared() override { return nullptr; }

  std::vector<std::shared_ptr<DataPacket>> out;
};

Bytes bytesOf(const DataPacket& packet) { return Bytes(packet.data, packet.data + packet.length); }

class QuarlinHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scheduler_ = std::make_shared<Scheduler>(1);
    worker_ = std::make_shared<ferux::Worker>(scheduler_, std::make_shared<ferux::SteadyClock>());
    worker_->start();
    stream_ = std::make_shared<ferux::MediaStream>(worker_, nullptr, "stream", "label", false);
    stream_->setVideoSinkSSRC(kVideoSinkSsrc);
    stream_->setAudioSinkSSRC(kAudioSinkSsrc);
    setPeerRed(121);
    handler_ = std::make_shared<ferux::QuarlinHandler>(stream_.get());
  }

  void TearDown() override {
    handler_.reset();
    stream_.reset();
    worker_->close();
    scheduler_->stop(false);
  }

  // Gives the stream a remote SDP with the maps above; `peer_red` 0 leaves
  // RED without a number of the peer's own.
  void setPeerRed(uint32_t peer_red) {
    auto sdp = std::make_shared<ferux::SdpInfo>(std::vector<ferux::RtpMap>{});
    sdp->hasVideo = true;
    sdp->hasAudio = true;
    sdp->inOutPTMap = {{100, 96}, {117, 122}};
    sdp->outInPTMap = {{96, 100}, {122, 117}};
    if (peer_red != 0) {
      sdp->inOutPTMap[116] = peer_red;
      sdp->outInPTMap[peer_red] = 116;
    }
    std::promise<void> done;
    worker_->task([&] {
      stream_->setRemoteSdp(sdp);
      done.set_value();
    });
    done.get_future().get();
  }

  std::shared_ptr<DataPacket> read(const Bytes& bytes, ferux::packetType type = ferux::VIDEO_PACKET) {
    return pass(bytes, type, true);
  }
  std::shared_ptr<DataPacket> write(const Bytes& bytes, ferux::packetType type = ferux::VIDEO_PACKET) {
    return pass(bytes, type, false);
  }

  std::shared_ptr<Scheduler> scheduler_;
  std::shared_ptr<ferux::Worker> worker_;
  std::shared_ptr<ferux::MediaStream> stream_;
  std::shared_ptr<ferux::QuarlinHandler> handler_;

 private:
  // Every packet leaves the handler: exactly one comes out.
  std::shared_ptr<DataPacket> pass(const Bytes& bytes, ferux::packetType type, bool inbound) {
    ferux::GuardedPacket guarded(bytes, type);
    RecordingContext ctx;
    if (inbound) {
      handler_->read(&ctx, guarded.get());
    } else {
      handler_->write(&ctx, guarded.get());
    }
    EXPECT_EQ(ctx.out.size(), 1u);
    // Copy out of the guarded buffer before it is unpoisoned and freed.
    return ctx.out.empty() ? nullptr : ferux::copyPacket(*ctx.out.front());
  }
};

// RTP header: marker set, payload type `pt`, sequence 0x1234, time stamp
// 0xA0B0C0D0, SSRC 0xCAFEBABE.
Bytes rtpHeader(uint8_t pt) {
  return {
      0x80, static_cast<uint8_t>(0x80 | pt),
      0x12, 0x34,  // V=2, M=1, PT, sequence number
      0xA0, 0xB0,
      0xC0, 0xD0,  // time stamp
      0xCA, 0xFE,
      0xBA, 0xBE,  // SSRC
  };
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kSenderReport = {
    0x80, 0xC8, 0x00, 0x06,                          // V=2, SR, length 6
    0xCA, 0xFE, 0xBA, 0xBE,                          // sender SSRC
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  // NTP
    0x00, 0x00, 0x00, 0x03,                          // RTP time stamp
    0x00, 0x00, 0x00, 0x04,                          // packets
    0x00, 0x00, 0x00, 0x05,                          // octets
};

TEST_F(QuarlinHandlerTest, RtcpPassesUnchangedBothWaysAndSwitchesChangeNothing) {
  EXPECT_EQ(handler_->getName(), "quarlin");
  handler_->disable();
  EXPECT_EQ(bytesOf(*read(kSenderReport)), kSenderReport);
  EXPECT_EQ(bytesOf(*write(kSenderReport)), kSenderReport);
  handler_->enable();
  EXPECT_EQ(bytesOf(*write(kSenderReport, ferux::AUDIO_PACKET)), kSenderReport);
}

TEST_F(QuarlinHandlerTest, OutgoingRtpTakesTheSinkSsrcOfItsMedia) {
  const Bytes payload = {0x10, 0x20, 0x30};
  struct Case {
    ferux::packetType type;
    uint8_t ssrc[4];
  };
  for (const Case& c :
       {Case{ferux::VIDEO_PACKET, {0x11, 0x22, 0x33, 0x44}}, Case{ferux::AUDIO_PACKET, {0x55, 0x66, 0x77, 0x88}},
        Case{ferux::OTHER_PACKET, {0x55, 0x66, 0x77, 0x88}}}) {
    Bytes expected = concat(rtpHeader(100), payload);
    std::copy(c.ssrc, c.ssrc + 4, expected.begin() + 8);
    // The outer payload type is the stream's to map, not the handler's.
    EXPECT_EQ(bytesOf(*write(concat(rtpHeader(100), payload), c.type)), expected) << c.type;
  }
}

TEST_F(QuarlinHandlerTest, OutgoingRedWithOneBlockLeavesAsPlainRtpInThePeersNumbering) {
  const Bytes media = {0x90, 0xE0, 0x01, 0x02, 0x03};              // a VP8 payload descriptor and data
  const Bytes red = concat(concat(rtpHeader(121), {100}), media);  // F=0, block PT 100 (VP8)
  const Bytes expected = concat(
      {
          0x80, 0x80 | 96, 0x12, 0x34,  // marker kept, VP8 in the peer's numbering
          0xA0, 0xB0, 0xC0, 0xD0,       // time stamp kept
          0x11, 0x22, 0x33, 0x44,       // the video sink SSRC
      },
      media);
  const auto out = write(red);
  EXPECT_EQ(bytesOf(*out), expected);
  EXPECT_EQ(out->length, static_cast<int>(red.size()) - 1);
  EXPECT_EQ(out->type, ferux::VIDEO_PACKET);
  EXPECT_EQ(out->comp, 0);
  EXPECT_EQ(out->picture_id, -1);
  EXPECT_EQ(out->tl0_pic_idx, -1);

  // Without a number of the peer's own, RED is recognised by 116.
  setPeerRed(0);
  EXPECT_EQ(bytesOf(*write(concat(concat(rtpHeader(116), {100}), media))), expected);
}

TEST_F(QuarlinHandlerTest, OutgoingRedKeepsCsrcsAndExtensionOfItsHeader) {
  const Bytes header = {
      0x91, 0x80 | 121, 0x12, 0x34,  // V=2, X=1, CC=1, M=1, RED
      0xA0, 0xB0,       0xC0, 0xD0,  // time stamp
      0xCA, 0xFE,       0xBA, 0xBE,  // SSRC
      0x01, 0x02,       0x03, 0x04,  // CSRC
      0xBE, 0xDE,       0x00, 0x01,  // one-byte extensions, one word
      0x10, 0x33,       0x00, 0x00,  // id 1 (MID) "3", padding
  };
  const Bytes expected_header = {
      0x91, 0x80 | 122, 0x12, 0x34,  // ULPFEC in the peer's numbering
      0xA0, 0xB0,       0xC0, 0xD0, 0x11, 0x22, 0x33, 0x44, 0x01, 0x02,
      0x03, 0x04,       0xBE, 0xDE, 0x00, 0x01, 0x10, 0x33, 0x00, 0x00,
  };
  EXPECT_EQ(bytesOf(*write(concat(concat(header, {117}), {0xAA, 0xBB}))), concat(expected_header, {0xAA, 0xBB}));
}

TEST_F(QuarlinHandlerTest, OutgoingRedWithRedundantBlocksCarriesOnlyThePrimary) {
  const Bytes red = concat(rtpHeader(121), {
                                               0x80 | 100, 0x00, 0x04, 0x03,  // F=1, VP8, offset 1, 3 bytes
                                               100,                           // primary: VP8
                                               0xD1, 0xD2, 0xD3,              // redundant block
                                               0xE1, 0xE2,                    // primary block
                                           });
  Bytes expected = concat(rtpHeader(96), {0xE1, 0xE2});
  expected[8] = 0x11, expected[9] = 0x22, expected[10] = 0x33, expected[11] = 0x44;
  EXPECT_EQ(bytesOf(*write(red)), expected);
}

TEST_F(QuarlinHandlerTest, IncomingRedGetsTheConfiguredTypeInItsFirstHeaderOnly) {
  const Bytes red = concat(rtpHeader(121), {
                                               0x80 | 96,
                                               0x00,
                                               0x04,
                                               0x01,  // F=1, VP8 (peer), 1 byte
                                               96,    // primary: VP8 (peer)
                                               0xD1,
                                               0xE1,
                                               0xE2,
                                           });
  const Bytes expected = concat(rtpHeader(121), {
                                                    0x80 | 100,
                                                    0x00,
                                                    0x04,
                                                    0x01,  // configured VP8, F kept
                                                    96,    // later headers keep theirs
                                                    0xD1,
                                                    0xE1,
                                                    0xE2,
                                                });
  EXPECT_EQ(bytesOf(*read(red)), expected);
}

TEST_F(QuarlinHandlerTest, IncomingPacketsOutsideVideoRedPassUnchanged) {
  const Bytes vp8 = concat(rtpHeader(96), {96, 0x01});
  EXPECT_EQ(bytesOf(*read(vp8)), vp8);  // not RED: not even the outer type changes
  const Bytes audio_red = concat(rtpHeader(121), {96, 0x01});
  EXPECT_EQ(bytesOf(*read(audio_red, ferux::AUDIO_PACKET)), audio_red);
  EXPECT_EQ(bytesOf(*read(audio_red, ferux::OTHER_PACKET)), audio_red);
}

// RED headers that do not fit: the packet leaves as it came (outbound with
// its sink SSRC), nothing is read past the datagram.
TEST_F(QuarlinHandlerTest, RedHeadersOutsideThePacketPassUnchanged) {
  Bytes cc15 = rtpHeader(121);
  cc15[0] = 0x9F;  // X=1, CC=15
  for (int i = 0; i < 15; ++i) cc15 = concat(cc15, {0x01, 0x02, 0x03, 0x04});
  cc15 = concat(cc15, {0xBE, 0xDE, 0xFF, 0xFF, 100, 0x01});  // extension length 0xFFFF
  Bytes short_extension = rtpHeader(121);
  short_extension[0] = 0x90;
  short_extension = concat(short_extension, {0xBE, 0xDE});  // extension header cut
  const std::vector<Bytes> cases = {
      rtpHeader(121),                                                     // RED header at the end
      cc15,                                                               // header length far past the end
      short_extension,                                                    // extension header past the end
      concat(rtpHeader(121), {0x80 | 100, 0x00}),                         // 4-byte header cut
      concat(rtpHeader(121), {0x80 | 100, 0x00, 0x04, 0x03}),             // no primary header
      concat(rtpHeader(121), {0x80 | 100, 0x00, 0x07, 0xFF, 100, 0x01}),  // block past the end
      {0x80, 0x80 | 121, 0x00},                                           // shorter than the fixed header
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Bytes& bytes = cases[i];
    EXPECT_EQ(bytesOf(*read(bytes)), bytes) << "case " << i;
    const auto out = write(bytes);
    ASSERT_EQ(out->length, static_cast<int>(bytes.size())) << "case " << i;
    EXPECT_EQ(Bytes(out->data, out->data + 2), Bytes(bytes.begin(), bytes.begin() + 2)) << "case " << i;
  }
}

}  // namespace
