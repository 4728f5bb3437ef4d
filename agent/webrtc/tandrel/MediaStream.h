// Script class MediaStream: the script layer's handle on one media stream of
// a connection (ferux::MediaStream, `me`). Its wrapper base MediaFilter
// exposes the core stream as sink and source to the frame add-on, which
// reads it through the tagged internal fields of ScriptWrap.h.
//
// Threads: the constructor, the methods, the two delivery callbacks and the
// destructor run on the script thread. notifyMediaStreamEvent comes from the
// stream's worker and notifyStats from the statistics service's caller, both
// with the core's listener mutex held, so they only queue under `mutex` and
// wake the script thread. The script thread takes a whole queue out under
// `mutex` and calls back with it released. getStats waits on a libuv pool
// thread for the stream's worker, and gives up when the worker closes.
//
// Ownership: the wrapper shares the core stream with the connection's list
// and posted tasks, and releases it in close(); msink and msource point into
// it until then. The two uv_async_t live on the heap and are freed by their
// close callback. A wrapper collected without close() closes its core.
#ifndef TANDREL_MEDIASTREAM_H_
#define TANDREL_MEDIASTREAM_H_

#include <nan.h>
#include <uv.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "ferux/MediaStream.h"
#include "ferux/Stats.h"
#include "ferux/logger.h"
#include "quib_base/MediaWrapper.h"

class MediaStream : public MediaFilter,
                    public ferux::MediaStreamStatsListener,
                    public ferux::MediaStreamEventListener {
  DECLARE_LOGGER();

 public:
  static NAN_MODULE_INIT(Init);

  // The wrapper of `value`, or null after throwing a TypeError naming
  // `what` when `value` is no script MediaStream.
  static MediaStream* unwrap(v8::Local<v8::Value> value, const char* what);

  // Listener operations (the stream's worker / the statistics caller); only queue.
  void notifyStats(const std::string& message) override;
  void notifyMediaStreamEvent(const std::string& type, const std::string& message) override;

  std::shared_ptr<ferux::MediaStream> me;  // script thread; empty once closed

  static Nan::Persistent<v8::Function> constructor;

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

  static void statsCallback(uv_async_t* handle);
  static void eventCallback(uv_async_t* handle);
  static void destroyAsyncHandle(uv_handle_t* handle);
  // Detaches the handle from this wrapper and closes it; `handle` becomes null.
  void closeHandle(uv_async_t*& handle, const char* what);

  std::mutex mutex;  // guards the two queues and the two handle pointers
  std::deque<std::string> stats_messages;
  std::deque<std::pair<std::string, std::string>> event_messages;  // (type, message)

  // Script thread. Shared so that a callback that replaces its own function
  // does not free it while it runs.
  std::shared_ptr<Nan::Callback> event_callback_;
  std::shared_ptr<Nan::Callback> stats_callback_;
  uv_async_t* async_event_ = nullptr;  // owned until uv_close
  uv_async_t* async_stats_ = nullptr;  // owned until uv_close
  // Written on the script thread, read by the notifying threads.
  std::atomic<bool> has_event_callback_{false};
  std::atomic<bool> has_stats_callback_{false};
  bool closed_ = false;
  std::string id_ = "undefined";
  std::string label_;

  static Nan::Persistent<v8::FunctionTemplate> tmpl_;
};

#endif  // TANDREL_MEDIASTREAM_H_
