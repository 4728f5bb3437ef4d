// The process-wide pool of four "TaskRunner" process threads that drive the
// senders' RTP modules, handed out round-robin.
#ifndef QUIB_BASE_TASKRUNNERPOOL_H_
#define QUIB_BASE_TASKRUNNERPOOL_H_

#include <atomic>
#include <memory>
#include <vector>

#include "quib_base/WebRTCTaskRunner.h"

namespace quib_base {

class TaskRunnerPool {
 public:
  static constexpr int kRunnerCount = 4;

  // The one pool, made (with its four threads started) on first use and
  // stopped at process exit.
  static TaskRunnerPool* GetInstance();

  // Runners 0, 1, 2, 3, 0, ... in the order of the requests.
  std::shared_ptr<WebRTCTaskRunner> GetTaskRunner();

  TaskRunnerPool();
  // Stops every runner in index order and releases it; a runner still held
  // by a sender goes with that sender.
  ~TaskRunnerPool();
  TaskRunnerPool(const TaskRunnerPool&) = delete;
  TaskRunnerPool& operator=(const TaskRunnerPool&) = delete;

 private:
  std::atomic<int> m_nextRunner{0};  // 0..kRunnerCount-1
  std::vector<std::shared_ptr<WebRTCTaskRunner>> m_taskRunners;
};

}  // namespace quib_base

#endif  // QUIB_BASE_TASKRUNNERPOOL_H_
