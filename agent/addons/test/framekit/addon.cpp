// Entry of the test frame kit add-on (built for tests only), registered under
// the module name "addon".
#include <nan.h>

#include "FrameWrapper.h"
#include "ScriptWrap.h"
#include "StreamEvents.h"
#include "TestFrameCounter.h"
#include "TestFrameDestination.h"
#include "TestFrameSource.h"
#include "TestPacketCounter.h"
#include "TestStream.h"

namespace {

// readsAsFrameSource(value): whether the shared unwrapping finds a frame
// source wrapper in `value`, for the tests of that helper.
NAN_METHOD(readsAsFrameSource) {
  const bool found = script_wrap::unwrapAs<FrameSource>(info[0], script_wrap::Kind::kFrameSource);
  info.GetReturnValue().Set(found);
}

}  // namespace

NAN_MODULE_INIT(InitAll) {
  TestFrameSource::Init(target);
  TestFrameDestination::Init(target);
  TestStream::Init(target);
  TestFrameCounter::Init(target);
  TestPacketCounter::Init(target);
  Nan::SetMethod(target, "readsAsFrameSource", readsAsFrameSource);
  Nan::SetMethod(target, "raiseStreamEvent", raiseStreamEvent);
}

NODE_MODULE(addon, InitAll)
