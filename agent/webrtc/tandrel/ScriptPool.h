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
#include "ScriptClass.h"

template <typename CorePool>
class ScriptPool : public script_class::ScriptClass<ScriptPool<CorePool>> {
 public:
  // A pool needs at least one thread; a negative count would arrive as a
  // huge unsigned number, so counts above this are refused too.
  static constexpr uint32_t kMaxThreads = 1024;

  static void Init(v8::Local<v8::Object> exports, const char* name) {
    Base::defineClass(exports, name, New, {{"close", close}, {"start", start}});
  }

  std::unique_ptr<CorePool> me;

 private:
  using Base = script_class::ScriptClass<ScriptPool<CorePool>>;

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
    Base::wrap(new ScriptPool(count), info);
  }

  static NAN_METHOD(start) { Base::unwrapSelf(info)->me->start(); }

  static NAN_METHOD(close) { Base::unwrapSelf(info)->me->close(); }
};

#endif  // TANDREL_SCRIPTPOOL_H_
