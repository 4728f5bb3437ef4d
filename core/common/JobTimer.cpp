#include "common/JobTimer.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/IOService.h"

namespace {

// The timing thread: started by the first JobTimer, stopped and joined at
// unload, after the shared-timer registry (made later, so destroyed first).
std::unique_ptr<quib_base::IOService> g_timingThread;
std::once_flag g_startOnce;

void startTimingThread() { g_timingThread.reset(new quib_base::IOService()); }

boost::asio::io_context& timingService() {
  // A failure propagates and leaves the flag unset: the next timer retries.
  std::call_once(g_startOnce, startTimingThread);
  return g_timingThread->service();
}

}  // namespace

// The part of a timer that its completions may reach after the timer is gone.
struct JobTimer::Tick {
  // Held by a completion while it re-arms and calls the listener, and by
  // stop() while it closes, so the two never overlap.
  boost::mutex mutex;
  // Set once by stop(); a completion that sees it touches nothing else.
  std::atomic<bool> closing{false};
};

namespace {
// The tick whose completion runs on this thread (only the timing thread sets
// it): stop() from inside its own listener must not take that tick's mutex.
thread_local const void* t_runningTick = nullptr;
}  // namespace

uint32_t JobTimer::clampFrequency(uint32_t frequency) { return std::clamp(frequency, kMinFrequency, kMaxFrequency); }

JobTimer::JobTimer(uint32_t frequency, JobTimerListener* listener)
    : m_tick(std::make_shared<Tick>()),
      m_isRunning(false),
      m_interval(1000 / clampFrequency(frequency)),
      m_listener(listener),
      m_timer(timingService()) {
  boost::mutex::scoped_lock lock(m_tick->mutex);
  arm();
}

JobTimer::~JobTimer() { stop(); }

void JobTimer::start() { m_isRunning = true; }

void JobTimer::stop() {
  boost::posix_time::ptime cancelledExpiry;
  {
    boost::mutex::scoped_lock lock(m_tick->mutex, boost::defer_lock);
    if (t_runningTick != m_tick.get()) lock.lock();
    boost::system::error_code ignored;
    m_timer.cancel(ignored);
    // Also on a timer that was never started: its completions must not
    // re-arm a timer that is about to go.
    m_tick->closing.store(true);
    m_isRunning = false;
    cancelledExpiry = m_timer.expires_at();
  }
  const boost::posix_time::time_duration left = cancelledExpiry - boost::posix_time::microsec_clock::universal_time();
  if (left.total_microseconds() > 0) std::this_thread::sleep_for(std::chrono::microseconds(left.total_microseconds()));
}

void JobTimer::arm() {
  m_timer.expires_from_now(boost::posix_time::milliseconds(m_interval));
  m_timer.async_wait([tick = m_tick, this](const boost::system::error_code& ec) { onTimeout(tick, this, ec); });
}

void JobTimer::onTimeout(const std::shared_ptr<Tick>& tick, JobTimer* timer, const boost::system::error_code& ec) {
  if (ec) return;  // cancelled or discarded: `timer` may be gone
  boost::mutex::scoped_lock lock(tick->mutex);
  if (tick->closing.load()) return;  // stopped: `timer` may be gone
  // Not closing while the mutex is held: `timer` is alive until stop() gets it.
  timer->arm();
  t_runningTick = tick.get();
  timer->handleJob();  // the listener may destroy `timer`: not touched below
  t_runningTick = nullptr;
}

void JobTimer::handleJob() {
  if (m_listener) m_listener->onTimeout();
}

SharedJobTimer::SharedJobTimer(uint32_t frequency) : m_jobTimer(frequency, this) { m_jobTimer.start(); }

SharedJobTimer::~SharedJobTimer() { m_jobTimer.stop(); }

std::shared_ptr<SharedJobTimer> SharedJobTimer::GetSharedFrequencyTimer(uint32_t frequency) {
  static boost::mutex timersMutex;
  static std::unordered_map<uint32_t, std::shared_ptr<SharedJobTimer>> sharedTimers;
  const uint32_t key = JobTimer::clampFrequency(frequency);
  boost::mutex::scoped_lock lock(timersMutex);
  std::shared_ptr<SharedJobTimer>& timer = sharedTimers[key];
  // Constructed before it is stored: a failure leaves an empty entry, which
  // the next request fills.
  if (!timer) timer = std::make_shared<SharedJobTimer>(key);
  return timer;
}

void SharedJobTimer::addListener(JobTimerListener* listener) {
  if (!listener) return;
  boost::mutex::scoped_lock lock(m_mutex);
  m_listeners.insert(listener);
}

void SharedJobTimer::removeListener(JobTimerListener* listener) {
  if (!listener) return;
  boost::mutex::scoped_lock lock(m_mutex);
  m_listeners.erase(listener);
}

void SharedJobTimer::onTimeout() {
  boost::mutex::scoped_lock lock(m_mutex);
  for (JobTimerListener* listener : m_listeners) listener->onTimeout();
}
