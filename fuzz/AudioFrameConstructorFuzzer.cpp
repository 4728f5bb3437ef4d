// fuzz-libs: quib_audioframes
// fuzz-seeds: fuzz/seeds/audio-frames
//
// Outside RTP through the audio frame constructor (payload type, time stamp,
// the audio-level walk) to a destination, and the same bytes as the RTCP of
// a feedback message with the length they claim.
#include <log4cxx/logger.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "quib_base/AudioFrameConstructor.h"

namespace {

class Destination : public quib_base::FrameDestination {
 public:
  void onFrame(const quib_base::Frame& frame) override {
    // Touch every byte the frame claims.
    for (uint32_t i = 0; i < frame.length; ++i) sum += frame.payload[i];
  }
  void send(const quib_base::FeedbackMsg& msg) { deliverFeedbackMsg(msg); }
  unsigned sum = 0;
};

class Sink : public ferux::FeedbackSink {
  int deliverFeedback_(std::shared_ptr<ferux::DataPacket> packet) override { return packet->length; }
};

class Source : public ferux::MediaSource {
 public:
  int sendPLI() override { return 0; }
  void close() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return true;
  }();
  (void)quiet;
  // Linked once and kept for the process: no teardown order at exit.
  static Source& source = *new Source();
  static Sink& sink = *new Sink();
  static quib_base::AudioFrameConstructor& constructor = *new quib_base::AudioFrameConstructor();
  static Destination& dest = *new Destination();
  static const bool linked = [] {
    constructor.bindTransport(&source, &sink);
    constructor.addAudioDestination(&dest);
    return true;
  }();
  (void)linked;

  // Exactly `size` bytes live in the record; the rest of its buffer is
  // filled with a level element that a reader past the length would find.
  auto packet = std::make_shared<ferux::DataPacket>();
  std::memset(packet->data, 0x10, sizeof(packet->data));
  const size_t length = std::min(size, sizeof(packet->data));
  if (length) std::memcpy(packet->data, data, length);
  packet->length = static_cast<int>(length);
  static_cast<ferux::MediaSink&>(constructor).deliverAudioData(packet);
  quib_base::parseAudioLevel(packet);

  quib_base::FeedbackMsg msg(quib_base::AUDIO_FEEDBACK, quib_base::RTCP_PACKET);
  msg.data.rtcp.len = size >= 4 ? (static_cast<uint32_t>(data[0]) << 8 | data[1]) : static_cast<uint32_t>(size);
  std::memset(msg.data.rtcp.buf, 0, sizeof(msg.data.rtcp.buf));
  std::memcpy(msg.data.rtcp.buf, data, std::min(size, sizeof(msg.data.rtcp.buf)));
  dest.send(msg);
  return 0;
}
