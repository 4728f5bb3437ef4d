#include "VideoFrameConstructorWrapper.h"

#include "ScriptArgs.h"

NAN_MODULE_INIT(VideoFrameConstructor::Init) {
  defineClass(target, "VideoFrameConstructor", New,
              {{"close", close},
               {"bindTransport", bindTransport},
               {"unbindTransport", unbindTransport},
               {"enable", enable},
               {"addDestination", changeDestination<&quib_base::FrameSource::addVideoDestination>},
               {"removeDestination", changeDestination<&quib_base::FrameSource::removeVideoDestination>},
               {"setBitrate", setBitrate},
               {"requestKeyFrame", requestKeyFrame}});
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
      VideoFrameConstructor* baseWrapper = unwrapInstance(third, "base");
      if (!baseWrapper) return;
      base = baseWrapper->me;  // a closed base lends nothing
    }
  }

  auto* wrapper = new VideoFrameConstructor();
  // Given before the core exists: every text finds it.
  if (info[0]->IsFunction()) wrapper->texts_.setCallback(info[0].As<v8::Function>());
  if (base) {
    // The id goes unchanged to a core that shares its base's adapter.
    wrapper->me = new quib_base::VideoFrameConstructor(base, wrapper, static_cast<uint32_t>(id));
  } else {
    wrapper->me = new quib_base::VideoFrameConstructor(wrapper, id < 1 ? 0u : static_cast<uint32_t>(id));
  }
  wrapper->msink = wrapper->me;
  wrapper->src = wrapper->me;
  wrap(wrapper, info);
  wrapper->Ref();  // until close()
}

void VideoFrameConstructor::onVideoInfo(const std::string& text) { texts_.push(text); }

NAN_METHOD(VideoFrameConstructor::close) {
  VideoFrameConstructor* wrapper = openSelf(info);
  if (!wrapper) return;
  // The core first: once its receiver is gone no text can arrive.
  deleteCore(wrapper);
  wrapper->texts_.close();  // queued texts are never delivered
  wrapper->Unref();
}

NAN_METHOD(VideoFrameConstructor::setBitrate) {
  VideoFrameConstructor* wrapper = openSelf(info);
  if (!wrapper) return;
  Nan::TryCatch tryCatch;  // a conversion that throws reads as 0
  const uint32_t kbps = script_args::toUint32(info[0]);
  if (tryCatch.HasCaught()) tryCatch.Reset();
  wrapper->me->setBitrate(kbps);
}

NAN_METHOD(VideoFrameConstructor::requestKeyFrame) {
  if (VideoFrameConstructor* wrapper = openSelf(info)) wrapper->me->RequestKeyFrame();
}
