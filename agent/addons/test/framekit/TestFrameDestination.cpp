#include "TestFrameDestination.h"

#include "FrameValues.h"
#include "KitScript.h"
#include "ScriptWrap.h"

void TestFrameDestination::Init(v8::Local<v8::Object> exports) {
  defineClass(exports, "TestFrameDestination", New,
              {{"takeFrames", takeFrames},
               {"waitFrames", waitFrames},
               {"takeMetaData", takeMetaData},
               {"sendFeedback", sendFeedback},
               {"hasSource", hasSource},
               {"close", close}});
}

NAN_METHOD(TestFrameDestination::New) {
  if (!info.IsConstructCall()) return;
  auto* wrapper = new TestFrameDestination();
  wrapper->me = new framekit::RecordingDestination();
  wrapper->dest = wrapper->me;
  wrap(wrapper, info);
}

NAN_METHOD(TestFrameDestination::takeFrames) {
  TestFrameDestination* self = openSelf(info);
  if (!self) return;
  info.GetReturnValue().Set(framekit::arrayOf(self->me->frames().take(), framekit::frameValue));
}

NAN_METHOD(TestFrameDestination::waitFrames) {
  TestFrameDestination* self = openSelf(info);
  if (!self) return;
  const bool arrived = self->me->frames().waitFor(script_args::toUint32(info[0]), framekit::waitLimit(info[1]));
  info.GetReturnValue().Set(arrived);
}

NAN_METHOD(TestFrameDestination::takeMetaData) {
  TestFrameDestination* self = openSelf(info);
  if (!self) return;
  info.GetReturnValue().Set(framekit::arrayOf(self->me->metaData().take(), framekit::metaDataValue));
}

NAN_METHOD(TestFrameDestination::sendFeedback) {
  TestFrameDestination* self = openSelf(info);
  if (!self) return;
  quib_base::FeedbackMsg msg(quib_base::VIDEO_FEEDBACK, quib_base::REQUEST_KEY_FRAME);
  if (framekit::readFeedback(info[0], &msg)) self->me->sendFeedback(msg);
}

NAN_METHOD(TestFrameDestination::hasSource) {
  TestFrameDestination* self = openSelf(info);
  if (!self) return;
  framekit::LinkKind kind;
  if (!framekit::readLinkKind(info[0], &kind)) return;
  bool has = false;
  switch (kind) {
    case framekit::LinkKind::kAudio:
      has = self->me->hasAudioSource();
      break;
    case framekit::LinkKind::kVideo:
      has = self->me->hasVideoSource();
      break;
    case framekit::LinkKind::kData:
      has = self->me->hasDataSource();
      break;
  }
  info.GetReturnValue().Set(has);
}

NAN_METHOD(TestFrameDestination::close) {
  TestFrameDestination* self = openSelf(info);
  if (!self) return;
  delete self->me;
  self->me = nullptr;
  self->dest = nullptr;
}
