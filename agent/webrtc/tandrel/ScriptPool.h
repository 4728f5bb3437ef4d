// The script classes ThreadPool and IOThreadPool: each owns one core pool
// (`me`) from construction until the script engine collects it. Both have
// the same shape, so one template serves the two. Script thread only.
//
//   new Pool(count)  makes the core pool (a ThreadPool's scheduler starts now)
//   start()          starts the pool's threads; returns when all run
//   close()          ends them; a second close returns at once
#ifndef TANDREL_SCRIPTPOOL_H_
#define TANDREL_SCRIPTPOOL_H_

#include <nan.h>

#include <memory>

#include "ScriptArgs.h"

template <typename CorePool>
class ScriptPool : public Nan::ObjectWrap {
 public:
  // A pool needs at least one thread; a negative count would arrive as a
  // huge unsigned number, so counts above this are refused too.
  static constexpr uint32_t kMaxThreads = 1024;

  static void Init(v8::Local<v8::Object> exports, const char* name) {
    name_ = name;
    v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
    tpl->SetClassName(Nan::New(name).ToLocalChecked());
    tpl->InstanceTemplate()->SetInternalFieldCount(1);
    Nan::SetPrototypeMethod(tpl, "close", close);
    Nan::SetPrototypeMethod(tpl, "start", start);
    tmpl_.Reset(tpl);
    v8::Local<v8::Function> function = Nan::GetFunction(tpl).ToLocalChecked();
    constructor.Reset(function);
    Nan::Set(exports, Nan::New(name).ToLocalChecked(), function);
  }

  // The wrapped pool of `value`, or null after throwing a TypeError that
  // names `what` when `value` is no instance of this class.
  static ScriptPool* unwrap(v8::Local<v8::Value> value, const char* what) {
    if (!script_args::requireInstance(value, tmpl_, what, name_)) {
      return nullptr;
    }
    return Nan::ObjectWrap::Unwrap<ScriptPool>(value.As<v8::Object>());
  }

  std::unique_ptr<CorePool> me;

  static Nan::Persistent<v8::Function> constructor;

 private:
  explicit ScriptPool(uint32_t count) : me(std::make_unique<CorePool>(count)) {}
  // Destroying the core pool closes it: on the script thread, during
  // collection, this waits for the pool's threads to end.
  ~ScriptPool() override = default;

  static NAN_METHOD(New) {
    if (!info.IsConstructCall()) {
      return;
    }
    if (!script_args::requireArgs(info, 1)) {
      return;
    }
    uint32_t count = script_args::toUint32(info[0]);
    if (count == 0 || count > kMaxThreads) {
      Nan::ThrowRangeError("The thread count must be between 1 and 1024");
      return;
    }
    auto* pool = new ScriptPool(count);
    pool->Wrap(info.This());
    info.GetReturnValue().Set(info.This());
  }

  static NAN_METHOD(start) {
    Nan::ObjectWrap::Unwrap<ScriptPool>(info.Holder())->me->start();
  }

  static NAN_METHOD(close) {
    Nan::ObjectWrap::Unwrap<ScriptPool>(info.Holder())->me->close();
  }

  static inline const char* name_ = "";
  static inline Nan::Persistent<v8::FunctionTemplate> tmpl_;
};

template <typename CorePool>
Nan::Persistent<v8::Function> ScriptPool<CorePool>::constructor;

#endif  // TANDREL_SCRIPTPOOL_H_
