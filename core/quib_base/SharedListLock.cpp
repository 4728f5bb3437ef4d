#include "quib_base/SharedListLock.h"

namespace quib_base {
namespace {

// The mutexes this thread holds shared through a SharedListLock, innermost
// last. Fixed size: no allocation on the delivery path. Nesting deeper than
// this only loses the re-entry shortcut for the excess levels.
struct HeldLocks {
  static constexpr int kCapacity = 16;
  const boost::shared_mutex* m_locks[kCapacity];
  int m_count;
};

thread_local HeldLocks t_held = {};

bool heldByThisThread(const boost::shared_mutex* mutex) {
  for (int i = t_held.m_count - 1; i >= 0; --i) {
    if (t_held.m_locks[i] == mutex) return true;
  }
  return false;
}

}  // namespace

SharedListLock::SharedListLock(boost::shared_mutex& mutex) : m_mutex(nullptr), m_recorded(false) {
  if (heldByThisThread(&mutex)) return;
  mutex.lock_shared();
  m_mutex = &mutex;
  if (t_held.m_count < HeldLocks::kCapacity) {
    t_held.m_locks[t_held.m_count++] = &mutex;
    m_recorded = true;
  }
}

SharedListLock::~SharedListLock() {
  if (!m_mutex) return;
  if (m_recorded) {
    // Guards are scoped, so ours is the innermost recorded entry; search from
    // the end anyway so that a record can never be left behind.
    for (int i = t_held.m_count - 1; i >= 0; --i) {
      if (t_held.m_locks[i] == m_mutex) {
        for (int j = i + 1; j < t_held.m_count; ++j) t_held.m_locks[j - 1] = t_held.m_locks[j];
        --t_held.m_count;
        break;
      }
    }
  }
  m_mutex->unlock_shared();
}

}  // namespace quib_base
