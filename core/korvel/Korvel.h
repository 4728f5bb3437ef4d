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
//
// Threads. Loading the library starts the two process threads that every
// call shares, "ModuleProcessThread" and "PacerThread". The call of an
// adapter object (made with its first receiver) lives on the process-wide
// "CallTaskQueue", the receivers decode on the process-wide
// "DecodingQueue", and each sender is driven by one of the process-wide
// "TaskRunner" threads. Below, each listener operation says which of these
// calls it, and each adapter operation on which thread it may be called. A
// listener may be called from several threads at once and must not destroy
// the adapter that calls it. "PacerThread" and "CallTaskQueue" call no
// listener.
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
  // One whole RTP or RTCP packet emitted by an adapter. Called by
  // - a video receiver (its RTCP): receiver reports and key-frame requests
  //   on "DecodingQueue", transport-wide feedback (with transport_cc) on
  //   "ModuleProcessThread";
  // - a video sender: the RTP of a frame on the thread of its onFrame,
  //   retransmissions on the thread of its onRtcpData, sender reports on
  //   its "TaskRunner" thread;
  // - an audio sender: its RTP on the thread of its onFrame, sender reports
  //   on its "TaskRunner" thread.
  virtual void onAdapterData(char* data, int len) = 0;
};

class KORVEL_EXPORT AdapterStatsListener {
 public:
  // A video receiver's format and size, when either changes: on
  // "DecodingQueue". The senders never call it.
  virtual void onAdapterStats(const AdapterStats& stats) = 0;
};

class KORVEL_EXPORT AdapterFrameListener {
 public:
  // One encoded frame of a video receiver, on "DecodingQueue"; its payload
  // belongs to the adapter.
  virtual void onAdapterFrame(const quib_base::Frame& frame) = 0;
};

class KORVEL_EXPORT AdapterFeedbackListener {
 public:
  // A video sender's key-frame request: on the thread of its onFrame (a
  // frame held back before the first key frame) or of its onRtcpData (a PLI
  // or FIR received).
  virtual void onFeedback(const quib_base::FeedbackMsg& msg) = 0;
};

// Abstract adapters. An adapter is destroyed only by the Korvel that created
// it, through the matching destroy operation, so none declares a destructor.

class KORVEL_EXPORT VideoReceiveAdapter {
 public:
  // Feeds one RTP or RTCP packet; returns a length. On the caller's thread:
  // the packet is copied and its delivery posted to "CallTaskQueue".
  virtual int onRtpData(char* data, int len) = 0;
  // Any thread.
  virtual void requestKeyFrame() = 0;
};

class KORVEL_EXPORT VideoSendAdapter {
 public:
  // On the caller's thread, which sends the frame's packets before it
  // returns; two threads may deliver frames at once.
  virtual void onFrame(const quib_base::Frame& frame) = 0;
  // Feeds one RTCP packet; returns a length. On the caller's thread, which
  // also sends the retransmissions it asks for.
  virtual int onRtcpData(char* data, int len) = 0;
  // Any thread.
  virtual uint32_t ssrc() = 0;
  virtual void reset() = 0;
};

class KORVEL_EXPORT AudioSendAdapter {
 public:
  // On the caller's thread, which sends the frame's packet before it
  // returns; frames from two threads at once take their turn.
  virtual void onFrame(const quib_base::Frame& frame) = 0;
  // Feeds one RTCP packet; returns a length. On the caller's thread.
  virtual int onRtcpData(char* data, int len) = 0;
  // Any thread.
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
    uint32_t ssrc = 0;                                     // remote SSRC of a video receiver; senders draw their own
    int transport_cc = 0;                                  // transport-wide sequence number extension id; 0: unused
    int red_payload = 0;                                   // RED payload type of a video sender; 0: no RED
    int ulpfec_payload = 0;                                // ULPFEC payload type of a video sender; 0: no ULPFEC
    char mid[32] = {};                                     // MID a sender writes, NUL-terminated
    int mid_ext = 0;                                       // MID extension id; 0: no MID
    AdapterDataListener* rtp_listener = nullptr;           // every RTP/RTCP packet emitted
    AdapterStatsListener* stats_listener = nullptr;        // statistics records
    AdapterFrameListener* frame_listener = nullptr;        // encoded frames (video receiver)
    AdapterFeedbackListener* feedback_listener = nullptr;  // key-frame requests (video sender)
  };

  // The create and destroy operations run on the caller's thread and take
  // no lock. A receiver is set up on "CallTaskQueue" after its create
  // returns, and its destroy waits for that queue to tear it down (on the
  // queue itself it tears down at once); the caller stops feeding an adapter
  // before destroying it.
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

  // Not on "CallTaskQueue": elsewhere the object waits for that queue.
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
