#include "VideoFramePacketizerWrapper.h"

#include "ScriptArgs.h"

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFF;  // the 32 bits of -1

}  // namespace

NAN_MODULE_INIT(VideoFramePacketizer::Init) {
  defineClass(target, "VideoFramePacketizer", New,
              {{"close", close},
               {"bindTransport", bindTransport},
               {"unbindTransport", unbindTransport},
               {"enable", enable},
               {"ssrc", ssrc}});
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
  wrap(wrapper, info);
}
