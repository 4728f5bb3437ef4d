// Test helper: the names of this process's threads as the kernel lists them
// (/proc/self/task/*/comm, at most 15 bytes each).
#ifndef PLATFORM_WEBRTC_TEST_THREAD_NAMES_H_
#define PLATFORM_WEBRTC_TEST_THREAD_NAMES_H_

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

namespace webrtc {
namespace test {

inline std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

inline size_t CountThreads(const std::string& name) {
  size_t count = 0;
  for (const std::string& n : ThreadNames()) count += n == name;
  return count;
}

}  // namespace test
}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_TEST_THREAD_NAMES_H_
