// Job timers: periodic callbacks without a thread of their own. One
// process-wide timing thread runs every timer as a wall-clock deadline timer;
// a shared timer per frequency fans one tick out to many listeners.
//
// Threads: every onTimeout (of a timer, a shared timer and each listener)
// runs on the one timing thread, so a listener that blocks delays every timer
// of the process.
#ifndef COMMON_JOBTIMER_H_
#define COMMON_JOBTIMER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include <boost/asio/deadline_timer.hpp>
#include <boost/thread/mutex.hpp>

// The periodic work of a timer's user. Never deleted through this interface.
class JobTimerListener {
 public:
  virtual void onTimeout() = 0;

 protected:
  ~JobTimerListener() = default;
};

// One periodic timer, armed at construction: the first expiry comes one
// interval later, and each expiry re-arms one interval after its handler ran
// (periods drift by the handler latency) before calling the listener.
// start() and stop() are called by the owner, from one thread at a time.
class JobTimer {
 public:
  static constexpr uint32_t kMinFrequency = 1;
  static constexpr uint32_t kMaxFrequency = 1000;
  // A frequency outside kMinFrequency..kMaxFrequency is brought to the
  // nearest bound: 0 would divide by zero, more than 1000 a 0 ms period.
  static uint32_t clampFrequency(uint32_t frequency);

  // Ticks `frequency` times a second (interval 1000 / frequency ms, integer
  // division). `listener` (not owned, may be null) must outlive the timer or
  // its stop(). Starts the timing thread on first use; its failure throws.
  JobTimer(uint32_t frequency, JobTimerListener* listener);
  // stop(), then the deadline timer goes.
  ~JobTimer();

  JobTimer(const JobTimer&) = delete;
  JobTimer& operator=(const JobTimer&) = delete;

  // Sets the running mark; arms nothing (a stopped timer stays stopped).
  void start();
  // Cancels the pending wait and stops the timer for good. Waits for a
  // listener call in progress on another thread (so never call it holding a
  // lock that the listener takes); once it returns the listener is not
  // called again. Then sleeps until the cancelled expiry time (at most one
  // interval; at once when that time has passed).
  void stop();

 private:
  struct Tick;

  static void onTimeout(const std::shared_ptr<Tick>& tick, JobTimer* timer, const boost::system::error_code& ec);
  void arm();
  void handleJob();

  // Shared with the queued completions, which may run after this object is
  // gone: they test it before they touch the timer.
  const std::shared_ptr<Tick> m_tick;
  bool m_isRunning;
  const uint32_t m_interval;            // ms
  JobTimerListener* const m_listener;   // not owned; may be null
  boost::asio::deadline_timer m_timer;  // on the timing thread's service; UTC times
};

// The one tick of a frequency, shared by any number of listeners, each called
// once per tick in ascending pointer order under the listener-set mutex.
class SharedJobTimer : public JobTimerListener {
 public:
  explicit SharedJobTimer(uint32_t frequency);
  ~SharedJobTimer();

  // The one shared timer of that (clamped) frequency, created and started on
  // first request; it lives until unload. Any thread.
  static std::shared_ptr<SharedJobTimer> GetSharedFrequencyTimer(uint32_t frequency);

  // Null is ignored; a present listener stays once. Any thread, but never
  // from a listener of this timer (the mutex is not recursive).
  void addListener(JobTimerListener* listener);
  // Null is ignored. Returns after a tick in progress has finished; the
  // removed listener is not called afterwards and may then be destroyed.
  void removeListener(JobTimerListener* listener);

  void onTimeout() override;

 private:
  // Before m_jobTimer: its first tick may come before the constructor ends.
  boost::mutex m_mutex;
  std::set<JobTimerListener*> m_listeners;  // not owned; guarded by m_mutex
  JobTimer m_jobTimer;
};

#endif  // COMMON_JOBTIMER_H_
