#include "TestPacketCounter.h"

#include "KitScript.h"
#include "ScriptWrap.h"

namespace {

v8::Local<v8::Object> mediumValue(const framekit::PacketCounter::Counts& c) {
  return framekit::countsValue(
      {{"packets", c.packets}, {"bytes", c.bytes}, {"numbered", c.numbered}, {"otherSsrc", c.otherSsrc}});
}

}  // namespace

void TestPacketCounter::Init(v8::Local<v8::Object> exports) {
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("TestPacketCounter").ToLocalChecked());
  script_wrap::prepareTemplate(tpl);
  Nan::SetPrototypeMethod(tpl, "counts", counts);
  Nan::SetPrototypeMethod(tpl, "close", close);
  Nan::Set(exports, Nan::New("TestPacketCounter").ToLocalChecked(), Nan::GetFunction(tpl).ToLocalChecked());
}

NAN_METHOD(TestPacketCounter::New) {
  if (!info.IsConstructCall()) return;
  auto* wrapper = new TestPacketCounter();
  wrapper->me = new framekit::PacketCounter();
  wrapper->msink = wrapper->me;
  wrapper->Wrap(info.This());
  script_wrap::setKind(info.This(), script_wrap::Kind::kMediaSink);
  info.GetReturnValue().Set(info.This());
}

NAN_METHOD(TestPacketCounter::counts) {
  auto* self = Nan::ObjectWrap::Unwrap<TestPacketCounter>(info.Holder());
  if (!self->me) return;
  v8::Local<v8::Object> result = Nan::New<v8::Object>();
  Nan::Set(result, Nan::New("audio").ToLocalChecked(), mediumValue(self->me->audio()));
  Nan::Set(result, Nan::New("video").ToLocalChecked(), mediumValue(self->me->video()));
  info.GetReturnValue().Set(result);
}

NAN_METHOD(TestPacketCounter::close) {
  auto* self = Nan::ObjectWrap::Unwrap<TestPacketCounter>(info.Holder());
  if (!self->me) return;
  delete self->me;
  self->me = nullptr;
  self->msink = nullptr;
}
