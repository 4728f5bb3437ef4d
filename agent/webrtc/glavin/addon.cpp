// Entry of the glavin add-on, registered under the module name "addon".
// Loading it loads korvel first, whose static initialisation starts the
// process threads that every adapter shares.
#include <nan.h>

#include "AudioFrameConstructorWrapper.h"
#include "AudioFramePacketizerWrapper.h"
#include "VideoFrameConstructorWrapper.h"
#include "VideoFramePacketizerWrapper.h"

// The four frame classes, in this order.
NAN_MODULE_INIT(InitAll) {
  AudioFrameConstructor::Init(target);
  AudioFramePacketizer::Init(target);
  VideoFrameConstructor::Init(target);
  VideoFramePacketizer::Init(target);
}

NODE_MODULE(addon, InitAll)
