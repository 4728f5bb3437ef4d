// Frame assembly and release decisions of the receive path, driven packet
// by packet: reordering, duplicates, fillers, declared losses (by packet
// count and by time), waiting for key frames, buffer overflow and the
// H.264 parameter-set check.
#include "modules/video_coding/frame_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;

struct Released {
  int64_t first, last;
  bool key;
  uint32_t width, height;
  Bytes bytes;
};

class Recorder : public FrameAssembler::Observer {
 public:
  void OnFrameAssembled(AssembledFrame frame) override {
    const EncodedImage& image = frame.image;
    released.push_back({frame.first_seq, frame.last_seq, image._frameType == VideoFrameType::kVideoFrameKey,
                        image._encodedWidth, image._encodedHeight, Bytes(image.data(), image.data() + image.size())});
  }
  void OnKeyFrameNeeded(const char* reason) override { requests.push_back(reason); }

  std::vector<std::pair<int64_t, int64_t>> Spans() const {
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const Released& r : released) spans.emplace_back(r.first, r.last);
    return spans;
  }
  std::vector<Released> released;
  std::vector<std::string> requests;
};

using Spans = std::vector<std::pair<int64_t, int64_t>>;

class FrameAssemblerTest : public ::testing::Test {
 protected:
  // A VP8-like packet: the codec marks frame starts.
  void Vp8(int64_t seq, uint32_t ts, bool start, bool marker, bool key = false) {
    PacketBuffer::Packet p;
    p.seq = seq;
    p.timestamp = ts;
    p.payload_type = 100;
    p.codec = kVideoCodecVP8;
    p.marker = marker;
    p.info.codec_marks_start = true;
    p.info.frame_start = start;
    p.info.key_frame = start && key;
    if (p.info.key_frame) {
      p.info.width = 320;
      p.info.height = 240;
    }
    p.bitstream = {static_cast<uint8_t>(seq)};
    assembler_.InsertPacket(&p, now_ms_);
  }
  // A one-packet VP8 frame per time stamp step.
  void Frame(int64_t seq, bool key = false) { Vp8(seq, static_cast<uint32_t>(seq) * 3000, true, true, key); }
  void Filler(int64_t seq) {
    PacketBuffer::Packet p;
    p.seq = seq;
    p.timestamp = 1;
    p.filler = true;
    assembler_.InsertPacket(&p, now_ms_);
  }
  void H264(int64_t seq, uint32_t ts, bool marker, const Bytes& bitstream, bool hint = false) {
    PacketBuffer::Packet p;
    p.seq = seq;
    p.timestamp = ts;
    p.payload_type = 127;
    p.codec = kVideoCodecH264;
    p.marker = marker;
    p.info.frame_start = hint;
    for (size_t i = 0; i + 4 < bitstream.size(); ++i) {
      if (bitstream[i] == 0 && bitstream[i + 1] == 0 && bitstream[i + 2] == 0 && bitstream[i + 3] == 1 &&
          (bitstream[i + 4] & 0x1F) == 5) {
        p.info.key_frame = true;
      }
    }
    p.bitstream = bitstream;
    assembler_.InsertPacket(&p, now_ms_);
  }

  Recorder recorder_;
  FrameAssembler assembler_{&recorder_};
  int64_t now_ms_ = 1000;
};

TEST_F(FrameAssemblerTest, ReordersDuplicatesAndReleasesOnCompletion) {
  // Key frame 10..12, delta 13..14, delta 15; arrival scrambled with copies.
  Vp8(11, 0, false, false);
  Vp8(10, 0, true, false, true);
  Vp8(10, 0, true, false, true);
  EXPECT_TRUE(recorder_.released.empty());
  Vp8(12, 0, false, true);
  ASSERT_EQ(recorder_.Spans(), (Spans{{10, 12}}));
  EXPECT_TRUE(recorder_.released[0].key);
  EXPECT_EQ(recorder_.released[0].bytes, (Bytes{10, 11, 12}));
  EXPECT_EQ(recorder_.released[0].width, 320u);

  Vp8(14, 3000, false, true);
  Vp8(15, 6000, true, true);  // complete, but 13 is still missing
  EXPECT_EQ(recorder_.released.size(), 1u);
  Vp8(12, 0, false, true);  // late copy of a released packet
  Vp8(13, 3000, true, false);
  EXPECT_EQ(recorder_.Spans(), (Spans{{10, 12}, {13, 14}, {15, 15}}));
  EXPECT_FALSE(recorder_.released[1].key);
  Vp8(15, 6000, true, true);
  EXPECT_EQ(recorder_.released.size(), 3u);
  EXPECT_TRUE(recorder_.requests.empty());
}

TEST_F(FrameAssemblerTest, LossIsDeclaredAfter64NewerPackets) {
  Frame(0, true);
  for (int64_t seq = 2; seq < 65; ++seq) Frame(seq);  // 1 lost
  EXPECT_TRUE(recorder_.requests.empty());
  EXPECT_FALSE(assembler_.waiting_for_key_frame());
  Frame(65);
  EXPECT_TRUE(assembler_.waiting_for_key_frame());
  ASSERT_FALSE(recorder_.requests.empty());
  EXPECT_EQ(recorder_.requests[0], "packets lost");
  // The gap healing now changes nothing: delta frames wait for a key frame.
  Frame(1);
  Frame(66);
  EXPECT_EQ(recorder_.Spans(), (Spans{{0, 0}}));
  // Packets of a key frame on its way ask for nothing more.
  const size_t requests = recorder_.requests.size();
  for (int64_t seq = 68; seq < 72; ++seq) Vp8(seq, 68 * 3000, seq == 68, false, true);
  EXPECT_EQ(recorder_.requests.size(), requests);
  Vp8(72, 68 * 3000, false, true);  // 67 lost too: key frames need nothing before them
  Frame(73);
  EXPECT_EQ(recorder_.Spans(), (Spans{{0, 0}, {68, 72}, {73, 73}}));
  EXPECT_FALSE(assembler_.waiting_for_key_frame());
}

TEST_F(FrameAssemblerTest, LossIsDeclaredAfter100Ms) {
  Frame(0, true);
  Frame(2);
  now_ms_ += FrameAssembler::kReorderWindowMs - 1;
  Frame(3);
  EXPECT_TRUE(recorder_.requests.empty());
  now_ms_ += 1;
  Frame(4);
  EXPECT_EQ(recorder_.requests, (std::vector<std::string>{"packets lost"}));
}

TEST_F(FrameAssemblerTest, FillersCountAsReceived) {
  Frame(0, true);
  Filler(1);
  Frame(2);
  Frame(4);  // waits for 3
  EXPECT_EQ(recorder_.Spans(), (Spans{{0, 0}, {2, 2}}));
  Filler(3);
  EXPECT_EQ(recorder_.Spans(), (Spans{{0, 0}, {2, 2}, {4, 4}}));
  EXPECT_TRUE(recorder_.requests.empty());
}

TEST_F(FrameAssemblerTest, DeltaFramesWaitForTheFirstKeyFrame) {
  Frame(5);
  EXPECT_TRUE(recorder_.released.empty());
  EXPECT_EQ(recorder_.requests, (std::vector<std::string>{"delta frame while waiting for a key frame"}));
  Frame(8);  // newer than the key frame to come: held
  Frame(7, true);
  EXPECT_EQ(recorder_.Spans(), (Spans{{7, 7}, {8, 8}}));
  Frame(6);  // older than the key frame: late
  Frame(9);
  EXPECT_EQ(recorder_.Spans(), (Spans{{7, 7}, {8, 8}, {9, 9}}));
}

TEST_F(FrameAssemblerTest, OverflowClearsAndWaitsForAKeyFrame) {
  Frame(0, true);
  Vp8(1, 3000, true, false);  // a frame that never completes
  const int64_t far = 1 + static_cast<int64_t>(PacketBuffer::kSize);
  Frame(far - 1);  // still within the span; 2 and on are given up
  EXPECT_EQ(recorder_.requests, (std::vector<std::string>{"packets lost"}));
  recorder_.requests.clear();
  Frame(far);
  ASSERT_FALSE(recorder_.requests.empty());
  EXPECT_EQ(recorder_.requests[0], "packet buffer overflow");
  Frame(far + 1);
  Frame(far + 2, true);
  Frame(far + 3);
  EXPECT_EQ(recorder_.Spans(), (Spans{{0, 0}, {far + 2, far + 2}, {far + 3, far + 3}}));
}

TEST_F(FrameAssemblerTest, FrameAndBufferSizesAreBounded) {
  const size_t mib = 1 << 20;
  auto big = [&](int64_t seq, uint32_t ts, bool start, bool marker, bool key) {
    PacketBuffer::Packet p;
    p.seq = seq;
    p.timestamp = ts;
    p.codec = kVideoCodecVP8;
    p.marker = marker;
    p.info.codec_marks_start = true;
    p.info.frame_start = start;
    p.info.key_frame = key;
    p.bitstream.assign(mib, 0x11);
    assembler_.InsertPacket(&p, now_ms_);
  };
  // A key frame of 5 MiB: dropped.
  for (int64_t seq = 0; seq < 5; ++seq) big(seq, 0, seq == 0, seq == 4, seq == 0);
  EXPECT_TRUE(recorder_.released.empty());
  EXPECT_EQ(recorder_.requests, (std::vector<std::string>{"frame too large"}));
  // 4 MiB goes out.
  for (int64_t seq = 5; seq < 9; ++seq) big(seq, 3000, seq == 5, seq == 8, seq == 5);
  EXPECT_EQ(recorder_.Spans(), (Spans{{5, 8}}));
  // Incomplete frames holding more than 8 MiB: cleared.
  recorder_.requests.clear();
  for (int64_t seq = 10; seq < 19; ++seq) big(seq, 6000, seq == 10, false, seq == 10);
  EXPECT_EQ(recorder_.requests, (std::vector<std::string>{"packet buffer overflow"}));
}

// x264's parameter sets and slices (640x360).
const Bytes kAud = {0, 0, 0, 1, 0x09, 0x10};
const Bytes kSpsPps = {0,    0,    0,    1,    0x67, 0x42, 0xc0, 0x1e, 0xda, 0x02, 0x80, 0xbf, 0xe5, 0xc0,
                       0x5a, 0x83, 0x03, 0x03, 0x52, 0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x1e,
                       0x47, 0x8b, 0x17, 0x50, 0,    0,    0,    1,    0x68, 0xce, 0x3c, 0x80};
const Bytes kIdr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};  // pps id 0
const Bytes kSlice = {0, 0, 0, 1, 0x41, 0x9a, 0x02, 0x04};      // pps id 0

TEST_F(FrameAssemblerTest, H264FramesNeedTheirParameterSets) {
  // An IDR frame whose SPS/PPS were never seen: dropped, key frame asked.
  H264(0, 0, false, kAud, true);
  H264(1, 0, true, kIdr);
  EXPECT_TRUE(recorder_.released.empty());
  EXPECT_EQ(recorder_.requests, (std::vector<std::string>{"H.264 key frame without known SPS/PPS"}));

  // The next key frame brings them; its size comes from the SPS, cropped.
  H264(2, 3000, false, kAud, true);
  H264(3, 3000, false, kSpsPps);
  H264(4, 3000, true, kIdr);
  ASSERT_EQ(recorder_.Spans(), (Spans{{2, 4}}));
  EXPECT_TRUE(recorder_.released[0].key);
  EXPECT_EQ(recorder_.released[0].width, 640u);
  EXPECT_EQ(recorder_.released[0].height, 360u);

  // Without start marks a frame starts after its predecessor's marker.
  H264(6, 6000, true, kSlice);
  H264(5, 6000, false, kSlice);
  H264(7, 9000, true, kSlice);
  EXPECT_EQ(recorder_.Spans(), (Spans{{2, 4}, {5, 6}, {7, 7}}));
  EXPECT_EQ(recorder_.released[1].width, 0u);
}

TEST_F(FrameAssemblerTest, H264StartIsUnknownWithoutPredecessorOrMark) {
  H264(0, 0, false, kAud, true);
  H264(1, 0, false, kSpsPps);
  H264(2, 0, true, kIdr);
  // 3 lost: the frame of 4..5 cannot be known to start at 4 ...
  H264(4, 3000, false, kSlice);
  H264(5, 3000, true, kSlice);
  // ... but one that opens with an access unit delimiter can.
  H264(6, 6000, false, kAud, true);
  H264(7, 6000, false, kSpsPps);
  H264(8, 6000, true, kIdr);
  EXPECT_EQ(recorder_.Spans(), (Spans{{0, 2}, {6, 8}}));
}

}  // namespace
}  // namespace webrtc
