/*
 * Starts every runner in the constructor; from then until destruction the vector stays fixed, so
 * requests only advance an atomic index, without a lock.
 */
#include "quib_base/TaskRunnerPool.h"

namespace quib_base {

TaskRunnerPool* TaskRunnerPool::GetInstance() {
  static TaskRunnerPool pool;
  return &pool;
}

TaskRunnerPool::TaskRunnerPool() {
  m_taskRunners.reserve(kRunnerCount);
  for (int i = 0; i < kRunnerCount; ++i) {
    m_taskRunners.push_back(std::make_shared<WebRTCTaskRunner>("TaskRunner"));
    m_taskRunners.back()->Start();
  }
}

TaskRunnerPool::~TaskRunnerPool() {
  for (auto& runner : m_taskRunners) {
    runner->Stop();
    runner.reset();
  }
}

std::shared_ptr<WebRTCTaskRunner> TaskRunnerPool::GetTaskRunner() {
  int index = m_nextRunner.load(std::memory_order_relaxed);
  // A failed exchange reloads index, so no two requests take the same turn; after 3 comes (3 + 1)
  // % 4 = 0.
  while (!m_nextRunner.compare_exchange_weak(index, (index + 1) % kRunnerCount, std::memory_order_relaxed)) {
  }
  return m_taskRunners[index];
}

}  // namespace quib_base
