#include "AudioFrameConstructorWrapper.h"

NAN_MODULE_INIT(AudioFrameConstructor::Init) {
  defineClass(target, "AudioFrameConstructor", New,
              {{"close", close},
               {"bindTransport", bindTransport},
               {"unbindTransport", unbindTransport},
               {"enable", enable},
               {"addDestination", changeDestination<&quib_base::FrameSource::addAudioDestination>},
               {"removeDestination", changeDestination<&quib_base::FrameSource::removeAudioDestination>}});
}

NAN_METHOD(AudioFrameConstructor::New) {
  if (!info.IsConstructCall()) return;
  auto* wrapper = new AudioFrameConstructor();
  wrapper->me = new quib_base::AudioFrameConstructor();
  wrapper->msink = wrapper->me;
  wrapper->src = wrapper->me;
  wrap(wrapper, info);
}
