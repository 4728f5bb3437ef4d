#include "AudioFrameConstructorWrapper.h"

#include "FrameBinding.h"
#include "ScriptArgs.h"
#include "ScriptWrap.h"

Nan::Persistent<v8::Function> AudioFrameConstructor::constructor;

NAN_MODULE_INIT(AudioFrameConstructor::Init) {
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("AudioFrameConstructor").ToLocalChecked());
  script_wrap::prepareTemplate(tpl);
  Nan::SetPrototypeMethod(tpl, "close", close);
  Nan::SetPrototypeMethod(tpl, "bindTransport", bindTransport);
  Nan::SetPrototypeMethod(tpl, "unbindTransport", unbindTransport);
  Nan::SetPrototypeMethod(tpl, "enable", enable);
  Nan::SetPrototypeMethod(tpl, "addDestination", addDestination);
  Nan::SetPrototypeMethod(tpl, "removeDestination", removeDestination);
  v8::Local<v8::Function> function = Nan::GetFunction(tpl).ToLocalChecked();
  constructor.Reset(function);
  Nan::Set(target, Nan::New("AudioFrameConstructor").ToLocalChecked(), function);
}

NAN_METHOD(AudioFrameConstructor::New) {
  if (!info.IsConstructCall()) return;
  auto* wrapper = new AudioFrameConstructor();
  wrapper->me = new quib_base::AudioFrameConstructor();
  wrapper->msink = wrapper->me;
  wrapper->src = wrapper->me;
  wrapper->Wrap(info.This());
  script_wrap::setKind(info.This(), script_wrap::Kind::kMediaSink);
  info.GetReturnValue().Set(info.This());
}

AudioFrameConstructor* AudioFrameConstructor::self(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  auto* wrapper = script_wrap::unwrapAs<AudioFrameConstructor>(info.Holder(), script_wrap::Kind::kMediaSink);
  return wrapper && wrapper->me ? wrapper : nullptr;
}

NAN_METHOD(AudioFrameConstructor::close) {
  AudioFrameConstructor* wrapper = self(info);
  if (!wrapper) return;
  delete wrapper->me;
  wrapper->me = nullptr;
  wrapper->src = nullptr;
  wrapper->msink = nullptr;
}

NAN_METHOD(AudioFrameConstructor::bindTransport) {
  AudioFrameConstructor* wrapper = self(info);
  if (!wrapper) return;
  MediaFilter* stream = glavin::streamOf(info[0]);
  // A closed stream has null pointers: nothing to bind to.
  if (!stream || !stream->msource) return;
  ferux::MediaSource* source = stream->msource;
  wrapper->me->bindTransport(source, source->getFeedbackSink());
}

NAN_METHOD(AudioFrameConstructor::unbindTransport) {
  if (AudioFrameConstructor* wrapper = self(info)) wrapper->me->unbindTransport();
}

NAN_METHOD(AudioFrameConstructor::enable) {
  if (AudioFrameConstructor* wrapper = self(info)) wrapper->me->enable(script_args::toBool(info[0]));
}

NAN_METHOD(AudioFrameConstructor::addDestination) {
  AudioFrameConstructor* wrapper = self(info);
  if (!wrapper) return;
  if (quib_base::FrameDestination* dest = glavin::destinationOf(info[0])) wrapper->src->addAudioDestination(dest);
}

NAN_METHOD(AudioFrameConstructor::removeDestination) {
  AudioFrameConstructor* wrapper = self(info);
  if (!wrapper) return;
  if (quib_base::FrameDestination* dest = glavin::destinationOf(info[0])) wrapper->src->removeAudioDestination(dest);
}
