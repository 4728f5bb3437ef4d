#include "TestStream.h"

#include "ScriptArgs.h"
#include "ScriptWrap.h"

void TestStream::Init(v8::Local<v8::Object> exports) {
  defineClass(exports, "TestStream", New,
              {{"feed", feed}, {"takePackets", takePackets}, {"videoSinkSsrc", videoSinkSsrc}, {"close", close}});
}

NAN_METHOD(TestStream::New) {
  if (!info.IsConstructCall()) return;
  auto* wrapper = new TestStream();
  wrapper->me = new frames_test::StreamDouble();
  wrapper->msink = wrapper->me;
  wrapper->msource = wrapper->me;
  wrap(wrapper, info);
}

NAN_METHOD(TestStream::feed) {
  TestStream* self = openSelf(info);
  if (!self || !node::Buffer::HasInstance(info[0])) return;
  const auto* data = reinterpret_cast<const uint8_t*>(node::Buffer::Data(info[0]));
  const frames_test::Bytes bytes(data, data + node::Buffer::Length(info[0]));
  const bool audio = info[1]->IsString() && script_args::toString(info[1]) == "audio";
  info.GetReturnValue().Set(audio ? self->me->feedAudio(bytes) : self->me->feed(bytes));
}

NAN_METHOD(TestStream::takePackets) {
  TestStream* self = openSelf(info);
  if (!self) return;
  const std::vector<frames_test::Bytes> packets = self->me->delivered().packets();
  self->me->delivered().clear();
  v8::Local<v8::Array> array = Nan::New<v8::Array>(static_cast<int>(packets.size()));
  for (size_t i = 0; i < packets.size(); ++i) {
    const auto& bytes = packets[i];
    Nan::Set(array, static_cast<uint32_t>(i),
             Nan::CopyBuffer(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()))
                 .ToLocalChecked());
  }
  info.GetReturnValue().Set(array);
}

NAN_METHOD(TestStream::videoSinkSsrc) {
  if (TestStream* self = openSelf(info)) info.GetReturnValue().Set(self->me->getVideoSinkSSRC());
}

NAN_METHOD(TestStream::close) {
  TestStream* self = openSelf(info);
  if (!self) return;
  self->closedCore.reset(self->me);
  self->me = nullptr;
  self->msink = nullptr;
  self->msource = nullptr;
}
