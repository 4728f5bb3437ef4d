// Two modules, each with its own build of the pipeline, loaded privately as
// the add-ons are: a source made by one delivers to destinations made by the
// other, whose feedback makes the source answer with nested metadata while
// another thread changes the source's list; then either end is destroyed
// while the other still links it.
// test-labels: tsan
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "PipelineTestSupport.h"
#include "cross/CrossBuildPeer.h"

namespace {

class LoadedPeer {
 public:
  explicit LoadedPeer(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (!m_handle) return;
    auto entry = reinterpret_cast<CrossBuildPeerEntry>(dlsym(m_handle, "crossBuildPeer"));
    m_api = entry ? entry() : nullptr;
  }
  ~LoadedPeer() {
    if (m_handle) dlclose(m_handle);
  }
  const CrossBuildPeerApi* api() const { return m_api; }
  void* handle() const { return m_handle; }

 private:
  void* m_handle;
  const CrossBuildPeerApi* m_api = nullptr;
};

TEST(FramePipelineCrossBuildTest, SourceInOneModuleDestinationsInTheOther) {
  quib_base::test::Watchdog watchdog(std::chrono::seconds(120), "SourceInOneModuleDestinationsInTheOther");
  LoadedPeer moduleA(CROSS_PEER_A), moduleB(CROSS_PEER_B);
  ASSERT_NE(moduleA.api(), nullptr) << dlerror();
  ASSERT_NE(moduleB.api(), nullptr) << dlerror();
  ASSERT_NE(moduleA.api(), moduleB.api());
  // Each module keeps its pipeline to itself: nothing for the other to bind to.
  EXPECT_EQ(dlsym(moduleA.handle(), "_ZN9quib_base11FrameSource12deliverFrameERKNS_5FrameE"), nullptr);
  EXPECT_EQ(dlsym(moduleB.handle(), "_ZN9quib_base11FrameSource12deliverFrameERKNS_5FrameE"), nullptr);

  const CrossBuildPeerApi& a = *moduleA.api();
  const CrossBuildPeerApi& b = *moduleB.api();
  quib_base::FrameSource* source = a.createOwnerSource("owner-7");
  quib_base::FrameDestination* asking = b.createDestination("owner-7", true);
  quib_base::FrameDestination* churn = b.createDestination("owner-7", false);
  a.addAudioDestination(source, asking);
  ASSERT_TRUE(b.hasAudioSource(asking)) << "module A's add set module B's pointer";

  constexpr int kThreads = 4;
  constexpr int kFrames = 2000;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> deliverers;
  for (int t = 0; t < kThreads; ++t) {
    deliverers.emplace_back([&] {
      a.deliverAudio(source, kFrames);
      running.fetch_sub(1);
    });
  }
  while (running.load() > 0) {
    a.addAudioDestination(source, churn);
    a.removeAudioDestination(source, churn);
  }
  for (auto& t : deliverers) t.join();

  EXPECT_EQ(b.framesReceived(asking), uint64_t(kThreads) * kFrames);
  EXPECT_EQ(b.ownerIdsReceived(asking), b.framesReceived(asking))
      << "feedback from module B reached module A's source, whose metadata came back";
  EXPECT_FALSE(b.hasAudioSource(churn));

  // Destroying the source (module A) clears module B's destination pointer.
  a.destroySource(source);
  EXPECT_FALSE(b.hasAudioSource(asking));
  b.destroyDestination(asking);
  b.destroyDestination(churn);

  // A destination of module B destroyed while deliveries of module A's
  // source run through it leaves that source's list; the source delivers on.
  source = a.createOwnerSource("owner-7");
  quib_base::FrameDestination* leaving = b.createDestination("owner-7", true);
  quib_base::FrameDestination* staying = b.createDestination("owner-7", false);
  a.addAudioDestination(source, leaving);
  a.addAudioDestination(source, staying);
  std::thread deliverer([&] { a.deliverAudio(source, kFrames); });
  while (b.framesReceived(staying) == 0) std::this_thread::yield();
  b.destroyDestination(leaving);
  deliverer.join();
  a.deliverAudio(source, 1);
  EXPECT_EQ(b.framesReceived(staying), uint64_t(kFrames) + 1);
  a.destroySource(source);
  EXPECT_FALSE(b.hasAudioSource(staying));
  b.destroyDestination(staying);
}

}  // namespace
