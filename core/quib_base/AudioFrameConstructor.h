// quib_base::AudioFrameConstructor: turns the RTP audio of one published
// stream into audio frames, one frame per packet whose payload is the whole
// packet, header included. Nothing is decoded or reassembled.
//
// It binds itself to a ferux::MediaSource (a publisher's media stream) as the
// source's audio sink and event sink, maps each packet's payload type to a
// frame format through the adapter library's codec table, reads the
// client-to-mixer audio level (RFC 6464) from a one-byte header extension
// (RFC 8285), and delivers the frame to its audio destinations. RTCP that a
// destination sends back as feedback goes to the source's feedback sink.
//
// Threads: construction, binding and enable on the script thread; packets on
// the source's worker; feedback on the sending destination's thread.
// Unbinding does not tell the source: it keeps delivering here. Binding to
// another source, and destruction, let go of the source bound before
// (StreamSinkLink): its links to this object are cleared and its deliveries
// in flight end first, so this object may go while that source still runs.
// The source must exist until then.
#ifndef QUIB_BASE_AUDIOFRAMECONSTRUCTOR_H_
#define QUIB_BASE_AUDIOFRAMECONSTRUCTOR_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/thread/shared_mutex.hpp>

#include "ferux/MediaDefinitions.h"
#include "ferux/logger.h"
#include "quib_base/MediaFramePipeline.h"
#include "quib_base/StreamSinkLink.h"

namespace quib_base {

// The audio-level element as it lies in the packet (RFC 6464, one-byte form):
//
//    0                   1
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |  ID   |   L   |V|   level     |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
struct AudioLevel {
  uint8_t ext_info;     // element header: ID, L
  uint8_t al_data;      // voice flag, level in -dBov
  uint8_t reserved[2];  // not used

  uint8_t getId() const { return ext_info >> 4; }
  uint8_t getLength() const { return ext_info & 0x0F; }
  uint8_t getVoice() const { return al_data >> 7; }
  uint8_t getLevel() const { return al_data & 0x7F; }
};
static_assert(sizeof(AudioLevel) == 4, "the level record is 4 bytes");

// The audio-level element (id 1) of the packet's one-byte header extension,
// or empty when the packet has none. The extension block is looked for after
// the CSRCs; nothing at or beyond the packet's length is read.
std::unique_ptr<AudioLevel> parseAudioLevel(const std::shared_ptr<ferux::DataPacket>& packet);

class AudioFrameConstructor : public ferux::MediaSink, public ferux::FeedbackSource, public FrameSource {
  DECLARE_LOGGER();

 public:
  AudioFrameConstructor();
  ~AudioFrameConstructor() override;

  // Becomes the audio sink and event sink of `source` and sends feedback to
  // `fbSink` (may be null). A null source binds nothing. A second bind
  // replaces the first: an earlier source stops delivering here first (its
  // deliveries in flight end).
  void bindTransport(ferux::MediaSource* source, ferux::FeedbackSink* fbSink);
  // Stops feedback; packets that the source still delivers are processed.
  void unbindTransport();
  // While disabled every packet is dropped.
  void enable(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }

  // AUDIO_FEEDBACK with RTCP_PACKET goes to the feedback sink while bound;
  // every other message is dropped.
  void onFeedback(const FeedbackMsg& msg) override;

 private:
  // ferux::MediaSink
  void close() override { unbindTransport(); }
  int deliverAudioData_(std::shared_ptr<ferux::DataPacket> packet) override;
  int deliverVideoData_(std::shared_ptr<ferux::DataPacket>) override { return 0; }
  int deliverEvent_(ferux::MediaEventPtr) override { return 0; }

  // State: written on the script thread, read on the worker.
  std::atomic<bool> m_enabled;
  // Not owned: the bound source, or null.
  ferux::MediaSource* m_transport;
  // Exclusive in bind and unbind, shared for a whole feedback hand-over.
  // Also guards fb_sink_. Taken before the source's Monitor mutex.
  boost::shared_mutex m_transport_mutex;
  // The source that delivers here; on the binding (script) thread.
  StreamSinkLink m_sinkLink;
};

}  // namespace quib_base

#endif  // QUIB_BASE_AUDIOFRAMECONSTRUCTOR_H_
