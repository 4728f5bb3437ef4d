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
  defineClass(exports, "TestPacketCounter", New, {{"counts", counts}, {"close", close}});
}

NAN_METHOD(TestPacketCounter::New) {
  if (!info.IsConstructCall()) return;
  auto* wrapper = new TestPacketCounter();
  wrapper->me = new framekit::PacketCounter();
  wrapper->msink = wrapper->me;
  wrap(wrapper, info);
}

NAN_METHOD(TestPacketCounter::counts) {
  TestPacketCounter* self = openSelf(info);
  if (!self) return;
  v8::Local<v8::Object> result = Nan::New<v8::Object>();
  Nan::Set(result, Nan::New("audio").ToLocalChecked(), mediumValue(self->me->audio()));
  Nan::Set(result, Nan::New("video").ToLocalChecked(), mediumValue(self->me->video()));
  info.GetReturnValue().Set(result);
}

NAN_METHOD(TestPacketCounter::close) {
  TestPacketCounter* self = openSelf(info);
  if (!self) return;
  delete self->me;
  self->me = nullptr;
  self->msink = nullptr;
}
