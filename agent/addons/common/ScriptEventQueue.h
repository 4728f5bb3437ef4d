// script_events::ScriptEventQueue: carries plain event records from native
// threads to the script thread and hands each to the script callback, for
// the script classes of every add-on (each keeps its own event record).
//
// Threads: push runs on any thread: it appends under the queue's lock and,
// once a callback takes the events, wakes the script thread through a
// uv_async_t. Everything else runs on the script thread. A wake-up takes
// the whole batch out under the lock and calls the callback with the lock
// released, so a callback may call any method of the owner, close()
// included; once the queue is closed the rest of the batch is dropped.
//
// Lifetime: the uv_async_t lives on the heap and its close callback frees
// it, so the owner may go before the loop has finished closing it. After
// close() (called by the destructor too) nothing is queued or delivered.
// While callbacks run, the owner's script object is held, so a collection
// they cause cannot destroy the owner, and this queue in it, under them.
//
// What waits: the queue type `Queue` decides. The default (Fifo) drops
// events until a callback is given and then keeps every event in order;
// another type may hold events before the callback, as the connection
// add-on's bounded queue of connection events does. A Queue has
//   bool push(Event)          true when an older event was dropped for it
//   void startDelivering()    a callback takes the events from now on
//   bool isDelivering() const
//   Batch takeAll()           every queued event in order, the queue emptied
//   void clear()
// and is guarded by this queue's lock.
#ifndef ADDONS_COMMON_SCRIPTEVENTQUEUE_H_
#define ADDONS_COMMON_SCRIPTEVENTQUEUE_H_

#include <nan.h>
#include <uv.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace script_events {

// Events in order once a callback takes them; none kept before.
template <typename Event>
class Fifo {
 public:
  bool push(Event event) {
    if (delivering_) events_.push_back(std::move(event));
    return false;
  }
  void startDelivering() { delivering_ = true; }
  bool isDelivering() const { return delivering_; }
  std::deque<Event> takeAll() {
    std::deque<Event> taken;
    taken.swap(events_);
    return taken;
  }
  void clear() { events_.clear(); }

 private:
  std::deque<Event> events_;
  bool delivering_ = false;
};

// A text as a script string; false for one too long for the engine.
inline bool toScript(const std::string& text, v8::Local<v8::Value>* value) {
  v8::Local<v8::String> string;
  if (!Nan::New(text).ToLocal(&string)) return false;
  *value = string;
  return true;
}

template <typename Event, int kArgCount, typename Queue = Fifo<Event>>
class ScriptEventQueue {
 public:
  // Builds the callback arguments of an event; false skips the event.
  using ToArgs = bool (*)(const Event& event, v8::Local<v8::Value> (&argv)[kArgCount]);

  // Script thread. `owner` is the wrapper holding this queue; the
  // deliveries run in an async resource named `resource_name`; with
  // `keeps_loop_alive` false the open handle alone does not keep the
  // process running.
  ScriptEventQueue(Nan::ObjectWrap& owner, const char* resource_name, ToArgs to_args, bool keeps_loop_alive)
      : owner_(owner), resource_name_(resource_name), to_args_(to_args), handle_(new uv_async_t) {
    uv_async_init(uv_default_loop(), handle_, &ScriptEventQueue::onWake);
    handle_->data = this;
    if (!keeps_loop_alive) uv_unref(reinterpret_cast<uv_handle_t*>(handle_));
  }
  ~ScriptEventQueue() { close(); }
  ScriptEventQueue(const ScriptEventQueue&) = delete;
  ScriptEventQueue& operator=(const ScriptEventQueue&) = delete;

  // Script thread: the events go to `callback` from now on, replacing an
  // earlier one; held events are delivered on a later turn. Nothing after
  // close().
  void setCallback(v8::Local<v8::Function> callback) {
    if (!handle_) return;
    // Shared, so that a callback that replaces itself is not freed while it runs.
    callback_ = std::make_shared<Nan::Callback>(callback);
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.startDelivering();
    uv_async_send(handle_);
  }

  // Any thread: queues `event` as the Queue type decides and, once a
  // callback takes the events, wakes the script thread (setCallback wakes it
  // for what was held before). True when an older event was dropped for it;
  // after close() nothing is queued and false returned.
  bool push(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle_) return false;
    const bool dropped = queue_.push(std::move(event));
    if (queue_.isDelivering()) uv_async_send(handle_);
    return dropped;
  }

  // Script thread; idempotent. Queued events are dropped, the callback let
  // go and the handle closed.
  void close() {
    callback_.reset();
    uv_async_t* closing = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(closing, handle_);
      queue_.clear();
    }
    if (!closing) return;
    closing->data = nullptr;
    uv_close(reinterpret_cast<uv_handle_t*>(closing),
             [](uv_handle_t* closed) { delete reinterpret_cast<uv_async_t*>(closed); });
  }

 private:
  using Batch = decltype(std::declval<Queue&>().takeAll());

  // Script thread, after uv_async_send.
  static void onWake(uv_async_t* handle) {
    auto* self = static_cast<ScriptEventQueue*>(handle->data);
    if (!self) return;  // closed
    Nan::HandleScope scope;
    const v8::Local<v8::Object> keep = self->owner_.handle();
    Batch batch;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      if (!self->queue_.isDelivering()) return;  // held until a callback is given
      batch = self->queue_.takeAll();
    }
    // Made here, not held by the owner: its destructor must not run inside
    // a garbage collection, where the owner may be destroyed.
    Nan::AsyncResource resource(self->resource_name_);
    for (const Event& event : batch) {
      std::shared_ptr<Nan::Callback> callback = self->callback_;
      if (!callback) break;  // closed by a callback
      v8::Local<v8::Value> argv[kArgCount];
      if (!self->to_args_(event, argv)) continue;
      callback->Call(kArgCount, argv, &resource);
    }
    (void)keep;
  }

  // not owned: the wrapper that holds this queue
  Nan::ObjectWrap& owner_;
  // fixed
  const char* const resource_name_;
  const ToArgs to_args_;
  // script thread
  std::shared_ptr<Nan::Callback> callback_;
  // guarded by mutex_
  std::mutex mutex_;
  Queue queue_;
  uv_async_t* handle_;  // owned until uv_close; null once closed
};

// Events that are one text each, the callback's one argument.
template <typename Queue = Fifo<std::string>>
class ScriptTextQueue : public ScriptEventQueue<std::string, 1, Queue> {
 public:
  ScriptTextQueue(Nan::ObjectWrap& owner, const char* resource_name, bool keeps_loop_alive)
      : ScriptEventQueue<std::string, 1, Queue>(owner, resource_name, &textArgs, keeps_loop_alive) {}

 private:
  static bool textArgs(const std::string& text, v8::Local<v8::Value> (&argv)[1]) { return toScript(text, &argv[0]); }
};

}  // namespace script_events

#endif  // ADDONS_COMMON_SCRIPTEVENTQUEUE_H_
