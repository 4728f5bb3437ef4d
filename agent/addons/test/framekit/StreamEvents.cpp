#include "StreamEvents.h"

#include <string>
#include <thread>

#include "MediaStream.h"  // the core's, for its event listener interface
#include "ScriptWrap.h"
#include "quib_base/MediaWrapper.h"

NAN_METHOD(raiseStreamEvent) {
  // The script MediaStream is a MediaFilter wrapper that is also the core
  // stream's event listener; a test stream of this kit has the same layout
  // but is no listener, so the cast tells them apart.
  auto* filter = script_wrap::unwrapAs<MediaFilter>(info[0], script_wrap::Kind::kMediaFilter);
  auto* listener =
      filter ? dynamic_cast<ferux::MediaStreamEventListener*>(static_cast<Nan::ObjectWrap*>(filter)) : nullptr;
  if (listener == nullptr) {
    info.GetReturnValue().Set(false);
    return;
  }
  const std::string type = *Nan::Utf8String(info[1]);
  const std::string message = *Nan::Utf8String(info[2]);
  std::thread([listener, &type, &message] { listener->notifyMediaStreamEvent(type, message); }).join();
  info.GetReturnValue().Set(true);
}
