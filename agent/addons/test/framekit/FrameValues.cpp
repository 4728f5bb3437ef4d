/*
 * Converts frames and feedback messages between script objects and native structs, and recorded
 * metadata to script objects only. The readers fetch properties by name: a number that is missing
 * or does not convert becomes 0, while a value of the wrong container type or an unsuitable byte
 * member throws a script error and returns false. Frame payloads come in as a pointer into the
 * script's Buffer, RTCP bytes as a copy inside the message. The value builders go the other way
 * and copy recorded bytes into new Buffers.
 */
#include "FrameValues.h"

#include <node_buffer.h>

#include <cstring>
#include <limits>

#include "ScriptArgs.h"

namespace framekit {

namespace {

// A property that is absent or whose read fails gives undefined, so callers need no separate check
// for either.
v8::Local<v8::Value> member(v8::Local<v8::Object> object, const char* name) {
  v8::Local<v8::Value> value;
  if (!Nan::Get(object, Nan::New(name).ToLocalChecked()).ToLocal(&value)) return Nan::Undefined();
  return value;
}

// An absent member is undefined, which converts to NaN and so gives 0.
uint32_t number(v8::Local<v8::Object> object, const char* name) { return script_args::toUint32(member(object, name)); }

void set(v8::Local<v8::Object> object, const char* name, v8::Local<v8::Value> value) {
  Nan::Set(object, Nan::New(name).ToLocalChecked(), value);
}

// Narrower unsigned fields widen into this overload. A bool would land here too and become 0 or 1,
// so a caller wanting a script boolean passes Nan::New(flag).
void set(v8::Local<v8::Object> object, const char* name, uint32_t value) {
  set(object, name, Nan::New<v8::Uint32>(value));
}

// The Buffer gets its own copy, so it stays valid after the record is gone; a failed allocation
// gives undefined.
v8::Local<v8::Value> bufferOf(const std::vector<uint8_t>& bytes) {
  v8::Local<v8::Object> buffer;
  if (!Nan::CopyBuffer(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()))
           .ToLocal(&buffer)) {
    return Nan::Undefined();
  }
  return buffer;
}

// The object member `name`, or an empty object when it is missing.
v8::Local<v8::Object> part(v8::Local<v8::Object> object, const char* name) {
  v8::Local<v8::Value> value = member(object, name);
  return value->IsObject() ? value.As<v8::Object>() : Nan::New<v8::Object>();
}

}  // namespace

// On success `data` points into the Buffer's own memory, so it must not be used after the Buffer
// is gone. On failure a script error is pending and the outputs stay null and 0.
bool readBytes(v8::Local<v8::Value> value, const char* what, const uint8_t** data, uint32_t* length) {
  *data = nullptr;
  *length = 0;
  // Only undefined counts as absent and gives null and 0; a script null goes on to the type check
  // and throws.
  if (value->IsUndefined()) return true;
  if (!node::Buffer::HasInstance(value)) {
    Nan::ThrowTypeError((std::string(what) + " must be a Buffer").c_str());
    return false;
  }
  const size_t size = node::Buffer::Length(value);
  // Checked before the narrowing below, where a size of 4294967296 would turn into 0.
  if (size > std::numeric_limits<uint32_t>::max()) {
    Nan::ThrowRangeError((std::string(what) + " is too long").c_str());
    return false;
  }
  *data = reinterpret_cast<const uint8_t*>(node::Buffer::Data(value));
  *length = static_cast<uint32_t>(size);
  return true;
}

// The frame borrows its payload from the script's Buffer, so it may be used only while that Buffer
// is alive. After a false return it may be partly filled.
bool readFrame(v8::Local<v8::Value> value, quib_base::Frame* frame) {
  if (!value->IsObject()) {
    Nan::ThrowTypeError("frame must be an object");
    return false;
  }
  v8::Local<v8::Object> object = value.As<v8::Object>();
  // Cleared first, so a frame that is neither video nor audio carries zeros as its additional
  // info.
  std::memset(frame, 0, sizeof(*frame));
  frame->format = static_cast<quib_base::FrameFormat>(number(object, "format"));
  frame->timeStamp = number(object, "timeStamp");
  const uint8_t* payload = nullptr;
  if (!readBytes(member(object, "payload"), "frame.payload", &payload, &frame->length)) return false;
  frame->payload = const_cast<uint8_t*>(payload);  // destinations only read it
  if (quib_base::isVideoFrame(*frame)) {
    v8::Local<v8::Object> video = part(object, "video");
    // Only the low 16 bits are kept: a width of 65537 is stored as 1.
    frame->additionalInfo.video.width = static_cast<uint16_t>(number(video, "width"));
    frame->additionalInfo.video.height = static_cast<uint16_t>(number(video, "height"));
    frame->additionalInfo.video.isKeyFrame = script_args::toBool(member(video, "isKeyFrame"));
  } else if (quib_base::isAudioFrame(*frame)) {
    v8::Local<v8::Object> audio = part(object, "audio");
    quib_base::AudioFrameSpecificInfo& info = frame->additionalInfo.audio;
    // Passes through the number conversion, so true is stored as 1. The 8-bit fields keep the low
    // byte: an audioLevel of 300 becomes 44.
    info.isRtpPacket = static_cast<uint8_t>(number(audio, "isRtpPacket"));
    info.nbSamples = number(audio, "nbSamples");
    info.sampleRate = number(audio, "sampleRate");
    info.channels = static_cast<uint8_t>(number(audio, "channels"));
    info.voice = static_cast<uint8_t>(number(audio, "voice"));
    info.audioLevel = static_cast<uint8_t>(number(audio, "audioLevel"));
  }
  return true;
}

bool readFeedback(v8::Local<v8::Value> value, quib_base::FeedbackMsg* msg) {
  if (!value->IsObject()) {
    Nan::ThrowTypeError("feedback must be an object");
    return false;
  }
  v8::Local<v8::Object> object = value.As<v8::Object>();
  *msg = quib_base::FeedbackMsg(static_cast<quib_base::FeedbackType>(number(object, "type")),
                                static_cast<quib_base::FeedbackCmd>(number(object, "cmd")));
  // The payload for any other command, and RTCP bytes past the given length, thus read as zero.
  std::memset(&msg->data, 0, sizeof(msg->data));
  if (msg->cmd == quib_base::SET_BITRATE) {
    msg->data.kbps = static_cast<uint16_t>(number(object, "kbps"));
  } else if (msg->cmd == quib_base::RTCP_PACKET) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!readBytes(member(object, "rtcp"), "feedback.rtcp", &bytes, &length)) return false;
    // Must precede the copy, since the message holds the bytes in a fixed array.
    if (length > sizeof(msg->data.rtcp.buf)) {
      Nan::ThrowRangeError("feedback.rtcp holds at most 128 bytes");
      return false;
    }
    // An absent rtcp member leaves `bytes` null, which memcpy must not be given even for zero
    // bytes.
    if (length) std::memcpy(msg->data.rtcp.buf, bytes, length);
    msg->data.rtcp.len = length;
  }
  return true;
}

// The bytes come from the record's own copy; frame.payload is not read here. The video or audio
// member is present only for a frame of that sort.
v8::Local<v8::Object> frameValue(const RecordedFrame& recorded) {
  const quib_base::Frame& frame = recorded.frame;
  v8::Local<v8::Object> object = Nan::New<v8::Object>();
  set(object, "format", static_cast<uint32_t>(frame.format));
  set(object, "timeStamp", frame.timeStamp);
  set(object, "length", frame.length);
  set(object, "payload", bufferOf(recorded.payload));
  if (quib_base::isVideoFrame(frame)) {
    v8::Local<v8::Object> video = Nan::New<v8::Object>();
    set(video, "width", frame.additionalInfo.video.width);
    set(video, "height", frame.additionalInfo.video.height);
    set(video, "isKeyFrame", Nan::New(frame.additionalInfo.video.isKeyFrame));
    set(object, "video", video);
  } else if (quib_base::isAudioFrame(frame)) {
    const quib_base::AudioFrameSpecificInfo& info = frame.additionalInfo.audio;
    v8::Local<v8::Object> audio = Nan::New<v8::Object>();
    set(audio, "isRtpPacket", info.isRtpPacket);
    set(audio, "nbSamples", info.nbSamples);
    set(audio, "sampleRate", info.sampleRate);
    set(audio, "channels", info.channels);
    set(audio, "voice", info.voice);
    set(audio, "audioLevel", info.audioLevel);
    set(object, "audio", audio);
  }
  return object;
}

// kbps and rtcp appear only with their own command, so a script can tell an absent value from a
// zero one.
v8::Local<v8::Object> feedbackValue(const RecordedFeedback& recorded) {
  v8::Local<v8::Object> object = Nan::New<v8::Object>();
  set(object, "type", static_cast<uint32_t>(recorded.type));
  set(object, "cmd", static_cast<uint32_t>(recorded.cmd));
  if (recorded.cmd == quib_base::SET_BITRATE) set(object, "kbps", recorded.kbps);
  if (recorded.cmd == quib_base::RTCP_PACKET) set(object, "rtcp", bufferOf(recorded.rtcp));
  return object;
}

v8::Local<v8::Object> metaDataValue(const RecordedMetaData& recorded) {
  v8::Local<v8::Object> object = Nan::New<v8::Object>();
  set(object, "type", static_cast<uint32_t>(recorded.type));
  set(object, "payload", bufferOf(recorded.payload));
  return object;
}

}  // namespace framekit
