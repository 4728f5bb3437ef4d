// The number of threads of this process, as /proc/self/task lists them.
#ifndef FERUX_TEST_THREAD_THREADCOUNT_H_
#define FERUX_TEST_THREAD_THREADCOUNT_H_

#include <dirent.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace ferux_test {

inline int threadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// A joined thread may stay listed for a moment after the join returns: polls
// until the count is `expected` or a second has passed, and returns the last
// count.
inline int settledThreadCount(int expected) {
  int count = threadCount();
  for (int i = 0; i < 100 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = threadCount();
  }
  return count;
}

}  // namespace ferux_test

#endif  // FERUX_TEST_THREAD_THREADCOUNT_H_
