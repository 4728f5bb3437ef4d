#include "TestFrameCounter.h"

#include "KitScript.h"
#include "ScriptWrap.h"

void TestFrameCounter::Init(v8::Local<v8::Object> exports) {
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("TestFrameCounter").ToLocalChecked());
  script_wrap::prepareTemplate(tpl);
  Nan::SetPrototypeMethod(tpl, "counts", counts);
  Nan::SetPrototypeMethod(tpl, "close", close);
  Nan::Set(exports, Nan::New("TestFrameCounter").ToLocalChecked(), Nan::GetFunction(tpl).ToLocalChecked());
}

NAN_METHOD(TestFrameCounter::New) {
  if (!info.IsConstructCall()) return;
  auto* wrapper = new TestFrameCounter();
  wrapper->me = new framekit::CountingDestination();
  wrapper->dest = wrapper->me;
  wrapper->Wrap(info.This());
  script_wrap::setKind(info.This(), script_wrap::Kind::kFrameDestination);
  info.GetReturnValue().Set(info.This());
}

NAN_METHOD(TestFrameCounter::counts) {
  auto* self = Nan::ObjectWrap::Unwrap<TestFrameCounter>(info.Holder());
  if (!self->me) return;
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
  auto* self = Nan::ObjectWrap::Unwrap<TestFrameCounter>(info.Holder());
  if (!self->me) return;
  delete self->me;
  self->me = nullptr;
  self->dest = nullptr;
}
