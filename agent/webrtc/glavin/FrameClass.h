// glavin::FrameClass: what the four frame classes of this add-on share in
// their script binding. Each derives from FrameClass<Self, Layout>, Layout
// being the wrapper base other add-ons read (AudioFrameConstructorWrapper
// and MediaSink for the frame constructors, FrameDestination for the
// packetizers), and holds its core as `me` (owned; null after close).
// FrameClass adds no data, so the layout stays the base's followed by the
// class's own members.
//
// On the set-up of every script class (ScriptClass.h: the class template,
// the wrapping of a new object tagged with the layout's kind, the open
// wrapper of a receiver) it adds the methods that only pass on to the core.
// No method throws an error of its own; an argument of the wrong kind is
// ignored. Everything runs on the script thread.
#ifndef GLAVIN_FRAMECLASS_H_
#define GLAVIN_FRAMECLASS_H_

#include <nan.h>

#include <type_traits>

#include "FrameBinding.h"
#include "FrameWrapper.h"
#include "ScriptArgs.h"
#include "ScriptClass.h"
#include "ScriptWrap.h"
#include "ferux/MediaDefinitions.h"
#include "quib_base/MediaFramePipeline.h"
#include "quib_base/MediaWrapper.h"

namespace glavin {

// The kind tag of a frame class with the wrapper base `Layout`.
template <typename Layout>
constexpr script_wrap::Kind frameKind() {
  static_assert(std::is_base_of<MediaSink, Layout>::value || std::is_same<Layout, FrameDestination>::value,
                "a layout of FrameWrapper.h");
  if (std::is_same<Layout, AudioFrameConstructorWrapper>::value) return script_wrap::Kind::kAudioFrameConstructor;
  if (std::is_base_of<MediaSink, Layout>::value) return script_wrap::Kind::kMediaSink;
  return script_wrap::Kind::kFrameDestination;
}

template <typename Self, typename Layout>
class FrameClass : public script_class::ScriptClass<Self, Layout, frameKind<Layout>()> {
  using Base = script_class::ScriptClass<Self, Layout, frameKind<Layout>()>;

 public:
  // A frame constructor takes media from a stream; a packetizer sends to one.
  static constexpr bool kConstructor = std::is_base_of<MediaSink, Layout>::value;

 protected:
  FrameClass() { static_assert(sizeof(FrameClass) == sizeof(Layout), "no data between the layout and Self's"); }

  using Base::defineClass;
  using Base::openSelf;
  using Base::wrap;

  // Deletes the core and nulls every pointer to it, those that other
  // add-ons read included. The core lets go of its stream as it goes, so
  // the stream is held until then.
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
    if (Self* wrapper = openSelf(info)) deleteCore(wrapper);
  }

  static NAN_METHOD(bindTransport) {
    Self* wrapper = openSelf(info);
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
    // until rebind or close, unbind included, since the core lets go of the
    // stream only then (a constructor leaves the stream's sinks, a
    // packetizer its feedback link). The destructor leaves it: a core left
    // bound by a collected, unclosed object still sends to the stream.
    wrapper->boundStream.Reset(info[0].As<v8::Object>());
  }

  static NAN_METHOD(unbindTransport) {
    if (Self* wrapper = openSelf(info)) wrapper->me->unbindTransport();
  }

  static NAN_METHOD(enable) {
    if (Self* wrapper = openSelf(info)) wrapper->me->enable(script_args::toBool(info[0]));
  }

  static NAN_METHOD(ssrc) {
    if (Self* wrapper = openSelf(info)) info.GetReturnValue().Set(wrapper->me->getSsrc());
  }

  // addDestination(dest) and removeDestination(dest) of a constructor, with
  // `change` one of the core's add/remove calls for its media kind.
  template <void (quib_base::FrameSource::*change)(quib_base::FrameDestination*)>
  static NAN_METHOD(changeDestination) {
    Self* wrapper = openSelf(info);
    if (!wrapper) return;
    if (quib_base::FrameDestination* dest = destinationOf(info[0])) (wrapper->src->*change)(dest);
  }
};

}  // namespace glavin

#endif  // GLAVIN_FRAMECLASS_H_
