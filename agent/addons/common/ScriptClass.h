// script_class::ScriptClass<Self, Wrapper, kKind>: the binding set-up that
// the script classes of every add-on share. A class `Self` derives from it;
// `Wrapper` is its wrapper base, Nan::ObjectWrap or a layout that other
// add-ons read (MediaWrapper.h, FrameWrapper.h), and `kKind` the tag of that
// layout (ScriptWrap.h; kNone for objects no other add-on reads). ScriptClass
// adds no data, so the object is laid out as Wrapper followed by Self's own
// members.
//
// It gives the class template with ScriptWrap's two internal fields and the
// prototype methods, the wrapping of a new object tagged with its kind, the
// receiver's wrapper in a method, and the check that an argument is an
// instance of the class. Everything runs on the script thread.
#ifndef ADDONS_COMMON_SCRIPTCLASS_H_
#define ADDONS_COMMON_SCRIPTCLASS_H_

#include <nan.h>

#include <initializer_list>

#include "ScriptArgs.h"
#include "ScriptWrap.h"

namespace script_class {

template <typename Self, typename Wrapper = Nan::ObjectWrap, script_wrap::Kind kKind = script_wrap::Kind::kNone>
class ScriptClass : public Wrapper {
 public:
  // The wrapper of `value` when it is an instance of this class; otherwise
  // null, after throwing a TypeError "<what> must be a <class name>".
  static Self* unwrapInstance(v8::Local<v8::Value> value, const char* what) {
    if (!script_args::requireInstance(value, template_, what, name_)) return nullptr;
    return Nan::ObjectWrap::Unwrap<Self>(value.As<v8::Object>());
  }

 protected:
  ScriptClass() { static_assert(sizeof(ScriptClass) == sizeof(Wrapper), "no data between the layout and Self's"); }

  struct Method {
    const char* name;
    Nan::FunctionCallback callback;
  };

  // Makes the class `name` with `methods` on its prototype and exports it on
  // `target`. Call once, in the add-on's Init.
  static void defineClass(v8::Local<v8::Object> target, const char* name, Nan::FunctionCallback New,
                          std::initializer_list<Method> methods) {
    v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
    tpl->SetClassName(Nan::New(name).ToLocalChecked());
    script_wrap::prepareTemplate(tpl);
    for (const Method& method : methods) Nan::SetPrototypeMethod(tpl, method.name, method.callback);
    template_.Reset(tpl);
    name_ = name;
    Nan::Set(target, Nan::New(name).ToLocalChecked(), Nan::GetFunction(tpl).ToLocalChecked());
  }

  // Wraps the receiver of a construct call in `wrapper`, tags it with kKind
  // and returns it to the script.
  static void wrap(Self* wrapper, const Nan::FunctionCallbackInfo<v8::Value>& info) {
    wrapper->Wrap(info.This());
    script_wrap::setKind(info.This(), kKind);
    info.GetReturnValue().Set(info.This());
  }

  // The receiver's wrapper. The prototype methods carry the class signature,
  // so the engine calls them on instances of the class only.
  static Self* unwrapSelf(const Nan::FunctionCallbackInfo<v8::Value>& info) {
    return Nan::ObjectWrap::Unwrap<Self>(info.Holder());
  }

  // The receiver's wrapper while open (its core `me` set), else null.
  static Self* openSelf(const Nan::FunctionCallbackInfo<v8::Value>& info) {
    Self* wrapper = unwrapSelf(info);
    return wrapper->me ? wrapper : nullptr;
  }

 private:
  static inline Nan::Persistent<v8::FunctionTemplate> template_;
  static inline const char* name_ = "";
};

}  // namespace script_class

#endif  // ADDONS_COMMON_SCRIPTCLASS_H_
