// raiseStreamEvent(stream, type, message): a stream event as a connection
// add-on MediaStream hears it from its core stream, raised on a thread of
// its own as the core's worker raises it, for the tests of the script
// stream's event delivery (the system raises none by itself). True when
// `stream` is such a MediaStream, false for any other value.
#ifndef FRAMEKIT_STREAMEVENTS_H_
#define FRAMEKIT_STREAMEVENTS_H_

#include <nan.h>

NAN_METHOD(raiseStreamEvent);

#endif  // FRAMEKIT_STREAMEVENTS_H_
