#include "MediaStream.h"

#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <utility>

#include "ScriptArgs.h"
#include "ScriptWrap.h"
#include "ThreadPool.h"
#include "WebRtcConnection.h"
#include "WorkerWait.h"
#include "config/StreamMetadata.h"

using script_args::requireArgs;
using script_args::toBool;
using script_args::toString;
using script_args::toUint32;

DEFINE_LOGGER(MediaStream, "MediaStreamWrapper");

namespace {

int32_t toInt32(v8::Local<v8::Value> value) { return static_cast<int32_t>(toUint32(value)); }

std::shared_ptr<ferux::MediaStream> coreOf(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  return Nan::ObjectWrap::Unwrap<MediaStream>(info.Holder())->me;
}

// One-off statistics: Execute waits on a libuv pool thread for the stream's
// worker to serialise the statistics tree. No stream (closed, gone, or on a
// worker that runs no task) answers "{}" at once, and so, after a grace
// period, does a worker that closes before it runs the task: the callback
// always gets a JSON text.
class StatCallWorker : public Nan::AsyncWorker {
 public:
  StatCallWorker(Nan::Callback* callback, std::weak_ptr<ferux::MediaStream> weak_stream)
      : Nan::AsyncWorker(callback, "MediaStream:getStats"), weak_stream_(std::move(weak_stream)) {}

  void Execute() override {
    std::shared_ptr<ferux::Worker> worker;
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = answer->get_future();
    if (auto stream = weak_stream_.lock()) {
      worker = stream->getWorker();
      stream->getJSONStats([answer](std::string text) { answer->set_value(std::move(text)); });
    }  // the stream is not held during the wait: if it goes, the core answers "{}"
    if (!worker) {
      stat_ = "{}";
      return;
    }
    stat_ = tandrel::waitOnWorker(future, *worker) ? future.get() : std::string("{}");
  }

  void HandleOKCallback() override {
    Nan::HandleScope scope;
    v8::Local<v8::Value> argv[] = {Nan::New(stat_).ToLocalChecked()};
    callback->Call(1, argv, async_resource);
  }

 private:
  std::weak_ptr<ferux::MediaStream> weak_stream_;
  std::string stat_;
};

// The sink that a receiver argument wraps: a frame constructor (MediaSink
// wrapper) or another stream (MediaFilter wrapper, whose msink sits at the
// same place), as a relay binds them. The tag is checked before any field is
// read; anything else throws. A closed receiver gives null, which detaches.
bool receiverSink(v8::Local<v8::Value> value, ferux::MediaSink** sink) {
  if (auto* frame = script_wrap::unwrapAs<MediaSink>(value, script_wrap::Kind::kMediaSink)) {
    *sink = frame->msink;
    return true;
  }
  if (auto* stream = script_wrap::unwrapAs<MediaFilter>(value, script_wrap::Kind::kMediaFilter)) {
    *sink = stream->msink;
    return true;
  }
  Nan::ThrowTypeError("receiver must be a MediaSink or a MediaStream");
  return false;
}

// setAudioReceiver and setVideoReceiver: the receiver's sink becomes the
// core's sink of that kind (`setSink`) and its event sink, and is told so:
// it shares the core and leaves its links before it goes, so it may be
// closed or collected first. The receiver replaced may be closed next: no
// delivery to it is under way once this returns, and one that no link
// names any more is told it is let go. A sink that a link names is alive:
// every sink told leaves the links before it goes, on this thread.
void setReceiver(const Nan::FunctionCallbackInfo<v8::Value>& info,
                 void (ferux::MediaSource::*setSink)(ferux::MediaSink*)) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  ferux::MediaSink* sink = nullptr;
  if (!receiverSink(info[0], &sink)) return;
  const std::array<ferux::MediaSink*, 3> before = core->linkedSinks();
  (core.get()->*setSink)(sink);
  core->setEventSink(sink);
  core->awaitSinkCalls();
  const std::array<ferux::MediaSink*, 3> after = core->linkedSinks();
  for (auto old = before.begin(); old != before.end(); ++old) {
    const bool named = *old == nullptr || std::find(after.begin(), after.end(), *old) != after.end();
    const bool seen = std::find(before.begin(), old, *old) != old;  // told already
    if (!named && !seen) (*old)->onUnlinkedBy(core.get());
  }
  if (sink) sink->onLinkedBy(core);
}

}  // namespace

MediaStream::MediaStream() = default;

MediaStream::~MediaStream() {
  close();
  ELOG_DEBUG("%s, message: Destroyed", toLog());
}

NAN_MODULE_INIT(MediaStream::Init) {
  // Tagged kMediaFilter: the frame add-on reads msink and msource.
  defineClass(target, "MediaStream", New,
              {{"close", close},
               {"init", init},
               {"setAudioReceiver", setAudioReceiver},
               {"setVideoReceiver", setVideoReceiver},
               {"getCurrentState", getCurrentState},
               {"generatePLIPacket", generatePLIPacket},
               {"getStats", getStats},
               {"getPeriodicStats", getPeriodicStats},
               {"setFeedbackReports", setFeedbackReports},
               {"setSlideShowMode", setSlideShowMode},
               {"muteStream", muteStream},
               {"setMaxVideoBW", setMaxVideoBW},
               {"setQualityLayer", setQualityLayer},
               {"enableSlideShowBelowSpatialLayer", enableSlideShowBelowSpatialLayer},
               {"onMediaStreamEvent", onMediaStreamEvent},
               {"setVideoConstraints", setVideoConstraints},
               {"setMetadata", setMetadata},
               {"enableHandler", enableHandler},
               {"disableHandler", disableHandler}});
}

NAN_METHOD(MediaStream::New) {
  if (!info.IsConstructCall()) {
    return;
  }
  if (!requireArgs(info, 3)) {
    return;
  }
  // The thread pool is required but not used: the stream runs on its
  // connection's worker.
  if (!ThreadPool::unwrapInstance(info[0], "threadPool")) return;
  WebRtcConnection* connection = WebRtcConnection::unwrapInstance(info[1], "connection");
  if (!connection) return;
  std::shared_ptr<ferux::WebRtcConnection> core_connection = connection->me;
  if (!core_connection) {
    Nan::ThrowError("The connection is closed");
    return;
  }
  const std::string id = toString(info[2]);
  const std::string label = toString(info[3]);
  const bool is_publisher = toBool(info[5]);

  auto* wrapper = new MediaStream();
  wrapper->me =
      std::make_shared<ferux::MediaStream>(core_connection->getWorker(), core_connection, id, label, is_publisher);
  wrapper->msink = wrapper->me.get();
  wrapper->msource = wrapper->me.get();
  wrapper->id_ = id;
  wrapper->label_ = label;
  ELOG_DEBUG("%s, message: Created", wrapper->toLog());
  wrap(wrapper, info);
}

void MediaStream::close() {
  ELOG_DEBUG("%s, message: Trying to close", toLog());
  if (closed_) {
    ELOG_DEBUG("%s, message: Already closed", toLog());
    return;
  }
  ELOG_DEBUG("%s, message: Closing", toLog());
  if (me) {
    // After these return no notification runs or starts.
    me->getStats()->setStatsListener(nullptr);
    me->setMediaStreamEventListener(nullptr);
    // As a relay's receiver the core leaves the streams that deliver to
    // it, which may outlive it. The core's close runs later on its worker:
    // its receivers are let go now, so a frame object closed next gets no
    // delivery in progress.
    me->leaveSources();
    tandrel::detachSinks(me);
    me->close();
    // Frame objects of another add-on may still point into the core until
    // they are closed; they hold this script object meanwhile, so the core
    // stays until this wrapper goes.
    closed_core_ = std::move(me);
  }
  // A frame object bound later finds nothing to bind.
  msink = nullptr;
  msource = nullptr;
  // Their callbacks are strong handles that a script callback capturing
  // this object would otherwise keep alive for the life of the process.
  stats_.close();
  events_.close();
  closed_ = true;
  ELOG_DEBUG("%s, message: Closed", toLog());
}

void MediaStream::notifyStats(const std::string& message) { stats_.push(message); }

void MediaStream::notifyMediaStreamEvent(const std::string& type, const std::string& message) {
  events_.push({type, message});
}

bool MediaStream::eventArgs(const StreamEvent& event, v8::Local<v8::Value> (&argv)[2]) {
  return script_events::toScript(event.first, &argv[0]) && script_events::toScript(event.second, &argv[1]);
}

NAN_METHOD(MediaStream::close) { unwrapSelf(info)->close(); }

NAN_METHOD(MediaStream::init) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  info.GetReturnValue().Set(core->init());
}

NAN_METHOD(MediaStream::setAudioReceiver) { setReceiver(info, &ferux::MediaSource::setAudioSink); }

NAN_METHOD(MediaStream::setVideoReceiver) { setReceiver(info, &ferux::MediaSource::setVideoSink); }

NAN_METHOD(MediaStream::getCurrentState) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  info.GetReturnValue().Set(core->getCurrentState());
}

NAN_METHOD(MediaStream::generatePLIPacket) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  core->sendPLI();
}

NAN_METHOD(MediaStream::getStats) {
  MediaStream* self = unwrapSelf(info);
  if (info.Length() != 1) return;
  if (!info[0]->IsFunction()) {
    Nan::ThrowTypeError("callback must be a function");
    return;
  }
  // A closed stream still answers ("{}"), so a caller waiting on it goes on;
  // so does one whose worker runs no task (closed, or its pool never
  // started), at once rather than after holding a libuv thread.
  std::shared_ptr<ferux::MediaStream> asked = self->me;
  if (asked && !tandrel::runsTasks(*asked->getWorker())) {
    asked.reset();
  }
  auto* callback = new Nan::Callback(info[0].As<v8::Function>());
  Nan::AsyncQueueWorker(new StatCallWorker(callback, asked));
}

NAN_METHOD(MediaStream::getPeriodicStats) {
  MediaStream* self = unwrapSelf(info);
  std::shared_ptr<ferux::MediaStream> core = self->me;
  if (!core || info.Length() != 1) return;
  if (!info[0]->IsFunction()) {
    Nan::ThrowTypeError("callback must be a function");
    return;
  }
  self->stats_.setCallback(info[0].As<v8::Function>());
  core->getStats()->setStatsListener(self);
}

NAN_METHOD(MediaStream::setFeedbackReports) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  core->setFeedbackReports(toBool(info[0]), toUint32(info[1]));
}

NAN_METHOD(MediaStream::setSlideShowMode) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  const bool enabled = toBool(info[0]);
  core->setSlideShowMode(enabled);
  info.GetReturnValue().Set(enabled);
}

NAN_METHOD(MediaStream::muteStream) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  core->muteStream(toBool(info[0]), toBool(info[1]));
}

NAN_METHOD(MediaStream::setMaxVideoBW) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  core->setMaxVideoBW(toUint32(info[0]));
}

NAN_METHOD(MediaStream::setQualityLayer) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  core->setQualityLayer(toInt32(info[0]), toInt32(info[1]));
}

NAN_METHOD(MediaStream::enableSlideShowBelowSpatialLayer) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  core->enableSlideShowBelowSpatialLayer(toBool(info[0]), toInt32(info[1]));
}

NAN_METHOD(MediaStream::onMediaStreamEvent) {
  MediaStream* self = unwrapSelf(info);
  std::shared_ptr<ferux::MediaStream> core = self->me;
  if (!core) return;
  if (!info[0]->IsFunction()) {
    Nan::ThrowTypeError("callback must be a function");
    return;
  }
  self->events_.setCallback(info[0].As<v8::Function>());
  core->setMediaStreamEventListener(self);
}

NAN_METHOD(MediaStream::setVideoConstraints) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  core->setVideoConstraints(toInt32(info[0]), toInt32(info[1]), toInt32(info[2]));
}

NAN_METHOD(MediaStream::setMetadata) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  std::map<std::string, std::string> metadata;
  if (!tandrel::readStreamMetadata(toString(info[0]), &metadata)) {
    Nan::ThrowTypeError("metadata must be the JSON text of an object");
    return;
  }
  core->setMetadata(std::move(metadata));
  info.GetReturnValue().Set(true);
}

NAN_METHOD(MediaStream::enableHandler) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  core->enableHandler(toString(info[0]));
}

NAN_METHOD(MediaStream::disableHandler) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  core->disableHandler(toString(info[0]));
}
