// The re-entrant shared lock: a thread that holds it takes it again without
// waiting, even behind a pending exclusive request (boost::shared_mutex
// prefers writers), and the outermost guard alone releases it.
// test-labels: tsan
#include "quib_base/SharedListLock.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include "PipelineTestSupport.h"

namespace quib_base {
namespace {

// Waits until `mutex` has an exclusive request pending: a writer-preferring
// shared_mutex then refuses new shared holders.
bool writerPending(boost::shared_mutex& mutex) {
  return test::eventually([&] {
    if (!mutex.try_lock_shared()) return true;
    mutex.unlock_shared();
    return false;
  });
}

TEST(SharedListLockTest, NestedTakeDoesNotWaitBehindAPendingWriter) {
  test::Watchdog watchdog(std::chrono::seconds(60), "NestedTakeDoesNotWaitBehindAPendingWriter");
  boost::shared_mutex mutex;
  std::future<void> writer;
  {
    SharedListLock outer(mutex);
    ASSERT_TRUE(outer.owns());
    writer = std::async(std::launch::async, [&] { boost::unique_lock<boost::shared_mutex> exclusive(mutex); });
    ASSERT_TRUE(writerPending(mutex));
    {
      SharedListLock nested(mutex);  // a plain lock_shared() would block here for ever
      EXPECT_FALSE(nested.owns());
    }
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the nested guard released the outer guard's lock";
  }
  writer.get();  // the outer guard's release lets the writer in
}

TEST(SharedListLockTest, ReleasedOnUnwindAndTakenAfresh) {
  boost::shared_mutex mutex;
  try {
    SharedListLock outer(mutex);
    SharedListLock nested(mutex);
    throw std::runtime_error("callback failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(mutex.try_lock());  // nothing is left holding it
  mutex.unlock();
  SharedListLock again(mutex);
  EXPECT_TRUE(again.owns()) << "a stale per-thread record would skip the lock";
}

// Other threads are not affected by this thread's record.
TEST(SharedListLockTest, RecordIsPerThread) {
  boost::shared_mutex mutex;
  SharedListLock mine(mutex);
  auto theirs = std::async(std::launch::async, [&] {
    SharedListLock lock(mutex);
    return lock.owns();
  });
  EXPECT_TRUE(theirs.get());
}

// Nesting over more distinct mutexes than the record holds still locks and
// releases every one of them.
TEST(SharedListLockTest, DeepNestingOverManyMutexes) {
  std::vector<std::unique_ptr<boost::shared_mutex>> mutexes;
  for (int i = 0; i < 24; ++i) mutexes.push_back(std::make_unique<boost::shared_mutex>());
  {
    std::vector<std::unique_ptr<SharedListLock>> guards;
    for (auto& m : mutexes) guards.push_back(std::make_unique<SharedListLock>(*m));
    for (auto& g : guards) EXPECT_TRUE(g->owns());
    // Re-taking the recorded ones is a no-op.
    SharedListLock nested(*mutexes.front());
    EXPECT_FALSE(nested.owns());
    while (!guards.empty()) guards.pop_back();
  }
  for (auto& m : mutexes) {
    ASSERT_TRUE(m->try_lock());
    m->unlock();
  }
}

}  // namespace
}  // namespace quib_base
