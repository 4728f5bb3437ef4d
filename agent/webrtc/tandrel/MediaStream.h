// Script class MediaStream: the script layer's handle on one media stream of
// a connection (ferux::MediaStream, `me`). Its wrapper base MediaFilter
// exposes the core stream as sink and source to the frame add-on, which
// reads it through the tagged internal fields of ScriptWrap.h.
//
// Threads: the constructor, the methods, the two deliveries and the
// destructor run on the script thread. notifyMediaStreamEvent comes from
// the stream's worker and notifyStats from the statistics service's caller,
// both with the core's listener mutex held, so they only queue
// (script_events): the script thread takes a whole queue out and calls back
// with no lock held. getStats waits on a libuv pool thread for the stream's
// worker, and gives up when the worker closes.
//
// Ownership: the wrapper shares the core stream with the connection's list
// and posted tasks, and releases it in close(); msink and msource point into
// it until then. A wrapper collected without close() closes its core.
#ifndef TANDREL_MEDIASTREAM_H_
#define TANDREL_MEDIASTREAM_H_

#include <nan.h>

#include <memory>
#include <string>
#include <utility>

#include "ScriptClass.h"
#include "ScriptEventQueue.h"
#include "ScriptWrap.h"
#include "ferux/MediaStream.h"
#include "ferux/Stats.h"
#include "ferux/logger.h"
#include "quib_base/MediaWrapper.h"

class MediaStream : public script_class::ScriptClass<MediaStream, MediaFilter, script_wrap::Kind::kMediaFilter>,
                    public ferux::MediaStreamStatsListener,
                    public ferux::MediaStreamEventListener {
  DECLARE_LOGGER();

 public:
  static NAN_MODULE_INIT(Init);

  // Listener operations (the stream's worker / the statistics caller); only queue.
  void notifyStats(const std::string& message) override;
  void notifyMediaStreamEvent(const std::string& type, const std::string& message) override;

  std::shared_ptr<ferux::MediaStream> me;  // script thread; empty once closed

 private:
  std::shared_ptr<ferux::MediaStream> closed_core_;  // `me` after close, released with the wrapper
  MediaStream();
  ~MediaStream() override;

  // Idempotent; see the class comment.
  void close();
  std::string toLog() const { return "id: " + id_; }

  static NAN_METHOD(New);
  static NAN_METHOD(close);
  static NAN_METHOD(init);
  static NAN_METHOD(setAudioReceiver);
  static NAN_METHOD(setVideoReceiver);
  static NAN_METHOD(getCurrentState);
  static NAN_METHOD(generatePLIPacket);
  static NAN_METHOD(getStats);
  static NAN_METHOD(getPeriodicStats);
  static NAN_METHOD(setFeedbackReports);
  static NAN_METHOD(setSlideShowMode);
  static NAN_METHOD(muteStream);
  static NAN_METHOD(setMaxVideoBW);
  static NAN_METHOD(setQualityLayer);
  static NAN_METHOD(enableSlideShowBelowSpatialLayer);
  static NAN_METHOD(onMediaStreamEvent);
  static NAN_METHOD(setVideoConstraints);
  static NAN_METHOD(setMetadata);
  static NAN_METHOD(enableHandler);
  static NAN_METHOD(disableHandler);

  using StreamEvent = std::pair<std::string, std::string>;  // (type, message)
  static bool eventArgs(const StreamEvent& event, v8::Local<v8::Value> (&argv)[2]);

  script_events::ScriptTextQueue<> stats_{*this, "MediaStream:stats", true};
  script_events::ScriptEventQueue<StreamEvent, 2> events_{*this, "MediaStream:event", &eventArgs, true};
  bool closed_ = false;
  std::string id_ = "undefined";
  std::string label_;
};

#endif  // TANDREL_MEDIASTREAM_H_
