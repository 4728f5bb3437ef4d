// Reading the script objects that the frame classes are given: a connection
// add-on MediaStream (MediaFilter layout) and a frame destination. Each
// returns null for anything else, a closed object included, so a caller
// simply does nothing.
#ifndef GLAVIN_FRAMEBINDING_H_
#define GLAVIN_FRAMEBINDING_H_

#include <nan.h>

#include "FrameWrapper.h"
#include "ScriptWrap.h"
#include "quib_base/MediaWrapper.h"

namespace glavin {

inline MediaFilter* streamOf(v8::Local<v8::Value> value) {
  return script_wrap::unwrapAs<MediaFilter>(value, script_wrap::Kind::kMediaFilter);
}

inline quib_base::FrameDestination* destinationOf(v8::Local<v8::Value> value) {
  auto* wrapper = script_wrap::unwrapAs<FrameDestination>(value, script_wrap::Kind::kFrameDestination);
  return wrapper ? wrapper->dest : nullptr;
}

}  // namespace glavin

#endif  // GLAVIN_FRAMEBINDING_H_
