// A shared (reader) lock on a boost::shared_mutex that a thread may take again
// while it already holds it.
//
// boost::shared_mutex prefers writers: a new shared request waits while an
// exclusive request is pending. A frame delivery that re-enters the same
// source (a destination's callback answering with metadata on the same list)
// would then wait behind a pending add or remove, which itself waits for the
// outer delivery: a deadlock. This guard records, per thread, which mutexes
// the thread holds through it; a nested request for one of them is a no-op,
// and the outermost guard alone locks and unlocks.
//
// The record is per build of this file. Every shared acquisition of a given
// pipeline mutex is made by the build that owns the object (a source's lists
// by the source's own delivery code, a destination's source pointers by the
// destination's feedback code), so one record per build is enough even when
// two modules link each other's objects.
#ifndef QUIB_BASE_SHAREDLISTLOCK_H_
#define QUIB_BASE_SHAREDLISTLOCK_H_

#include <boost/thread/shared_mutex.hpp>

namespace quib_base {

class SharedListLock {
 public:
  // Takes `mutex` shared unless this thread already holds it through a
  // SharedListLock. May throw boost::lock_error like lock_shared().
  explicit SharedListLock(boost::shared_mutex& mutex);
  ~SharedListLock();

  SharedListLock(const SharedListLock&) = delete;
  SharedListLock& operator=(const SharedListLock&) = delete;

  // True when this guard took the lock (it is the outermost one).
  bool owns() const { return m_mutex != nullptr; }

 private:
  boost::shared_mutex* m_mutex;  // null when an outer guard holds the lock
  bool m_recorded;               // false only when the per-thread record was full
};

}  // namespace quib_base

#endif  // QUIB_BASE_SHAREDLISTLOCK_H_
