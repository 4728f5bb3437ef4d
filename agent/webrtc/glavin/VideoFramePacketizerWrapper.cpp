#include "VideoFramePacketizerWrapper.h"

#include "FrameBinding.h"
#include "ScriptArgs.h"
#include "ScriptWrap.h"

Nan::Persistent<v8::Function> VideoFramePacketizer::constructor;

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFF;  // the 32 bits of -1

}  // namespace

NAN_MODULE_INIT(VideoFramePacketizer::Init) {
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("VideoFramePacketizer").ToLocalChecked());
  script_wrap::prepareTemplate(tpl);
  Nan::SetPrototypeMethod(tpl, "close", close);
  Nan::SetPrototypeMethod(tpl, "bindTransport", bindTransport);
  Nan::SetPrototypeMethod(tpl, "unbindTransport", unbindTransport);
  Nan::SetPrototypeMethod(tpl, "enable", enable);
  Nan::SetPrototypeMethod(tpl, "ssrc", ssrc);
  v8::Local<v8::Function> function = Nan::GetFunction(tpl).ToLocalChecked();
  constructor.Reset(function);
  Nan::Set(target, Nan::New("VideoFramePacketizer").ToLocalChecked(), function);
}

NAN_METHOD(VideoFramePacketizer::New) {
  if (!info.IsConstructCall()) return;
  quib_base::VideoFramePacketizer::Config config;
  uint32_t transportccExt = kUnset;
  bool selfRequest = false;
  config.midExtId = kUnset;
  {
    // A conversion that throws in script reads as "" and 0.
    Nan::TryCatch tryCatch;
    config.enableRed = script_args::toBool(info[0]);
    config.enableUlpfec = script_args::toBool(info[1]);
    if (info.Length() == 3) transportccExt = script_args::toUint32(info[2]);
    if (info.Length() > 4) {
      config.mid = script_args::toString(info[3]);
      config.midExtId = script_args::toUint32(info[4]);
      if (info.Length() == 6) selfRequest = script_args::toBool(info[5]);
    }
    if (tryCatch.HasCaught()) tryCatch.Reset();
  }
  config.transportccExt = transportccExt;
  config.enableTransportcc = static_cast<int32_t>(transportccExt) > 0;
  config.selfRequestKeyframe = config.enableTransportcc ? false : selfRequest;

  auto* wrapper = new VideoFramePacketizer();
  wrapper->me = new quib_base::VideoFramePacketizer(config);
  wrapper->dest = wrapper->me;
  wrapper->Wrap(info.This());
  script_wrap::setKind(info.This(), script_wrap::Kind::kFrameDestination);
  info.GetReturnValue().Set(info.This());
}

VideoFramePacketizer* VideoFramePacketizer::self(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  auto* wrapper = script_wrap::unwrapAs<VideoFramePacketizer>(info.Holder(), script_wrap::Kind::kFrameDestination);
  return wrapper && wrapper->me ? wrapper : nullptr;
}

NAN_METHOD(VideoFramePacketizer::close) {
  VideoFramePacketizer* wrapper = self(info);
  if (!wrapper) return;
  delete wrapper->me;
  wrapper->me = nullptr;
  wrapper->dest = nullptr;
}

NAN_METHOD(VideoFramePacketizer::bindTransport) {
  VideoFramePacketizer* wrapper = self(info);
  if (!wrapper) return;
  MediaFilter* stream = glavin::streamOf(info[0]);
  // A closed stream has null pointers: nothing to bind to.
  if (stream && stream->msink) wrapper->me->bindTransport(stream->msink);
}

NAN_METHOD(VideoFramePacketizer::unbindTransport) {
  if (VideoFramePacketizer* wrapper = self(info)) wrapper->me->unbindTransport();
}

NAN_METHOD(VideoFramePacketizer::enable) {
  if (VideoFramePacketizer* wrapper = self(info)) wrapper->me->enable(script_args::toBool(info[0]));
}

NAN_METHOD(VideoFramePacketizer::ssrc) {
  if (VideoFramePacketizer* wrapper = self(info)) info.GetReturnValue().Set(wrapper->me->getSsrc());
}
