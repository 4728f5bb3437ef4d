// Wrapping and safe unwrapping of script objects whose wrapper is read by
// another add-on.
//
// Every script object of these add-ons has two internal fields: field 0
// holds the wrapper (as Nan::ObjectWrap puts it there) and field 1 a kind
// tag, a constant stored as an aligned pointer (kNone for an object no other
// add-on reads). A template's HasInstance does not
// recognise objects made by another add-on, so a reader checks instead that
// the value is an object, that it has the two fields, that the tag names the
// layout it expects, and only then reads field 0. An object without the tag
// (any other add-on's, whatever its fields) is never read. A layout may
// begin with another one (an audio frame constructor's begins with
// MediaSink): a reader of that other layout takes it too.
#ifndef ADDONS_COMMON_SCRIPTWRAP_H_
#define ADDONS_COMMON_SCRIPTWRAP_H_

#include <nan.h>

#include <cstdint>
#include <string>

namespace script_wrap {

constexpr int kWrapperField = 0;
constexpr int kKindField = 1;
constexpr int kFieldCount = 2;

// The wrapper layouts that cross add-ons. The values are even (V8 keeps
// aligned pointers in the fields) and share a prefix unlikely in a pointer.
constexpr uintptr_t kKindPrefix = 0x5175696200000000u;
enum class Kind : uintptr_t {
  kNone = 0,                                    // read by no other add-on: no reader takes it
  kMediaFilter = kKindPrefix | 0x10,            // MediaWrapper.h: header, msink, msource
  kMediaSink = kKindPrefix | 0x20,              // MediaWrapper.h: header, msink
  kAudioFrameConstructor = kKindPrefix | 0x22,  // FrameWrapper.h: header, msink, me, src
  kFrameSource = kKindPrefix | 0x30,            // FrameWrapper.h: header, src
  kFrameDestination = kKindPrefix | 0x40,       // FrameWrapper.h: header, dest
};

// Whether an object tagged `tag` can be read with the layout of `kind`: it
// has that layout, or one that begins with it.
constexpr bool hasLayout(uintptr_t tag, Kind kind) {
  if (kind == Kind::kNone) return false;  // an untagged object has no layout to read
  return tag == static_cast<uintptr_t>(kind) ||
         (kind == Kind::kMediaSink && tag == static_cast<uintptr_t>(Kind::kAudioFrameConstructor));
}

// Gives the instances of `tpl` the two fields. Call in Init.
inline void prepareTemplate(v8::Local<v8::FunctionTemplate> tpl) {
  tpl->InstanceTemplate()->SetInternalFieldCount(kFieldCount);
}

// Tags a wrapped object (after Wrap) with the layout of its wrapper.
inline void setKind(v8::Local<v8::Object> object, Kind kind) {
  object->SetAlignedPointerInInternalField(kKindField, reinterpret_cast<void*>(static_cast<uintptr_t>(kind)));
}

// The wrapper of `value` read as `Wrapper` (a class whose first base is
// Nan::ObjectWrap, laid out as `kind` says), or null when `value` is not an
// object of that layout or its wrapper is gone. Reads only
// aligned-pointer fields, so any script value is safe to pass.
template <typename Wrapper>
Wrapper* unwrapAs(v8::Local<v8::Value> value, Kind kind) {
  if (value.IsEmpty() || !value->IsObject()) return nullptr;
  v8::Local<v8::Object> object = value.As<v8::Object>();
  if (object->InternalFieldCount() < kFieldCount) return nullptr;
  const auto tag = reinterpret_cast<uintptr_t>(object->GetAlignedPointerFromInternalField(kKindField));
  if (!hasLayout(tag, kind)) return nullptr;  // another layout, ours or not
  void* wrapper = object->GetAlignedPointerFromInternalField(kWrapperField);
  return wrapper ? static_cast<Wrapper*>(static_cast<Nan::ObjectWrap*>(wrapper)) : nullptr;
}

// As unwrapAs; when nothing is found, throws a TypeError "<what> must be a
// <layout>" and returns null.
template <typename Wrapper>
Wrapper* requireAs(v8::Local<v8::Value> value, Kind kind, const char* what, const char* layout) {
  Wrapper* wrapper = unwrapAs<Wrapper>(value, kind);
  if (!wrapper) {
    std::string message = std::string(what) + " must be a " + layout;
    Nan::ThrowTypeError(message.c_str());
  }
  return wrapper;
}

}  // namespace script_wrap

#endif  // ADDONS_COMMON_SCRIPTWRAP_H_
