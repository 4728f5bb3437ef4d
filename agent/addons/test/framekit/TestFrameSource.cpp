#include "TestFrameSource.h"

#include "FrameValues.h"
#include "KitScript.h"
#include "ScriptWrap.h"

void TestFrameSource::Init(v8::Local<v8::Object> exports) {
  defineClass(exports, "TestFrameSource", New,
              {{"pushFrame", pushFrame},
               {"pushMetaData", pushMetaData},
               {"addDestination", addDestination},
               {"removeDestination", removeDestination},
               {"takeFeedback", takeFeedback},
               {"waitFeedback", waitFeedback},
               {"close", close}});
}

NAN_METHOD(TestFrameSource::New) {
  if (!info.IsConstructCall()) return;
  auto* wrapper = new TestFrameSource();
  wrapper->me = new framekit::PushSource();
  wrapper->src = wrapper->me;
  wrap(wrapper, info);
}

NAN_METHOD(TestFrameSource::pushFrame) {
  TestFrameSource* self = openSelf(info);
  if (!self) return;
  quib_base::Frame frame;
  if (framekit::readFrame(info[0], &frame)) self->me->push(frame);
}

NAN_METHOD(TestFrameSource::pushMetaData) {
  TestFrameSource* self = openSelf(info);
  if (!self) return;
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  if (!framekit::readBytes(info[1], "payload", &payload, &length)) return;
  quib_base::MetaData metaData{static_cast<quib_base::MetaDataType>(script_args::toUint32(info[0])),
                               const_cast<uint8_t*>(payload), length};
  self->me->pushMetaData(metaData);
}

namespace {

// Adds or removes the frame destination of `info[1]` on the list named by
// `info[0]`; throws a script error when either is not what it must be.
void changeLink(const Nan::FunctionCallbackInfo<v8::Value>& info, bool add) {
  auto* self = Nan::ObjectWrap::Unwrap<TestFrameSource>(info.Holder());
  if (!self->me) return;
  framekit::LinkKind kind;
  if (!framekit::readLinkKind(info[0], &kind)) return;
  auto* wrapper = script_wrap::requireAs<FrameDestination>(info[1], script_wrap::Kind::kFrameDestination, "destination",
                                                           "frame destination");
  if (!wrapper) return;
  if (!wrapper->dest) {
    Nan::ThrowError("destination is closed");
    return;
  }
  quib_base::FrameSource* source = self->me;
  quib_base::FrameDestination* dest = wrapper->dest;
  switch (kind) {
    case framekit::LinkKind::kAudio:
      add ? source->addAudioDestination(dest) : source->removeAudioDestination(dest);
      break;
    case framekit::LinkKind::kVideo:
      add ? source->addVideoDestination(dest) : source->removeVideoDestination(dest);
      break;
    case framekit::LinkKind::kData:
      add ? source->addDataDestination(dest) : source->removeDataDestination(dest);
      break;
  }
}

}  // namespace

NAN_METHOD(TestFrameSource::addDestination) { changeLink(info, true); }

NAN_METHOD(TestFrameSource::removeDestination) { changeLink(info, false); }

NAN_METHOD(TestFrameSource::takeFeedback) {
  TestFrameSource* self = openSelf(info);
  if (!self) return;
  info.GetReturnValue().Set(framekit::arrayOf(self->me->feedback().take(), framekit::feedbackValue));
}

NAN_METHOD(TestFrameSource::waitFeedback) {
  TestFrameSource* self = openSelf(info);
  if (!self) return;
  const bool arrived = self->me->feedback().waitFor(script_args::toUint32(info[0]), framekit::waitLimit(info[1]));
  info.GetReturnValue().Set(arrived);
}

NAN_METHOD(TestFrameSource::close) {
  TestFrameSource* self = openSelf(info);
  if (!self) return;
  delete self->me;  // clears the source pointers of its destinations
  self->me = nullptr;
  self->src = nullptr;
}
