// The C entry points of the two shared objects of the layout-contract test.
// Each object is built on its own from MediaDefinitions.h and loaded with
// RTLD_LOCAL; beyond these entries they meet only through the media
// interfaces, as the connection add-on and the frame add-on do.
//
// Stream side: one object that is sink, source, feedback sink and feedback
// source (like the media stream). Frame side: a constructor (sink and
// feedback source) and a packetizer (source and feedback sink).
#ifndef LAYOUT_SIDES_H_
#define LAYOUT_SIDES_H_

#include <cstdint>

#include "MediaDefinitions.h"

#define LAYOUT_EXPORT extern "C" __attribute__((visibility("default")))

namespace layout {

constexpr uint32_t kPacketizerSsrc = 0x12345678;

// Stream side entries.
using StreamCreate = void *(*)();
using StreamSink = ferux::MediaSink *(*)(void *stream);
using StreamSource = ferux::MediaSource *(*)(void *stream);
using StreamReceive = int (*)(void *stream, const char *data, int length);   // to its video sink
using StreamEvent = int (*)(void *stream);                                   // to its event sink
using StreamFeedback = int (*)(void *stream, const char *data, int length);  // to its feedback sink
using StreamSinkSsrc = uint32_t (*)(void *stream);                           // read from its own member
using StreamAskPli = int (*)(ferux::MediaSource *peer);
using StreamAwaitPeer = void (*)(ferux::MediaSource *peer);  // its awaitSinkCalls
using StreamClosePeer = void (*)(ferux::MediaSink *peer);
// Tells `peer` that the stream links it (shared with a deleter of the
// stream side, which logs its run), then that it no longer does.
using StreamTellPeer = void (*)(void *stream, ferux::MediaSink *peer);
using Log = const char *(*)(void *object);
using Destroy = void (*)(void *object);

// Frame side entries.
using FrameCreate = void *(*)();
using FrameBind = void (*)(void *frame, ferux::MediaSink *stream_sink, ferux::MediaSource *stream_source);
using FrameUnbind = void (*)(void *frame, ferux::MediaSink *stream_sink, ferux::MediaSource *stream_source);
// The constructor leaves the stream (unlinkSink, the stream's own audio
// sink staying) and both wait for the stream's calls.
using FrameLeave = void (*)(void *frame, ferux::MediaSink *stream_sink, ferux::MediaSource *stream_source);
using FrameKeyFrame = int (*)(void *frame);  // constructor's feedback to the stream
using FrameSend = int (*)(void *frame, ferux::MediaSink *stream_sink, const char *data, int length);
using FrameConstructor = ferux::MediaSink *(*)(void *frame);
using FramePacketizer = ferux::MediaSource *(*)(void *frame);
using FrameCloseStream = void (*)(ferux::MediaSink *stream_sink, ferux::MediaSource *stream_source);

}  // namespace layout

#endif  // LAYOUT_SIDES_H_
