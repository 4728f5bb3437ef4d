#include "TestFrameCounter.h"

#include "KitScript.h"
#include "ScriptWrap.h"

void TestFrameCounter::Init(v8::Local<v8::Object> exports) {
  defineClass(exports, "TestFrameCounter", New, {{"counts", counts}, {"close", close}});
}

NAN_METHOD(TestFrameCounter::New) {
  if (!info.IsConstructCall()) return;
  auto* wrapper = new TestFrameCounter();
  wrapper->me = new framekit::CountingDestination();
  wrapper->dest = wrapper->me;
  wrap(wrapper, info);
}

NAN_METHOD(TestFrameCounter::counts) {
  TestFrameCounter* self = openSelf(info);
  if (!self) return;
  const framekit::CountingDestination::Counts audio = self->me->audio();
  const framekit::CountingDestination::Counts video = self->me->video();
  v8::Local<v8::Object> result = Nan::New<v8::Object>();
  Nan::Set(result, Nan::New("audio").ToLocalChecked(),
           framekit::countsValue({{"frames", audio.frames}, {"bytes", audio.bytes}}));
  Nan::Set(result, Nan::New("video").ToLocalChecked(),
           framekit::countsValue({{"frames", video.frames}, {"bytes", video.bytes}, {"keyFrames", video.keyFrames}}));
  info.GetReturnValue().Set(result);
}

NAN_METHOD(TestFrameCounter::close) {
  TestFrameCounter* self = openSelf(info);
  if (!self) return;
  delete self->me;
  self->me = nullptr;
  self->dest = nullptr;
}
