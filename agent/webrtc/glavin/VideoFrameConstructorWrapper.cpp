#include "VideoFrameConstructorWrapper.h"

#include <utility>

#include "ScriptArgs.h"
#include "ScriptWrap.h"

Nan::Persistent<v8::FunctionTemplate> VideoFrameConstructor::tmpl;

NAN_MODULE_INIT(VideoFrameConstructor::Init) {
  tmpl.Reset(defineClass(
      target, "VideoFrameConstructor", New,
      {{"close", close},
       {"bindTransport", bindTransport},
       {"unbindTransport", unbindTransport},
       {"enable", enable},
       {"addDestination", changeDestination<&quib_base::FrameSource::addVideoDestination>},
       {"removeDestination", changeDestination<&quib_base::FrameSource::removeVideoDestination>},
       {"setBitrate", setBitrate},
       {"requestKeyFrame", requestKeyFrame}}));
}

NAN_METHOD(VideoFrameConstructor::New) {
  if (!info.IsConstructCall()) return;
  int32_t id = 0;
  quib_base::VideoFrameConstructor* base = nullptr;
  if (info.Length() >= 2) {
    {
      // A conversion that throws in script reads as 0.
      Nan::TryCatch tryCatch;
      id = static_cast<int32_t>(script_args::toUint32(info[1]));
      if (tryCatch.HasCaught()) tryCatch.Reset();
    }
    v8::Local<v8::Value> third = info[2];
    if (info.Length() == 3 && !third->IsUndefined() && !third->IsNull()) {
      if (!script_args::requireInstance(third, tmpl, "base", "VideoFrameConstructor")) return;
      auto* baseWrapper = script_wrap::unwrapAs<VideoFrameConstructor>(third, script_wrap::Kind::kMediaSink);
      if (baseWrapper && baseWrapper->me) base = baseWrapper->me;  // a closed base lends nothing
    }
  }

  auto* wrapper = new VideoFrameConstructor();
  // Fixed before the core exists, so the decoding thread reads it race-free.
  if (info[0]->IsFunction()) wrapper->Callback_ = new Nan::Callback(info[0].As<v8::Function>());
  wrapper->asyncResource_ = new Nan::AsyncResource("VideoInfo");
  if (base) {
    // The id goes unchanged to a core that shares its base's adapter.
    wrapper->me = new quib_base::VideoFrameConstructor(base, wrapper, static_cast<uint32_t>(id));
  } else {
    wrapper->me = new quib_base::VideoFrameConstructor(wrapper, id < 1 ? 0u : static_cast<uint32_t>(id));
  }
  wrapper->msink = wrapper->me;
  wrapper->src = wrapper->me;
  uv_async_init(uv_default_loop(), &wrapper->async_, &VideoFrameConstructor::Callback);
  wrapper->async_.data = wrapper;
  // Queued texts alone do not keep the process running.
  uv_unref(reinterpret_cast<uv_handle_t*>(&wrapper->async_));

  wrap(wrapper, info);
  wrapper->Ref();  // until the handle has closed after close()
}

VideoFrameConstructor::~VideoFrameConstructor() {
  // Only reached after close() and the handle's close callback.
  delete Callback_;
  delete asyncResource_;
}

void VideoFrameConstructor::onVideoInfo(const std::string& text) {
  if (!Callback_) return;  // not a function: texts are dropped
  boost::mutex::scoped_lock lock(mutex);
  videoInfoMsgs.push(text);
  async_.data = this;
  uv_async_send(&async_);
}

void VideoFrameConstructor::Callback(uv_async_t* handle) {
  Nan::HandleScope scope;
  auto* self = static_cast<VideoFrameConstructor*>(handle->data);
  if (!self || !self->me) return;
  std::queue<std::string> texts;
  {
    boost::mutex::scoped_lock lock(self->mutex);
    texts.swap(self->videoInfoMsgs);
  }
  // The lock is released: the callback may call back into this object, and
  // once it has closed it, the remaining texts are dropped.
  for (; !texts.empty() && self->me; texts.pop()) {
    v8::Local<v8::String> text;
    if (!Nan::New(texts.front()).ToLocal(&text)) continue;
    v8::Local<v8::Value> argv[] = {text};
    self->asyncResource_->runInAsyncScope(Nan::GetCurrentContext()->Global(), self->Callback_->GetFunction(), 1,
                                          argv);
  }
}

void VideoFrameConstructor::onAsyncClosed(uv_handle_t* handle) {
  Nan::HandleScope scope;
  auto* self = static_cast<VideoFrameConstructor*>(handle->data);
  // Outside any callback of this object now: the script resources can go.
  delete self->Callback_;
  self->Callback_ = nullptr;
  delete self->asyncResource_;
  self->asyncResource_ = nullptr;
  self->Unref();
}

NAN_METHOD(VideoFrameConstructor::close) {
  VideoFrameConstructor* wrapper = self(info);
  if (!wrapper) return;
  // The core first: once its receiver is gone no text can arrive, so none
  // is sent on a closing handle.
  deleteCore(wrapper);
  {
    boost::mutex::scoped_lock lock(wrapper->mutex);
    std::queue<std::string>().swap(wrapper->videoInfoMsgs);  // never delivered
  }
  wrapper->async_.data = wrapper;
  uv_close(reinterpret_cast<uv_handle_t*>(&wrapper->async_), &VideoFrameConstructor::onAsyncClosed);
}

NAN_METHOD(VideoFrameConstructor::setBitrate) {
  VideoFrameConstructor* wrapper = self(info);
  if (!wrapper) return;
  Nan::TryCatch tryCatch;  // a conversion that throws reads as 0
  const uint32_t kbps = script_args::toUint32(info[0]);
  if (tryCatch.HasCaught()) tryCatch.Reset();
  wrapper->me->setBitrate(kbps);
}

NAN_METHOD(VideoFrameConstructor::requestKeyFrame) {
  if (VideoFrameConstructor* wrapper = self(info)) wrapper->me->RequestKeyFrame();
}
