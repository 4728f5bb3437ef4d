#include "quib_base/AudioCodecTable.h"

namespace quib_base {
namespace {

const AudioCodecInsMap codecInsDB[] = {
    {FRAME_FORMAT_PCMU, {0, "PCMU", 8000, 160, 1, 64000}},
    {FRAME_FORMAT_PCMA, {8, "PCMA", 8000, 160, 1, 64000}},
    {FRAME_FORMAT_ISAC16, {103, "ISAC", 16000, 480, 1, 32000}},
    {FRAME_FORMAT_ISAC32, {104, "ISAC", 32000, 960, 1, 56000}},
    {FRAME_FORMAT_OPUS, {120, "opus", 48000, 960, 2, 64000}},
    {FRAME_FORMAT_PCM_48000_2, {83, "L16", 48000, 480, 2, 768000}},
    {FRAME_FORMAT_ILBC, {102, "ILBC", 8000, 240, 1, 13300}},
    {FRAME_FORMAT_G722_16000_1, {9, "G722", 16000, 320, 1, 64000}},
    {FRAME_FORMAT_G722_16000_2, {119, "G722", 16000, 320, 2, 64000}},
};

const CodecInst* findByFormat(FrameFormat format) {
  for (const AudioCodecInsMap& row : codecInsDB) {
    if (row.format == format) return &row.codec;
  }
  return nullptr;
}

}  // namespace

FrameFormat getAudioFrameFormat(int pltype) {
  for (const AudioCodecInsMap& row : codecInsDB) {
    if (row.codec.pltype == pltype) return row.format;
  }
  return FRAME_FORMAT_UNKNOWN;
}

int getAudioSampleRate(FrameFormat format) {
  if (const CodecInst* codec = findByFormat(format)) return codec->plfreq;
  return format == FRAME_FORMAT_AAC_48000_2 ? 48000 : 0;
}

int getAudioChannels(FrameFormat format) {
  if (const CodecInst* codec = findByFormat(format)) return static_cast<int>(codec->channels);
  return format == FRAME_FORMAT_AAC_48000_2 ? 2 : 0;
}

bool getAudioCodecInst(FrameFormat format, CodecInst& codec) {
  const CodecInst* row = findByFormat(format);
  if (!row) return false;
  codec = *row;
  return true;
}

int getAudioPltype(FrameFormat format) {
  const CodecInst* codec = findByFormat(format);
  return codec ? codec->pltype : -1;
}

}  // namespace quib_base
