// Runs a function on the thread of a GLib main loop and waits for it.
#ifndef FERUX_TEST_THREAD_LOOPCALL_H_
#define FERUX_TEST_THREAD_LOOPCALL_H_

#include <glib.h>

#include <functional>
#include <future>
#include <mutex>

namespace ferux_test {

// An idle source is always dispatched by the loop that runs `context`, never
// on the calling thread. GLib hands the source over through its own futex
// locks, which ThreadSanitizer does not see, so the call also passes through
// a std::mutex to make the hand-over visible. The mutex is static: constant
// initialised, so it exists before any thread touches it.
inline std::mutex loop_call_handover;

inline void runOnLoop(GMainContext* context, std::function<void()> f) {
  struct Call {
    std::function<void()> f;
    std::promise<void> done;
  };
  Call* call = nullptr;
  {
    std::lock_guard<std::mutex> lock(loop_call_handover);
    call = new Call{std::move(f), {}};
  }
  std::future<void> done = call->done.get_future();
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        Call* c = nullptr;
        {
          std::lock_guard<std::mutex> lock(loop_call_handover);
          c = static_cast<Call*>(data);
        }
        c->f();
        c->done.set_value();
        delete c;
        return G_SOURCE_REMOVE;
      },
      call, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
  done.wait();
}

}  // namespace ferux_test

#endif  // FERUX_TEST_THREAD_LOOPCALL_H_
