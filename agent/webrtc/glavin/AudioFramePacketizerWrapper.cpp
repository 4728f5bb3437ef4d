#include "AudioFramePacketizerWrapper.h"

#include "ScriptArgs.h"

namespace {

constexpr uint32_t kNoMidExtId = 0xFFFFFFFF;  // the 32 bits of -1

}  // namespace

NAN_MODULE_INIT(AudioFramePacketizer::Init) {
  defineClass(target, "AudioFramePacketizer", New,
              {{"close", close},
               {"bindTransport", bindTransport},
               {"unbindTransport", unbindTransport},
               {"enable", enable},
               {"ssrc", ssrc},
               {"setOwner", setOwner}});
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
  wrap(wrapper, info);
}

NAN_METHOD(AudioFramePacketizer::setOwner) {
  AudioFramePacketizer* wrapper = openSelf(info);
  if (!wrapper) return;
  // A conversion that throws leaves the owner as it was; the error reaches the script.
  v8::Local<v8::String> text;
  if (!Nan::To<v8::String>(info[0]).ToLocal(&text)) return;
  wrapper->me->setOwner(script_args::toString(text));
}
