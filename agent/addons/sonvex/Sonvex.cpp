#include "Sonvex.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "FrameWrapper.h"
#include "ScriptArgs.h"
#include "ScriptWrap.h"

Nan::Persistent<v8::Function> Sonvex::constructor;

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
  v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
  tpl->SetClassName(Nan::New("Sonvex").ToLocalChecked());
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  Nan::SetPrototypeMethod(tpl, "close", close);
  Nan::SetPrototypeMethod(tpl, "addOutput", addOutput);
  Nan::SetPrototypeMethod(tpl, "addInput", addInput);
  Nan::SetPrototypeMethod(tpl, "removeInput", removeInput);
  v8::Local<v8::Function> function = Nan::GetFunction(tpl).ToLocalChecked();
  constructor.Reset(function);
  Nan::Set(target, Nan::New("Sonvex").ToLocalChecked(), function);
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
  wrapper->asyncResource_ = new Nan::AsyncResource("RankChange");
  if (info[0]->IsFunction()) wrapper->callback_ = new Nan::Callback(info[0].As<v8::Function>());
  uv_async_init(uv_default_loop(), &wrapper->async_, &Sonvex::Callback);
  wrapper->async_.data = wrapper;

  wrapper->Wrap(info.This());
  wrapper->Ref();  // until the handle has closed after close()
  info.GetReturnValue().Set(info.This());
}

void Sonvex::release() {
  // The core first: its thread is joined, so no rank change can touch the
  // handle once it is closing.
  delete me;
  me = nullptr;
  uv_close(reinterpret_cast<uv_handle_t*>(&async_), &Sonvex::onAsyncClosed);
  delete callback_;
  callback_ = nullptr;
  delete asyncResource_;  // reports the destruction of the async context
  asyncResource_ = nullptr;
}

void Sonvex::onAsyncClosed(uv_handle_t* handle) {
  Nan::HandleScope scope;
  static_cast<Sonvex*>(handle->data)->Unref();
}

// The prototype methods carry the class signature, so `this` is always an
// instance made by New (anything else is refused by the engine).
NAN_METHOD(Sonvex::close) {
  auto* self = Nan::ObjectWrap::Unwrap<Sonvex>(info.Holder());
  if (self->me) self->release();
}

NAN_METHOD(Sonvex::addOutput) {
  auto* self = Nan::ObjectWrap::Unwrap<Sonvex>(info.Holder());
  if (!self->me) return;
  auto* wrapper = script_wrap::requireAs<FrameDestination>(info[0], script_wrap::Kind::kFrameDestination,
                                                           "destination", "frame destination");
  if (!wrapper || !wrapper->dest) return;  // a closed destination: nothing
  self->me->addOutput(wrapper->dest);
}

NAN_METHOD(Sonvex::addInput) {
  auto* self = Nan::ObjectWrap::Unwrap<Sonvex>(info.Holder());
  if (!self->me) return;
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
  auto* self = Nan::ObjectWrap::Unwrap<Sonvex>(info.Holder());
  if (!self->me) return;
  std::string streamId;
  if (!readId(info[0], &streamId)) return;
  info.GetReturnValue().Set(self->me->removeInput(streamId));
}

void Sonvex::onRankChange(quib_base::Sonvex::RankList updates) {
  std::string text = rankChangeText(updates);
  boost::mutex::scoped_lock lock(mutex);
  jsonChanges.push(std::move(text));
  uv_async_send(&async_);
}

void Sonvex::Callback(uv_async_t* handle) {
  Nan::HandleScope scope;
  auto* self = static_cast<Sonvex*>(handle->data);
  if (!self || !self->me) return;
  std::queue<std::string> texts;
  {
    boost::mutex::scoped_lock lock(self->mutex);
    texts.swap(self->jsonChanges);
  }
  // The lock is released: the callback may call back into this object, and
  // once it has closed it, the remaining texts are dropped.
  for (; !texts.empty() && self->me; texts.pop()) {
    if (!self->callback_) continue;  // not a function: texts are dropped
    v8::Local<v8::String> text;
    if (!Nan::New(texts.front()).ToLocal(&text)) continue;
    v8::Local<v8::Value> argv[] = {text};
    self->asyncResource_->runInAsyncScope(Nan::GetCurrentContext()->Global(), self->callback_->GetFunction(), 1,
                                          argv);
  }
}
