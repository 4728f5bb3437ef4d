#include "TestFrameDestination.h"

#include "FrameValues.h"
#include "KitScript.h"
#include "ScriptWrap.h"

Nan::Persistent<v8::Function> TestFrameDestination::constructor;

void TestFrameDestination::Init(v8::Local<v8::Object> exports) {
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("TestFrameDestination").ToLocalChecked());
  script_wrap::prepareTemplate(tpl);
  Nan::SetPrototypeMethod(tpl, "takeFrames", takeFrames);
  Nan::SetPrototypeMethod(tpl, "waitFrames", waitFrames);
  Nan::SetPrototypeMethod(tpl, "takeMetaData", takeMetaData);
  Nan::SetPrototypeMethod(tpl, "sendFeedback", sendFeedback);
  Nan::SetPrototypeMethod(tpl, "hasSource", hasSource);
  Nan::SetPrototypeMethod(tpl, "close", close);
  v8::Local<v8::Function> function = Nan::GetFunction(tpl).ToLocalChecked();
  constructor.Reset(function);
  Nan::Set(exports, Nan::New("TestFrameDestination").ToLocalChecked(), function);
}

NAN_METHOD(TestFrameDestination::New) {
  if (!info.IsConstructCall()) return;
  auto* wrapper = new TestFrameDestination();
  wrapper->me = new framekit::RecordingDestination();
  wrapper->dest = wrapper->me;
  wrapper->Wrap(info.This());
  script_wrap::setKind(info.This(), script_wrap::Kind::kFrameDestination);
  info.GetReturnValue().Set(info.This());
}

NAN_METHOD(TestFrameDestination::takeFrames) {
  auto* self = Nan::ObjectWrap::Unwrap<TestFrameDestination>(info.Holder());
  if (!self->me) return;
  info.GetReturnValue().Set(framekit::arrayOf(self->me->frames().take(), framekit::frameValue));
}

NAN_METHOD(TestFrameDestination::waitFrames) {
  auto* self = Nan::ObjectWrap::Unwrap<TestFrameDestination>(info.Holder());
  if (!self->me) return;
  const bool arrived = self->me->frames().waitFor(script_args::toUint32(info[0]), framekit::waitLimit(info[1]));
  info.GetReturnValue().Set(arrived);
}

NAN_METHOD(TestFrameDestination::takeMetaData) {
  auto* self = Nan::ObjectWrap::Unwrap<TestFrameDestination>(info.Holder());
  if (!self->me) return;
  info.GetReturnValue().Set(framekit::arrayOf(self->me->metaData().take(), framekit::metaDataValue));
}

NAN_METHOD(TestFrameDestination::sendFeedback) {
  auto* self = Nan::ObjectWrap::Unwrap<TestFrameDestination>(info.Holder());
  if (!self->me) return;
  quib_base::FeedbackMsg msg(quib_base::VIDEO_FEEDBACK, quib_base::REQUEST_KEY_FRAME);
  if (framekit::readFeedback(info[0], &msg)) self->me->sendFeedback(msg);
}

NAN_METHOD(TestFrameDestination::hasSource) {
  auto* self = Nan::ObjectWrap::Unwrap<TestFrameDestination>(info.Holder());
  if (!self->me) return;
  framekit::LinkKind kind;
  if (!framekit::readLinkKind(info[0], &kind)) return;
  bool has = false;
  switch (kind) {
    case framekit::LinkKind::kAudio: has = self->me->hasAudioSource(); break;
    case framekit::LinkKind::kVideo: has = self->me->hasVideoSource(); break;
    case framekit::LinkKind::kData: has = self->me->hasDataSource(); break;
  }
  info.GetReturnValue().Set(has);
}

NAN_METHOD(TestFrameDestination::close) {
  auto* self = Nan::ObjectWrap::Unwrap<TestFrameDestination>(info.Holder());
  if (!self->me) return;
  delete self->me;
  self->me = nullptr;
  self->dest = nullptr;
}
