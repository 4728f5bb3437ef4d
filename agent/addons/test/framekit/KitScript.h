// Helpers shared by the kit's two script classes.
#ifndef FRAMEKIT_KITSCRIPT_H_
#define FRAMEKIT_KITSCRIPT_H_

#include <nan.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ScriptArgs.h"

namespace framekit {

enum class LinkKind { kAudio, kVideo, kData };

// "audio", "video" or "data"; false after throwing a TypeError otherwise.
inline bool readLinkKind(v8::Local<v8::Value> value, LinkKind* kind) {
  const std::string text = value->IsString() ? script_args::toString(value) : std::string();
  if (text == "audio") {
    *kind = LinkKind::kAudio;
  } else if (text == "video") {
    *kind = LinkKind::kVideo;
  } else if (text == "data") {
    *kind = LinkKind::kData;
  } else {
    Nan::ThrowTypeError("kind must be \"audio\", \"video\" or \"data\"");
    return false;
  }
  return true;
}

// A script array of `items`, each made by `toValue`.
template <typename Item, typename ToValue>
v8::Local<v8::Array> arrayOf(const std::vector<Item>& items, ToValue toValue) {
  v8::Local<v8::Array> array = Nan::New<v8::Array>(static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) Nan::Set(array, static_cast<uint32_t>(i), toValue(items[i]));
  return array;
}

// A script object of named counts (exact up to 2^53, far above any run's).
inline v8::Local<v8::Object> countsValue(std::initializer_list<std::pair<const char*, uint64_t>> counts) {
  v8::Local<v8::Object> object = Nan::New<v8::Object>();
  for (const auto& count : counts) {
    Nan::Set(object, Nan::New(count.first).ToLocalChecked(), Nan::New(static_cast<double>(count.second)));
  }
  return object;
}

// waitFrames / waitFeedback arguments: (count, milliseconds), capped at a minute.
inline std::chrono::milliseconds waitLimit(v8::Local<v8::Value> value) {
  return std::chrono::milliseconds(std::min<uint32_t>(script_args::toUint32(value), 60000));
}

}  // namespace framekit

#endif  // FRAMEKIT_KITSCRIPT_H_
