// Conversions of script arguments into native values and argument checks,
// shared by the script classes of every add-on. None of them throws into C++
// or aborts: a value that does not convert (an empty result, a conversion
// that throws in script) gives the documented default.
#ifndef ADDONS_COMMON_SCRIPTARGS_H_
#define ADDONS_COMMON_SCRIPTARGS_H_

#include <nan.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace script_args {

// The value's string conversion as UTF-8 text ("" when it has none).
inline std::string toString(v8::Local<v8::Value> value) {
  Nan::Utf8String text(value);
  return *text ? std::string(*text, static_cast<size_t>(text.length())) : std::string();
}

// The value's number conversion truncated toward zero and reduced modulo
// 2^32 (so -1 becomes 4294967295); a value that converts to no number, or to
// an infinite one, gives 0. Callers narrow further by keeping the low bits.
inline uint32_t toUint32(v8::Local<v8::Value> value) {
  double number = Nan::To<double>(value).FromMaybe(0.0);
  if (!std::isfinite(number)) {
    return 0;
  }
  double reduced = std::fmod(std::trunc(number), 4294967296.0);
  if (reduced < 0) {
    reduced += 4294967296.0;
  }
  return static_cast<uint32_t>(reduced);
}

inline bool toBool(v8::Local<v8::Value> value) { return value->BooleanValue(v8::Isolate::GetCurrent()); }

// Throws the script error of a call with too few arguments and returns false.
inline bool requireArgs(const Nan::FunctionCallbackInfo<v8::Value>& info, int count) {
  if (info.Length() < count) {
    Nan::ThrowError("Wrong number of arguments");
    return false;
  }
  return true;
}

// True when `value` is an instance of the class made from `tmpl`; otherwise
// throws a TypeError "<what> must be a <klass>" and returns false. Checked
// before any internal field is read, so a foreign object never aborts.
// Only for classes of the calling add-on: a template of one add-on does not
// recognise another add-on's objects (see ScriptWrap.h for those).
inline bool requireInstance(v8::Local<v8::Value> value, const Nan::Persistent<v8::FunctionTemplate>& tmpl,
                            const char* what, const char* klass) {
  if (value->IsObject() && Nan::New(tmpl)->HasInstance(value)) {
    return true;
  }
  std::string message = std::string(what) + " must be a " + klass;
  Nan::ThrowTypeError(message.c_str());
  return false;
}

}  // namespace script_args

#endif  // ADDONS_COMMON_SCRIPTARGS_H_
