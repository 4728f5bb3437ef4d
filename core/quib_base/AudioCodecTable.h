// The audio codec table of the adapter library: the one mapping between RTP
// payload types, audio frame formats and codec parameters. Built into korvel;
// the first three lookups are exported for the frame add-on, the last two are
// used only inside the library.
//
// Every lookup scans the table from its first row and takes the first match;
// the table is constant, so lookups may run on any thread.
#ifndef QUIB_BASE_AUDIOCODECTABLE_H_
#define QUIB_BASE_AUDIOCODECTABLE_H_

#include <stddef.h>

#include "korvel/KorvelExport.h"
#include "quib_base/MediaFrameTypes.h"

namespace quib_base {

struct CodecInst {
  int pltype;       // RTP payload type
  char plname[32];  // payload name, NUL-terminated
  int plfreq;       // RTP clock rate, Hz
  int pacsize;      // samples per packet
  size_t channels;
  int rate;  // bit/s
};

struct AudioCodecInsMap {
  FrameFormat format;
  CodecInst codec;
};

static_assert(offsetof(CodecInst, plname) == 4 && offsetof(CodecInst, plfreq) == 36 &&
                  offsetof(CodecInst, pacsize) == 40 && offsetof(CodecInst, channels) == 48 &&
                  offsetof(CodecInst, rate) == 56 && sizeof(CodecInst) == 64,
              "CodecInst layout");
static_assert(offsetof(AudioCodecInsMap, codec) == 8 && sizeof(AudioCodecInsMap) == 72, "AudioCodecInsMap layout");

// The format of the row with payload type `pltype`; FRAME_FORMAT_UNKNOWN when
// no row has it.
KORVEL_EXPORT FrameFormat getAudioFrameFormat(int pltype);
// The clock rate of the row of `format`; 48000 for FRAME_FORMAT_AAC_48000_2,
// which has no row; 0 for any other format.
KORVEL_EXPORT int getAudioSampleRate(FrameFormat format);
// The channel count of the row of `format`; 2 for FRAME_FORMAT_AAC_48000_2;
// 0 for any other format.
KORVEL_EXPORT int getAudioChannels(FrameFormat format);

// Inside korvel only (not exported):
// With a row for `format`, copies its codec into `codec` and returns true;
// otherwise returns false and leaves `codec` unchanged.
bool getAudioCodecInst(FrameFormat format, CodecInst& codec);
// The payload type of the row of `format`; -1 when there is none.
int getAudioPltype(FrameFormat format);

}  // namespace quib_base

#endif  // QUIB_BASE_AUDIOCODECTABLE_H_
