// glavin::FrameClass: what the four frame classes of this add-on share in
// their script binding. Each derives from FrameClass<Self, Layout>, Layout
// being the wrapper base other add-ons read (AudioFrameConstructorWrapper
// and MediaSink for the frame constructors, FrameDestination for the
// packetizers), and holds its core as `me` (owned; null after close).
// FrameClass adds no data, so the layout stays the base's followed by the
// class's own members.
//
// It gives the class template with ScriptWrap's two fields, the wrapping of
// a new object tagged with the layout's kind, the lookup of the open
// wrapper of a receiver, and the methods that only pass on to the core. No
// method throws an error of its own; an argument of the wrong kind is
// ignored. Everything runs on the script thread.
#ifndef GLAVIN_FRAMECLASS_H_
#define GLAVIN_FRAMECLASS_H_

#include <nan.h>

#include <initializer_list>
#include <type_traits>

#include "FrameBinding.h"
#include "FrameWrapper.h"
#include "ScriptArgs.h"
#include "ScriptWrap.h"
#include "ferux/MediaDefinitions.h"
#include "quib_base/MediaFramePipeline.h"
#include "quib_base/MediaWrapper.h"

namespace glavin {

template <typename Self, typename Layout>
class FrameClass : public Layout {
 public:
  // A frame constructor takes media from a stream; a packetizer sends to one.
  static constexpr bool kConstructor = std::is_base_of<MediaSink, Layout>::value;
  static_assert(kConstructor || std::is_same<Layout, FrameDestination>::value, "a layout of FrameWrapper.h");
  static constexpr script_wrap::Kind kKind =
      std::is_same<Layout, AudioFrameConstructorWrapper>::value ? script_wrap::Kind::kAudioFrameConstructor
      : kConstructor                                            ? script_wrap::Kind::kMediaSink
                                                                : script_wrap::Kind::kFrameDestination;

 protected:
  FrameClass() { static_assert(sizeof(FrameClass) == sizeof(Layout), "no data between the layout and Self's"); }

  struct Method {
    const char* name;
    Nan::FunctionCallback callback;
  };

  // Makes the class `name` with `methods` on its prototype and exports it
  // on `target`; returns its template.
  static v8::Local<v8::FunctionTemplate> defineClass(v8::Local<v8::Object> target, const char* name,
                                                     Nan::FunctionCallback New,
                                                     std::initializer_list<Method> methods) {
    v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
    tpl->SetClassName(Nan::New(name).ToLocalChecked());
    script_wrap::prepareTemplate(tpl);
    for (const Method& method : methods) Nan::SetPrototypeMethod(tpl, method.name, method.callback);
    v8::Local<v8::Function> function = Nan::GetFunction(tpl).ToLocalChecked();
    constructor.Reset(function);
    Nan::Set(target, Nan::New(name).ToLocalChecked(), function);
    return tpl;
  }

  // Wraps the receiver of a construct call in `wrapper` (its core made),
  // tags it and returns it to the script.
  static void wrap(Self* wrapper, const Nan::FunctionCallbackInfo<v8::Value>& info) {
    wrapper->Wrap(info.This());
    script_wrap::setKind(info.This(), kKind);
    info.GetReturnValue().Set(info.This());
  }

  // The open wrapper of the receiver, or null.
  static Self* self(const Nan::FunctionCallbackInfo<v8::Value>& info) {
    auto* wrapper = script_wrap::unwrapAs<Self>(info.Holder(), kKind);
    return wrapper && wrapper->me ? wrapper : nullptr;
  }

  // Deletes the core and nulls every pointer to it, those that other
  // add-ons read included.
  static void deleteCore(Self* wrapper) {
    delete wrapper->me;
    wrapper->me = nullptr;
    wrapper->boundStream.Reset();
    if constexpr (kConstructor) {
      wrapper->src = nullptr;
      wrapper->msink = nullptr;
    } else {
      wrapper->dest = nullptr;
    }
  }

  static NAN_METHOD(close) {
    if (Self* wrapper = self(info)) deleteCore(wrapper);
  }

  static NAN_METHOD(bindTransport) {
    Self* wrapper = self(info);
    if (!wrapper) return;
    MediaFilter* stream = streamOf(info[0]);
    // A closed stream has null pointers: nothing to bind to.
    if constexpr (kConstructor) {
      if (!stream || !stream->msource) return;
      ferux::MediaSource* source = stream->msource;
      wrapper->me->bindTransport(source, source->getFeedbackSink());
    } else {
      if (!stream || !stream->msink) return;
      wrapper->me->bindTransport(stream->msink);
    }
    // The core now points into the stream's core, which lives as long as
    // the stream's script object: Self's `boundStream` keeps that object
    // until rebind or close, and a constructor's also until unbind (a
    // packetizer still leaves the stream's feedback link when it closes).
    // The destructor leaves it: a core left bound by a collected, unclosed
    // object still sends to the stream.
    wrapper->boundStream.Reset(info[0].As<v8::Object>());
  }

  static NAN_METHOD(unbindTransport) {
    Self* wrapper = self(info);
    if (!wrapper) return;
    wrapper->me->unbindTransport();
    if constexpr (kConstructor) wrapper->boundStream.Reset();
  }

  static NAN_METHOD(enable) {
    if (Self* wrapper = self(info)) wrapper->me->enable(script_args::toBool(info[0]));
  }

  static NAN_METHOD(ssrc) {
    if (Self* wrapper = self(info)) info.GetReturnValue().Set(wrapper->me->getSsrc());
  }

  // addDestination(dest) and removeDestination(dest) of a constructor, with
  // `change` one of the core's add/remove calls for its media kind.
  template <void (quib_base::FrameSource::*change)(quib_base::FrameDestination*)>
  static NAN_METHOD(changeDestination) {
    Self* wrapper = self(info);
    if (!wrapper) return;
    if (quib_base::FrameDestination* dest = destinationOf(info[0])) (wrapper->src->*change)(dest);
  }

 private:
  static inline Nan::Persistent<v8::Function> constructor;
};

}  // namespace glavin

#endif  // GLAVIN_FRAMECLASS_H_
