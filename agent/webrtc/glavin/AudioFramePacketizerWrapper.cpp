#include "AudioFramePacketizerWrapper.h"

#include "FrameBinding.h"
#include "ScriptArgs.h"
#include "ScriptWrap.h"

Nan::Persistent<v8::Function> AudioFramePacketizer::constructor;

namespace {

constexpr uint32_t kNoMidExtId = 0xFFFFFFFF;  // the 32 bits of -1

}  // namespace

NAN_MODULE_INIT(AudioFramePacketizer::Init) {
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("AudioFramePacketizer").ToLocalChecked());
  script_wrap::prepareTemplate(tpl);
  Nan::SetPrototypeMethod(tpl, "close", close);
  Nan::SetPrototypeMethod(tpl, "bindTransport", bindTransport);
  Nan::SetPrototypeMethod(tpl, "unbindTransport", unbindTransport);
  Nan::SetPrototypeMethod(tpl, "enable", enable);
  Nan::SetPrototypeMethod(tpl, "ssrc", ssrc);
  Nan::SetPrototypeMethod(tpl, "setOwner", setOwner);
  v8::Local<v8::Function> function = Nan::GetFunction(tpl).ToLocalChecked();
  constructor.Reset(function);
  Nan::Set(target, Nan::New("AudioFramePacketizer").ToLocalChecked(), function);
}

NAN_METHOD(AudioFramePacketizer::New) {
  if (!info.IsConstructCall()) return;
  quib_base::AudioFramePacketizer::Config config;
  config.midExtId = kNoMidExtId;
  if (info.Length() == 2) {
    // A conversion that throws in script reads as "" and 0.
    Nan::TryCatch tryCatch;
    config.mid = script_args::toString(info[0]);
    config.midExtId = script_args::toUint32(info[1]);
    if (tryCatch.HasCaught()) tryCatch.Reset();
  }
  auto* wrapper = new AudioFramePacketizer();
  wrapper->me = new quib_base::AudioFramePacketizer(config);
  wrapper->dest = wrapper->me;
  wrapper->Wrap(info.This());
  script_wrap::setKind(info.This(), script_wrap::Kind::kFrameDestination);
  info.GetReturnValue().Set(info.This());
}

AudioFramePacketizer* AudioFramePacketizer::self(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  auto* wrapper = script_wrap::unwrapAs<AudioFramePacketizer>(info.Holder(), script_wrap::Kind::kFrameDestination);
  return wrapper && wrapper->me ? wrapper : nullptr;
}

NAN_METHOD(AudioFramePacketizer::close) {
  AudioFramePacketizer* wrapper = self(info);
  if (!wrapper) return;
  delete wrapper->me;
  wrapper->me = nullptr;
  wrapper->dest = nullptr;
}

NAN_METHOD(AudioFramePacketizer::bindTransport) {
  AudioFramePacketizer* wrapper = self(info);
  if (!wrapper) return;
  MediaFilter* stream = glavin::streamOf(info[0]);
  // A closed stream has null pointers: nothing to bind to.
  if (stream && stream->msink) wrapper->me->bindTransport(stream->msink);
}

NAN_METHOD(AudioFramePacketizer::unbindTransport) {
  if (AudioFramePacketizer* wrapper = self(info)) wrapper->me->unbindTransport();
}

NAN_METHOD(AudioFramePacketizer::enable) {
  if (AudioFramePacketizer* wrapper = self(info)) wrapper->me->enable(script_args::toBool(info[0]));
}

NAN_METHOD(AudioFramePacketizer::ssrc) {
  if (AudioFramePacketizer* wrapper = self(info)) info.GetReturnValue().Set(wrapper->me->getSsrc());
}

NAN_METHOD(AudioFramePacketizer::setOwner) {
  AudioFramePacketizer* wrapper = self(info);
  if (!wrapper) return;
  // A conversion that throws leaves the owner as it was; the error reaches the script.
  v8::Local<v8::String> text;
  if (!Nan::To<v8::String>(info[0]).ToLocal(&text)) return;
  wrapper->me->setOwner(script_args::toString(text));
}
