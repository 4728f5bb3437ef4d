// The public interface of the korvel adapter library: the adapter object
// (korvel::Korvel) with its configuration record, the abstract adapters, the
// listener interfaces that the user implements, the statistics record, and
// the exported factory.
//
// The library and its user each link their own standard runtime, so only
// plain records, enumerations, raw pointers and virtual calls cross this
// interface: no standard-library object, no exception, and no ownership but
// the one stated at KorvelFactory::CreateKorvel. The order of the virtual
// operations below is part of the interface.
#ifndef KORVEL_KORVEL_H_
#define KORVEL_KORVEL_H_

#include <stddef.h>
#include <stdint.h>

#include "korvel/KorvelExport.h"
#include "quib_base/MediaFrameTypes.h"

namespace korvel {

struct AdapterStats {
  int width;
  int height;
  quib_base::FrameFormat format;
  int estimatedBandwidth;  // the video receiver always reports 0
};

// Listener interfaces, implemented by the user. Nobody deletes a listener
// through them, so they have no virtual destructor. What an operation is
// given is valid only during the call.

class KORVEL_EXPORT AdapterDataListener {
 public:
  // One whole RTP or RTCP packet emitted by an adapter.
  virtual void onAdapterData(char* data, int len) = 0;
};

class KORVEL_EXPORT AdapterStatsListener {
 public:
  virtual void onAdapterStats(const AdapterStats& stats) = 0;
};

class KORVEL_EXPORT AdapterFrameListener {
 public:
  // One encoded frame; its payload belongs to the adapter.
  virtual void onAdapterFrame(const quib_base::Frame& frame) = 0;
};

class KORVEL_EXPORT AdapterFeedbackListener {
 public:
  virtual void onFeedback(const quib_base::FeedbackMsg& msg) = 0;
};

// Abstract adapters. An adapter is destroyed only by the Korvel that created
// it, through the matching destroy operation, so none declares a destructor.

class KORVEL_EXPORT VideoReceiveAdapter {
 public:
  // Feeds one RTP or RTCP packet; returns a length.
  virtual int onRtpData(char* data, int len) = 0;
  virtual void requestKeyFrame() = 0;
};

class KORVEL_EXPORT VideoSendAdapter {
 public:
  virtual void onFrame(const quib_base::Frame& frame) = 0;
  // Feeds one RTCP packet; returns a length.
  virtual int onRtcpData(char* data, int len) = 0;
  virtual uint32_t ssrc() = 0;
  virtual void reset() = 0;
};

class KORVEL_EXPORT AudioSendAdapter {
 public:
  virtual void onFrame(const quib_base::Frame& frame) = 0;
  // Feeds one RTCP packet; returns a length.
  virtual int onRtcpData(char* data, int len) = 0;
  virtual uint32_t ssrc() = 0;
};

// Declared for symmetry; no audio receiver exists (createAudioReceiver
// returns null).
class KORVEL_EXPORT AudioReceiveAdapter {};

class KORVEL_EXPORT Korvel {
 public:
  // Taken by constant reference by every create operation; the adapter keeps
  // a copy. Listener pointers are not owned: the caller keeps each listener
  // alive until the adapter is destroyed; null means "no such calls". Every
  // field defaults to 0 / null.
  struct Config {
    uint32_t ssrc = 0;        // remote SSRC of a video receiver; senders draw their own
    int transport_cc = 0;     // transport-wide sequence number extension id; 0: unused
    int red_payload = 0;      // RED payload type of a video sender; 0: no RED
    int ulpfec_payload = 0;   // ULPFEC payload type of a video sender; 0: no ULPFEC
    char mid[32] = {};        // MID a sender writes, NUL-terminated
    int mid_ext = 0;          // MID extension id; 0: no MID
    AdapterDataListener* rtp_listener = nullptr;          // every RTP/RTCP packet emitted
    AdapterStatsListener* stats_listener = nullptr;       // statistics records
    AdapterFrameListener* frame_listener = nullptr;       // encoded frames (video receiver)
    AdapterFeedbackListener* feedback_listener = nullptr; // key-frame requests (video sender)
  };

  virtual VideoReceiveAdapter* createVideoReceiver(const Config& config) = 0;
  // Destroy operations accept null.
  virtual void destoryVideoReceiver(VideoReceiveAdapter* adapter) = 0;
  virtual VideoSendAdapter* createVideoSender(const Config& config) = 0;
  virtual void destoryVideoSender(VideoSendAdapter* adapter) = 0;
  // Returns null: there is no audio receiver.
  virtual AudioReceiveAdapter* createAudioReceiver(const Config& config) = 0;
  virtual void destoryAudioReceiver(AudioReceiveAdapter* adapter) = 0;
  virtual AudioSendAdapter* createAudioSender(const Config& config) = 0;
  virtual void destoryAudioSender(AudioSendAdapter* adapter) = 0;

  virtual ~Korvel() = default;
};

class KORVEL_EXPORT KorvelFactory {
 public:
  // Returns a new adapter object. The caller owns it and frees it with delete;
  // it must outlive every adapter it created.
  static Korvel* CreateKorvel();
  // Does nothing; in particular it does not free `korvel`.
  static void DestroyKorvel(Korvel* korvel);
};

// Layout shared with the user's build (x86-64 LP64).
static_assert(offsetof(Korvel::Config, transport_cc) == 4 && offsetof(Korvel::Config, red_payload) == 8 &&
                  offsetof(Korvel::Config, ulpfec_payload) == 12 && offsetof(Korvel::Config, mid) == 16 &&
                  offsetof(Korvel::Config, mid_ext) == 48 && offsetof(Korvel::Config, rtp_listener) == 56 &&
                  offsetof(Korvel::Config, stats_listener) == 64 && offsetof(Korvel::Config, frame_listener) == 72 &&
                  offsetof(Korvel::Config, feedback_listener) == 80 && sizeof(Korvel::Config) == 88,
              "Korvel::Config layout");
static_assert(offsetof(AdapterStats, height) == 4 && offsetof(AdapterStats, format) == 8 &&
                  offsetof(AdapterStats, estimatedBandwidth) == 12 && sizeof(AdapterStats) == 16,
              "AdapterStats layout");

}  // namespace korvel

#endif  // KORVEL_KORVEL_H_
