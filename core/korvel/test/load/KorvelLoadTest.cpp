// Loads libkorvel.so into a process that does not link it: the library's
// process threads start at load, the shared queues at the first Korvel, and
// only the korvel / quib_base interface is exported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "korvel/Korvel.h"
#include "test/thread_names.h"
#include "test/watchdog.h"

namespace {

using namespace std::chrono_literals;
using webrtc::test::CountThreads;

// Searching backwards from position 0 can match at the very start only, so a prefix found later in
// the text does not count.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(KorvelLoadTest, ThreadsStartAtLoadAndAtTheFirstKorvel) {
  webrtc::test::Watchdog watchdog(60s);
  // Linux keeps 15 characters of a thread name, so "ModuleProcessThread" is looked up as
  // "ModuleProcessTh". The zero counts need a process that has not loaded the library yet.
  for (const char* name : {"ModuleProcessTh", "PacerThread", "CallTaskQueue"})
    ASSERT_EQ(CountThreads(name), 0u) << name;

  // RTLD_NOW resolves function symbols here, so a missing one fails the load instead of a later
  // call. Static initialisers finish before dlopen returns, which is why the threads can be
  // counted straight away.
  void* library = dlopen(KORVEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(CountThreads("ModuleProcessTh"), 1u);
  EXPECT_EQ(CountThreads("PacerThread"), 1u);
  EXPECT_EQ(CountThreads("CallTaskQueue"), 0u);

  using CreateFn = korvel::Korvel* (*)();
  // The mangled name spells CreateKorvel with no parameters but does not encode the return type,
  // so CreateFn has to be kept in step with the header by hand.
  auto create = reinterpret_cast<CreateFn>(dlsym(library, "_ZN6korvel13KorvelFactory12CreateKorvelEv"));
  ASSERT_NE(create, nullptr) << dlerror();
  std::vector<std::unique_ptr<korvel::Korvel>> korvels;
  for (int i = 0; i < 3; ++i) {
    korvels.emplace_back(create());
    korvel::Korvel::Config config;
    korvel::VideoReceiveAdapter* receiver = korvels.back()->createVideoReceiver(config);
    // Earlier Korvels stay alive in the vector, so at i = 2 three of them share one thread per
    // name.
    for (const char* name : {"CallTaskQueue", "DecodingQueue", "rtp_send_contro"})
      EXPECT_EQ(CountThreads(name), 1u) << name << " after Korvel " << i;
    korvels.back()->destoryVideoReceiver(receiver);
  }
  korvels.clear();
  EXPECT_EQ(CountThreads("CallTaskQueue"), 1u);  // shared queues live on
  // The library stays loaded: its threads run until process exit.
}

TEST(KorvelLoadTest, ExportsOnlyTheInterface) {
  const std::string command = std::string("nm -D --defined-only -C ") + KORVEL_LIBRARY;
  // pclose runs on each way out of the test, including a failed ASSERT, and is not called for a
  // null pipe.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> symbols;
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe.get())) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // "<address> <type> <name>"
    const size_t name_at = text.find(' ', text.find(' ') + 1);
    // The name starts after the second space and may hold spaces itself: in "0000000000001a20 T
    // korvel::f()" the spaces are at 16 and 18, so the name begins at 19. A line with fewer than
    // two spaces is skipped.
    if (name_at != std::string::npos) symbols.push_back(text.substr(name_at + 1));
  }
  // With an empty list the loop below would check nothing.
  ASSERT_FALSE(symbols.empty());
  const char* const allowed[] = {"korvel::",
                                 "quib_base::",
                                 "typeinfo for korvel::",
                                 "typeinfo name for korvel::",
                                 "vtable for korvel::",
                                 "typeinfo for quib_base::",
                                 "typeinfo name for quib_base::",
                                 "vtable for quib_base::"};
  for (const std::string& symbol : symbols) {
    bool ok = false;
    for (const char* prefix : allowed) ok = ok || StartsWith(symbol, prefix);
    EXPECT_TRUE(ok) << "exported: " << symbol;
    // The "korvel::" prefix above also admits these classes, so they are ruled out separately.
    EXPECT_FALSE(StartsWith(symbol, "korvel::KorvelImpl") || StartsWith(symbol, "korvel::TaskQueueProxy"))
        << "internal class exported: " << symbol;
    // Neither its members nor its vtable or typeinfo.
    EXPECT_EQ(symbol.find("korvel::VideoReceiveAdapterImpl"), std::string::npos)
        << "internal class exported: " << symbol;
  }
  for (const char* needed :
       {"korvel::KorvelFactory::CreateKorvel()", "korvel::KorvelFactory::DestroyKorvel(korvel::Korvel*)",
        "quib_base::getAudioFrameFormat(int)", "quib_base::getAudioSampleRate(quib_base::FrameFormat)",
        "quib_base::getAudioChannels(quib_base::FrameFormat)"}) {
    // The match is exact, parameter types included, so a changed signature fails here too.
    EXPECT_NE(std::find(symbols.begin(), symbols.end(), needed), symbols.end()) << "missing " << needed;
  }
}

}  // namespace
