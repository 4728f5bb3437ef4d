// The audio codec table: every row through every lookup, and the values
// outside the table.
#include "quib_base/AudioCodecTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quib_base {
namespace {

// The fields after format bear the names of the CodecInst members they are compared with.
struct Row {
  FrameFormat format;
  int pltype;
  const char* plname;
  int plfreq;
  int pacsize;
  size_t channels;
  int rate;
};

// Each payload type occurs once, since the first test also looks rows up backwards by it; plname
// is no key, as ISAC and G722 each fill two rows. pacsize counts samples per channel: 160 at 8000
// Hz is 20 ms, 480 at 16000 Hz is 30 ms.
const Row kRows[] = {
    {FRAME_FORMAT_PCMU, 0, "PCMU", 8000, 160, 1, 64000},
    {FRAME_FORMAT_PCMA, 8, "PCMA", 8000, 160, 1, 64000},
    {FRAME_FORMAT_ISAC16, 103, "ISAC", 16000, 480, 1, 32000},
    {FRAME_FORMAT_ISAC32, 104, "ISAC", 32000, 960, 1, 56000},
    {FRAME_FORMAT_OPUS, 120, "opus", 48000, 960, 2, 64000},
    {FRAME_FORMAT_PCM_48000_2, 83, "L16", 48000, 480, 2, 768000},
    {FRAME_FORMAT_ILBC, 102, "ILBC", 8000, 240, 1, 13300},
    {FRAME_FORMAT_G722_16000_1, 9, "G722", 16000, 320, 1, 64000},
    {FRAME_FORMAT_G722_16000_2, 119, "G722", 16000, 320, 2, 64000},
};

TEST(AudioCodecTableTest, EveryRowThroughEveryLookup) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(getAudioFrameFormat(row.pltype), row.format);
    EXPECT_EQ(getAudioPltype(row.format), row.pltype);
    EXPECT_EQ(getAudioSampleRate(row.format), row.plfreq);
    EXPECT_EQ(getAudioChannels(row.format), static_cast<int>(row.channels));

    CodecInst codec;
    // A field the lookup fails to write keeps this filler and mismatches; with zeroed memory,
    // PCMU's payload type 0 would match even if never written.
    std::memset(&codec, 0xAB, sizeof(codec));
    ASSERT_TRUE(getAudioCodecInst(row.format, codec));
    EXPECT_EQ(codec.pltype, row.pltype);
    EXPECT_STREQ(codec.plname, row.plname);
    EXPECT_EQ(codec.plfreq, row.plfreq);
    EXPECT_EQ(codec.pacsize, row.pacsize);
    EXPECT_EQ(codec.channels, row.channels);
    EXPECT_EQ(codec.rate, row.rate);
  }
}

// Formats without a row: the lookups answer their "absent" values, except the
// sample rate and channels of AAC_48000_2, which are fixed without a row.
TEST(AudioCodecTableTest, FormatsWithoutARow) {
  struct Case {
    FrameFormat format;
    int sampleRate;
    int channels;
  };
  const Case cases[] = {
      {FRAME_FORMAT_AAC_48000_2, 48000, 2},
      {FRAME_FORMAT_AAC, 0, 0},
      {FRAME_FORMAT_AC3, 0, 0},
      {FRAME_FORMAT_NELLYMOSER, 0, 0},
      {FRAME_FORMAT_UNKNOWN, 0, 0},
      {FRAME_FORMAT_VP8, 0, 0},
      {FRAME_FORMAT_DATA, 0, 0},
      {static_cast<FrameFormat>(0xFFFFFFFFu), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(getAudioSampleRate(c.format), c.sampleRate);
    EXPECT_EQ(getAudioChannels(c.format), c.channels);
    // Absence has to be -1 here, because 0 is the valid payload type of PCMU.
    EXPECT_EQ(getAudioPltype(c.format), -1);

    CodecInst codec;
    // The non-zero pattern exposes a lookup that clears or partly fills the output before it
    // returns false.
    std::memset(&codec, 0x5A, sizeof(codec));
    CodecInst before = codec;
    EXPECT_FALSE(getAudioCodecInst(c.format, codec));
    EXPECT_EQ(std::memcmp(&codec, &before, sizeof(codec)), 0) << "left unchanged";
  }
}

TEST(AudioCodecTableTest, PayloadTypesWithoutARow) {
  // -1 is what getAudioPltype answers for a missing row, so feeding that answer back must give
  // UNKNOWN; 128 and above do not fit RTP's 7-bit payload type.
  for (int pltype : {-1, 1, 96, 111, 127, 128, 255, 100000}) {
    EXPECT_EQ(getAudioFrameFormat(pltype), FRAME_FORMAT_UNKNOWN) << pltype;
  }
}

}  // namespace
}  // namespace quib_base
