#include "Sonvex.h"

#include <cstdio>
#include <exception>

#include "FrameWrapper.h"
#include "ScriptArgs.h"
#include "ScriptWrap.h"

namespace {

constexpr bool kDefaultDetectMute = true;
constexpr uint32_t kDefaultMinChangeInterval = 200;  // ms

// Appends `id` as a JSON string. Plain ids are written byte for byte; a
// quotation mark, reverse solidus or control character is escaped.
void appendJsonString(std::string* out, const std::string& id) {
  out->push_back('"');
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out->append(escaped);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

// [["s1","o1"],["",""]]: one pair per output in index order, no white space.
std::string rankChangeText(const quib_base::Sonvex::RankList& updates) {
  std::string text = "[";
  for (size_t i = 0; i < updates.size(); ++i) {
    if (i) text.push_back(',');
    text.push_back('[');
    appendJsonString(&text, updates[i].first);
    text.push_back(',');
    appendJsonString(&text, updates[i].second);
    text.push_back(']');
  }
  text.push_back(']');
  return text;
}

// The value's string conversion as UTF-8, up to the first zero byte. False
// when the conversion throws; the script exception is then pending.
bool readId(v8::Local<v8::Value> value, std::string* id) {
  v8::Local<v8::String> string;
  if (!Nan::To<v8::String>(value).ToLocal(&string)) return false;
  Nan::Utf8String text(string);
  *id = *text ? std::string(*text) : std::string();
  return true;
}

}  // namespace

NAN_MODULE_INIT(Sonvex::Init) {
  defineClass(target, "Sonvex", New,
              {{"close", close}, {"addOutput", addOutput}, {"addInput", addInput}, {"removeInput", removeInput}});
}

NAN_METHOD(Sonvex::New) {
  if (info.Length() < 1) {
    Nan::ThrowError("Wrong number of arguments");
    return;
  }
  if (!info.IsConstructCall()) return;

  bool detectMute = kDefaultDetectMute;
  uint32_t minChangeInterval = kDefaultMinChangeInterval;
  if (info.Length() >= 3) {
    // A conversion that throws in script reads as false and 0.
    Nan::TryCatch tryCatch;
    detectMute = script_args::toBool(info[1]);
    minChangeInterval = script_args::toUint32(info[2]);
    if (tryCatch.HasCaught()) tryCatch.Reset();
  }

  auto* wrapper = new Sonvex();
  try {
    wrapper->me = new quib_base::Sonvex(wrapper, detectMute, minChangeInterval);
  } catch (const std::exception& error) {  // the thread could not start
    delete wrapper;
    Nan::ThrowError(error.what());
    return;
  }
  if (info[0]->IsFunction()) wrapper->changes_.setCallback(info[0].As<v8::Function>());
  wrap(wrapper, info);
  wrapper->Ref();  // until close()
}

NAN_METHOD(Sonvex::close) {
  Sonvex* self = openSelf(info);
  if (!self) return;
  // The core first: its thread is joined, so no rank change comes after.
  delete self->me;
  self->me = nullptr;
  self->changes_.close();  // queued texts are never delivered
  self->Unref();
}

NAN_METHOD(Sonvex::addOutput) {
  Sonvex* self = openSelf(info);
  if (!self) return;
  auto* wrapper = script_wrap::requireAs<FrameDestination>(info[0], script_wrap::Kind::kFrameDestination, "destination",
                                                           "frame destination");
  if (!wrapper || !wrapper->dest) return;  // a closed destination: nothing
  self->me->addOutput(wrapper->dest);
}

NAN_METHOD(Sonvex::addInput) {
  Sonvex* self = openSelf(info);
  if (!self) return;
  // Only an object tagged as a frame source or an audio frame constructor is read.
  quib_base::FrameSource* source;
  if (auto* wrapper = script_wrap::unwrapAs<FrameSource>(info[0], script_wrap::Kind::kFrameSource)) {
    source = wrapper->src;
  } else if (auto* constructor = script_wrap::unwrapAs<AudioFrameConstructorWrapper>(
                 info[0], script_wrap::Kind::kAudioFrameConstructor)) {
    source = constructor->src;
  } else {
    Nan::ThrowTypeError("source must be a frame source");
    return;
  }
  std::string streamId;
  std::string ownerId;
  if (!readId(info[1], &streamId) || !readId(info[2], &ownerId)) return;
  if (!source) return;  // a closed source: nothing
  self->me->addInput(source, streamId, ownerId);
}

NAN_METHOD(Sonvex::removeInput) {
  Sonvex* self = openSelf(info);
  if (!self) return;
  std::string streamId;
  if (!readId(info[0], &streamId)) return;
  info.GetReturnValue().Set(self->me->removeInput(streamId));
}

void Sonvex::onRankChange(quib_base::Sonvex::RankList updates) { changes_.push(rankChangeText(updates)); }
