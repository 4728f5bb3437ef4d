#include "thread/IOWorker.h"

#include "thread/EpollPoll.h"

namespace ferux {

namespace {

// A g_main_loop_quit that comes before g_main_loop_run is lost, so close also
// quits from a source on the loop's own context: it fires once the loop runs.
// The source holds no reference to the loop (that would make a cycle through
// the context when the loop never runs): it is dispatched only inside
// g_main_loop_run, while the loop thread holds its reference.
gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// Joined without mutex_: a source on the loop may take it before it ends.
void join(std::unique_ptr<std::thread> thread) {
  if (thread && thread->joinable()) {
    thread->join();
  }
}

}  // namespace

IOWorker::~IOWorker() {
  close();
  // A start after close made a thread that runs no loop: join it here.
  joinThread();
}

void IOWorker::start() { start(std::make_shared<std::promise<void>>()); }

void IOWorker::start(std::shared_ptr<std::promise<void>> start_promise) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_.exchange(true) || context_ != nullptr || loop_ != nullptr) {
    start_promise->set_value();
    return;
  }
  GMainLoop* loop = nullptr;
  if (!closed_) {
    context_ = g_main_context_new();
    // Every agent's sockets are on this context: a wake-up should not check
    // each of them.
    g_main_context_set_poll_func(context_, &EpollPoller::pollOnThisThread);
    loop_ = g_main_loop_new(context_, FALSE);
    loop = g_main_loop_ref(loop_);  // the thread's own reference
  }
  // The thread holds no reference to the IO worker: the destructor joins it.
  thread_ = std::make_unique<std::thread>([this, loop, start_promise] {
    loop_thread_ = std::this_thread::get_id();
    start_promise->set_value();
    if (loop == nullptr) {
      return;
    }
    GMainContext* context = g_main_loop_get_context(loop);
    g_main_context_push_thread_default(context);
    // Also when close came first: its quit source is then the first thing
    // the loop dispatches, so there is one way to end, never a lost quit.
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop);
  });
}

void IOWorker::close() {
  if (closed_.exchange(true)) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (context_ != nullptr && loop_ != nullptr) {
      g_main_loop_quit(loop_);
      GSource* quit = g_idle_source_new();
      g_source_set_priority(quit, G_PRIORITY_HIGH);
      g_source_set_callback(quit, quitLoop, loop_, nullptr);
      g_source_attach(quit, context_);
      g_source_unref(quit);
      g_main_loop_unref(loop_);
      g_main_context_unref(context_);
      loop_ = nullptr;
      context_ = nullptr;
    }
  }
  joinThread();
}

GMainContext* IOWorker::getMainContext() {
  std::lock_guard<std::mutex> lock(mutex_);
  return context_;
}

GMainLoop* IOWorker::getMainLoop() {
  std::lock_guard<std::mutex> lock(mutex_);
  return loop_;
}

GMainContext* IOWorker::refMainContext() {
  std::lock_guard<std::mutex> lock(mutex_);
  return context_ != nullptr ? g_main_context_ref(context_) : nullptr;
}

void IOWorker::joinThread() {
  std::unique_ptr<std::thread> thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thread.swap(thread_);
  }
  join(std::move(thread));
}

}  // namespace ferux
