#include "MediaStream.h"

#include <future>
#include <map>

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
Nan::Persistent<v8::Function> MediaStream::constructor;
Nan::Persistent<v8::FunctionTemplate> MediaStream::tmpl_;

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
// core's sink of that kind (`setSink`) and its event sink. The receiver
// replaced may be closed next: no delivery to it is under way once this
// returns.
void setReceiver(const Nan::FunctionCallbackInfo<v8::Value>& info,
                 void (ferux::MediaSource::*setSink)(ferux::MediaSink*)) {
  std::shared_ptr<ferux::MediaStream> core = coreOf(info);
  if (!core) return;
  ferux::MediaSink* sink = nullptr;
  if (!receiverSink(info[0], &sink)) return;
  (core.get()->*setSink)(sink);
  core->setEventSink(sink);
  core->awaitSinkCalls();
}

}  // namespace

MediaStream::MediaStream() = default;

MediaStream::~MediaStream() {
  close();
  ELOG_DEBUG("%s, message: Destroyed", toLog());
}

NAN_MODULE_INIT(MediaStream::Init) {
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("MediaStream").ToLocalChecked());
  // Field 0 the wrapper, field 1 the layout tag read by the frame add-on.
  script_wrap::prepareTemplate(tpl);
  Nan::SetPrototypeMethod(tpl, "close", close);
  Nan::SetPrototypeMethod(tpl, "init", init);
  Nan::SetPrototypeMethod(tpl, "setAudioReceiver", setAudioReceiver);
  Nan::SetPrototypeMethod(tpl, "setVideoReceiver", setVideoReceiver);
  Nan::SetPrototypeMethod(tpl, "getCurrentState", getCurrentState);
  Nan::SetPrototypeMethod(tpl, "generatePLIPacket", generatePLIPacket);
  Nan::SetPrototypeMethod(tpl, "getStats", getStats);
  Nan::SetPrototypeMethod(tpl, "getPeriodicStats", getPeriodicStats);
  Nan::SetPrototypeMethod(tpl, "setFeedbackReports", setFeedbackReports);
  Nan::SetPrototypeMethod(tpl, "setSlideShowMode", setSlideShowMode);
  Nan::SetPrototypeMethod(tpl, "muteStream", muteStream);
  Nan::SetPrototypeMethod(tpl, "setMaxVideoBW", setMaxVideoBW);
  Nan::SetPrototypeMethod(tpl, "setQualityLayer", setQualityLayer);
  Nan::SetPrototypeMethod(tpl, "enableSlideShowBelowSpatialLayer", enableSlideShowBelowSpatialLayer);
  Nan::SetPrototypeMethod(tpl, "onMediaStreamEvent", onMediaStreamEvent);
  Nan::SetPrototypeMethod(tpl, "setVideoConstraints", setVideoConstraints);
  Nan::SetPrototypeMethod(tpl, "setMetadata", setMetadata);
  Nan::SetPrototypeMethod(tpl, "enableHandler", enableHandler);
  Nan::SetPrototypeMethod(tpl, "disableHandler", disableHandler);
  tmpl_.Reset(tpl);
  v8::Local<v8::Function> function = Nan::GetFunction(tpl).ToLocalChecked();
  constructor.Reset(function);
  Nan::Set(target, Nan::New("MediaStream").ToLocalChecked(), function);
}

MediaStream* MediaStream::unwrap(v8::Local<v8::Value> value, const char* what) {
  if (!script_args::requireInstance(value, tmpl_, what, "MediaStream")) {
    return nullptr;
  }
  return Nan::ObjectWrap::Unwrap<MediaStream>(value.As<v8::Object>());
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
  if (!ThreadPool::unwrap(info[0], "threadPool")) return;
  WebRtcConnection* connection = WebRtcConnection::unwrap(info[1], "connection");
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
  wrapper->async_stats_ = new uv_async_t;
  uv_async_init(uv_default_loop(), wrapper->async_stats_, statsCallback);
  wrapper->async_stats_->data = wrapper;
  wrapper->async_event_ = new uv_async_t;
  uv_async_init(uv_default_loop(), wrapper->async_event_, eventCallback);
  wrapper->async_event_->data = wrapper;
  wrapper->me = std::make_shared<ferux::MediaStream>(core_connection->getWorker(), core_connection, id, label,
                                                     is_publisher);
  wrapper->msink = wrapper->me.get();
  wrapper->msource = wrapper->me.get();
  wrapper->id_ = id;
  wrapper->label_ = label;
  ELOG_DEBUG("%s, message: Created", wrapper->toLog());
  wrapper->Wrap(info.This());
  script_wrap::setKind(info.This(), script_wrap::Kind::kMediaFilter);
  info.GetReturnValue().Set(info.This());
}

void MediaStream::closeHandle(uv_async_t*& handle, const char* what) {
  uv_async_t* closing = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(closing, handle);
  }
  if (closing && !uv_is_closing(reinterpret_cast<uv_handle_t*>(closing))) {
    ELOG_DEBUG("%s, message: Closing %s handle", toLog(), what);
    closing->data = nullptr;
    uv_close(reinterpret_cast<uv_handle_t*>(closing), destroyAsyncHandle);
  }
}

void MediaStream::destroyAsyncHandle(uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); }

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
    // The core's close runs later on its worker: its receivers are let go
    // now, so a frame object closed next gets no delivery in progress.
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
  has_stats_callback_ = false;
  has_event_callback_ = false;
  // Strong handles that a script callback capturing this object would
  // otherwise keep alive for the life of the process.
  stats_callback_.reset();
  event_callback_.reset();
  closeHandle(async_stats_, "Stats");
  closeHandle(async_event_, "MediaStreamEvent");
  {
    std::lock_guard<std::mutex> lock(mutex);
    stats_messages.clear();
    event_messages.clear();
  }
  closed_ = true;
  ELOG_DEBUG("%s, message: Closed", toLog());
}

void MediaStream::notifyStats(const std::string& message) {
  if (!has_stats_callback_) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (!async_stats_) return;
  stats_messages.push_back(message);
  uv_async_send(async_stats_);
}

void MediaStream::notifyMediaStreamEvent(const std::string& type, const std::string& message) {
  if (!has_event_callback_) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (!async_event_) return;
  event_messages.emplace_back(type, message);
  uv_async_send(async_event_);
}

void MediaStream::statsCallback(uv_async_t* handle) {
  Nan::HandleScope scope;
  auto* self = static_cast<MediaStream*>(handle->data);
  if (!self || !self->me) return;
  v8::Local<v8::Object> keep = self->handle();  // the wrapper outlives the callbacks
  std::deque<std::string> batch;
  {
    std::lock_guard<std::mutex> lock(self->mutex);
    batch.swap(self->stats_messages);
  }
  // Made here, not held by the wrapper: its destructor must not run inside
  // a garbage collection, where the wrapper may be destroyed.
  Nan::AsyncResource resource("MediaStream:stats");
  for (const std::string& text : batch) {
    if (!self->has_stats_callback_ || !self->stats_callback_) break;  // closed by a callback
    std::shared_ptr<Nan::Callback> callback = self->stats_callback_;
    v8::Local<v8::Value> argv[] = {Nan::New(text).ToLocalChecked()};
    callback->Call(1, argv, &resource);
  }
  (void)keep;
}

void MediaStream::eventCallback(uv_async_t* handle) {
  Nan::HandleScope scope;
  auto* self = static_cast<MediaStream*>(handle->data);
  if (!self || !self->me) return;
  v8::Local<v8::Object> keep = self->handle();
  std::deque<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard<std::mutex> lock(self->mutex);
    batch.swap(self->event_messages);
  }
  ELOG_DEBUG2(logger, "%s, message: eventsCallback", self->toLog());
  Nan::AsyncResource resource("MediaStream:event");
  for (const auto& [type, message] : batch) {
    if (!self->has_event_callback_ || !self->event_callback_) break;  // closed by a callback
    std::shared_ptr<Nan::Callback> callback = self->event_callback_;
    v8::Local<v8::Value> argv[] = {Nan::New(type).ToLocalChecked(), Nan::New(message).ToLocalChecked()};
    callback->Call(2, argv, &resource);
  }
  ELOG_DEBUG2(logger, "%s, message: eventsCallback finished", self->toLog());
  (void)keep;
}

NAN_METHOD(MediaStream::close) { Nan::ObjectWrap::Unwrap<MediaStream>(info.Holder())->close(); }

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
  auto* self = Nan::ObjectWrap::Unwrap<MediaStream>(info.Holder());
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
  auto* self = Nan::ObjectWrap::Unwrap<MediaStream>(info.Holder());
  std::shared_ptr<ferux::MediaStream> core = self->me;
  if (!core || info.Length() != 1) return;
  if (!info[0]->IsFunction()) {
    Nan::ThrowTypeError("callback must be a function");
    return;
  }
  self->stats_callback_ = std::make_shared<Nan::Callback>(info[0].As<v8::Function>());
  self->has_stats_callback_ = true;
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
  auto* self = Nan::ObjectWrap::Unwrap<MediaStream>(info.Holder());
  std::shared_ptr<ferux::MediaStream> core = self->me;
  if (!core) return;
  if (!info[0]->IsFunction()) {
    Nan::ThrowTypeError("callback must be a function");
    return;
  }
  self->event_callback_ = std::make_shared<Nan::Callback>(info[0].As<v8::Function>());
  self->has_event_callback_ = true;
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
