// Frame kit records to and from script values.
//
//   frame:    { format, timeStamp, payload: Buffer,
//               video: { width, height, isKeyFrame }            (video formats)
//               audio: { isRtpPacket, nbSamples, sampleRate,
//                        channels, voice, audioLevel } }        (audio formats)
//   feedback: { type, cmd, kbps (SET_BITRATE), rtcp: Buffer (RTCP_PACKET) }
//   metadata: { type, payload: Buffer }
// Numbers keep their field's low bits; missing members read 0 (or empty).
#ifndef FRAMEKIT_FRAMEVALUES_H_
#define FRAMEKIT_FRAMEVALUES_H_

#include <nan.h>

#include "quib_base/testkit/FrameKit.h"

namespace framekit {

// Bytes of a Buffer (or any typed-array view); empty for undefined. False
// after throwing a TypeError naming `what` for anything else.
bool readBytes(v8::Local<v8::Value> value, const char* what, const uint8_t** data, uint32_t* length);

// Fills `frame` from a frame object; its payload points into the object's
// Buffer, valid while that value lives. False after throwing a TypeError.
bool readFrame(v8::Local<v8::Value> value, quib_base::Frame* frame);
// Fills `msg` from a feedback object. False after throwing a script error.
bool readFeedback(v8::Local<v8::Value> value, quib_base::FeedbackMsg* msg);

v8::Local<v8::Object> frameValue(const RecordedFrame& recorded);
v8::Local<v8::Object> feedbackValue(const RecordedFeedback& recorded);
v8::Local<v8::Object> metaDataValue(const RecordedMetaData& recorded);

}  // namespace framekit

#endif  // FRAMEKIT_FRAMEVALUES_H_
