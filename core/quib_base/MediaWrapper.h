// Script wrapper bases over the connection core's media interfaces, read
// across add-ons: the frame add-on reads a stream object of the connection
// add-on as a MediaFilter, and the connection add-on reads a frame
// constructor as a MediaSink. Each is the wrapper header of Nan::ObjectWrap
// (virtual table, refs_, handle_), then the pointers below in this order.
// Both add-ons are built from these declarations, so their layouts agree.
// The wrapper destructor never deletes what the pointers name.
//
// Objects with these bases use the two internal fields of the add-ons'
// ScriptWrap.h, tagged kMediaFilter or kMediaSink.
#ifndef QUIB_BASE_MEDIAWRAPPER_H_
#define QUIB_BASE_MEDIAWRAPPER_H_

#include <nan.h>

namespace ferux {
class MediaSink;
class MediaSource;
}  // namespace ferux

// Base of script objects over a core object that is both sink and source (a
// media stream).
class MediaFilter : public Nan::ObjectWrap {
 public:
  ferux::MediaSink* msink = nullptr;      // into the core object; null once closed
  ferux::MediaSource* msource = nullptr;  // into the core object; null once closed
};

// Base of script objects over a core object that is a sink (a frame
// constructor). Not the ferux::MediaSink interface.
class MediaSink : public Nan::ObjectWrap {
 public:
  ferux::MediaSink* msink = nullptr;  // into the core object; null once closed
};

static_assert(sizeof(MediaFilter) == sizeof(Nan::ObjectWrap) + 2 * sizeof(void*), "msink, msource after the header");
static_assert(sizeof(MediaSink) == sizeof(Nan::ObjectWrap) + sizeof(void*), "msink right after the header");

#endif  // QUIB_BASE_MEDIAWRAPPER_H_
