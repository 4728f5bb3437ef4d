// test-labels: tsan
#include "korvel/KorvelImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "korvel/thread/ProcessThreadProxy.h"
#include "korvel/thread/RTCProcessThread.h"
#include "korvel/thread/StaticTaskQueueFactory.h"
#include "rtc_base/event.h"
#include "test/log_capture.h"
#include "test/thread_names.h"
#include "test/watchdog.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Runs `read` on the call queue of `owner` and waits for it.
template <typename Fn>
void OnCallQueue(CallOwner& owner, Fn read) {
  rtc::Event done;
  owner.taskQueue()->PostTask([&] {
    read();
    done.Set();
  });
  // The wait keeps done and the caller's captured variables alive while the task uses them by
  // reference. A failed ASSERT returns from this helper only, so the calling test runs on.
  ASSERT_TRUE(done.Wait(10000));
}

// The pointer is copied on the call queue, behind whatever was posted there earlier, so a read
// made after createVideoReceiver sees the call that it set off. Null means that no call has been
// made.
std::shared_ptr<webrtc::Call> CallOf(KorvelImpl& korvel) {
  std::shared_ptr<webrtc::Call> call;
  OnCallQueue(korvel, [&] { call = korvel.call(); });
  return call;
}

class KorvelImplTest : public ::testing::Test {
 protected:
  webrtc::test::Watchdog watchdog_{60s};
};

// The one test that sees the process before its first Korvel.
TEST_F(KorvelImplTest, ProcessThreadsAtLoadAndSharedQueuesOnceAtTheFirstKorvel) {
  EXPECT_EQ(webrtc::test::CountThreads("ModuleProcessTh"), 1u);
  EXPECT_EQ(webrtc::test::CountThreads("PacerThread"), 1u);
  // This holds only until some test creates a Korvel, so the test must stay first in the process;
  // gtest runs the tests of a suite in the order they are defined.
  EXPECT_EQ(webrtc::test::CountThreads("CallTaskQueue"), 0u);
  std::unique_ptr<Korvel> korvels[3];
  VideoReceiveAdapter* receivers[3];
  for (int i = 0; i < 3; ++i) {
    korvels[i].reset(KorvelFactory::CreateKorvel());
    receivers[i] = korvels[i]->createVideoReceiver(Korvel::Config());  // each makes its call
  }
  // Linux keeps 15 characters of a thread name, hence the cut-off names. Three objects with a
  // receiver each must still show one thread per name, not three.
  for (const char* name : {"CallTaskQueue", "DecodingQueue", "rtp_send_contro", "ModuleProcessTh", "PacerThread"})
    EXPECT_EQ(webrtc::test::CountThreads(name), 1u) << name;
  for (int i = 0; i < 3; ++i) korvels[i]->destoryVideoReceiver(receivers[i]);
}

TEST_F(KorvelImplTest, ReceiversOfOneObjectShareOneCall) {
  KorvelImpl korvel;
  EXPECT_EQ(CallOf(korvel), nullptr);
  VideoReceiveAdapter* one = korvel.createVideoReceiver(Korvel::Config());
  ASSERT_NE(one, nullptr);
  // Holding this reference keeps the first call alive, so a replacement could not reuse its
  // address and pass the comparison below.
  std::shared_ptr<webrtc::Call> first = CallOf(korvel);
  ASSERT_NE(first, nullptr);
  VideoReceiveAdapter* two = korvel.createVideoReceiver(Korvel::Config());
  EXPECT_EQ(CallOf(korvel), first);
  korvel.destoryVideoReceiver(nullptr);
  korvel.destoryVideoReceiver(two);
  korvel.destoryVideoReceiver(one);
}

TEST_F(KorvelImplTest, DestroyedWhileItsCallIsStillBeingCreated) {
  // Nothing waits for the call queue between creation and destruction, so how far the creation has
  // got varies from round to round; repeating gives the sanitizers more interleavings.
  for (int i = 0; i < 20; ++i) {
    auto korvel = std::make_unique<KorvelImpl>();
    korvel->destoryVideoReceiver(korvel->createVideoReceiver(Korvel::Config()));
  }  // ASan/TSan: the pending creation never meets freed members
}

TEST_F(KorvelImplTest, SendersOnlyNeverMakeACallAndNullsAreAccepted) {
  std::unique_ptr<Korvel> korvel(KorvelFactory::CreateKorvel());
  VideoSendAdapter* video = korvel->createVideoSender(Korvel::Config());
  AudioSendAdapter* audio = korvel->createAudioSender(Korvel::Config());
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_NE(video->ssrc(), audio->ssrc());
  korvel->destoryVideoSender(video);
  korvel->destoryAudioSender(audio);
  // Audio receivers are not created, so a caller that pairs create with destroy passes null to the
  // next call.
  EXPECT_EQ(korvel->createAudioReceiver(Korvel::Config()), nullptr);
  korvel->destoryAudioReceiver(nullptr);
  korvel->destoryVideoSender(nullptr);
  korvel->destoryAudioSender(nullptr);
  // The unique_ptr keeps ownership, and the object is used again below, so this call must leave it
  // intact.
  KorvelFactory::DestroyKorvel(korvel.get());  // frees nothing
  auto* impl = static_cast<KorvelImpl*>(korvel.get());
  EXPECT_EQ(CallOf(*impl), nullptr);
  EXPECT_NE(impl->taskQueueFactory(), nullptr);
  EXPECT_NE(impl->eventLog(), nullptr);
}

TEST_F(KorvelImplTest, DestroyedOnCallTaskQueueLogsAndDoesNotHang) {
  webrtc::test::LogCapture capture(rtc::LS_ERROR);
  // A raw pointer, because the delete has to happen inside the task further down.
  auto* korvel = new KorvelImpl();
  korvel->destoryVideoReceiver(korvel->createVideoReceiver(Korvel::Config()));
  auto queue =
      createStaticTaskQueueFactory()->CreateTaskQueue("CallTaskQueue", webrtc::TaskQueueFactory::Priority::NORMAL);
  rtc::Event done;
  queue->PostTask(webrtc::ToQueuedTask([&] {
    // If the destructor waited here for work posted to this same queue, that work could never
    // start, done would stay unset and the wait below would fail after 10 seconds.
    delete korvel;
    done.Set();
  }));
  ASSERT_TRUE(done.Wait(10000));
  EXPECT_EQ(capture.Count("KorvelImpl destroyed on CallTaskQueue", rtc::LS_ERROR), 1u);
}

TEST_F(KorvelImplTest, LastCopyOfTheCallReleasedOnCallTaskQueue) {
  // Declared outside the block so that it outlives the KorvelImpl and is left holding the call.
  std::shared_ptr<webrtc::Call> held;
  {
    KorvelImpl korvel;
    korvel.destoryVideoReceiver(korvel.createVideoReceiver(Korvel::Config()));
    OnCallQueue(korvel, [&] { held = korvel.call(); });
  }
  ASSERT_NE(held, nullptr);
  auto queue =
      createStaticTaskQueueFactory()->CreateTaskQueue("CallTaskQueue", webrtc::TaskQueueFactory::Priority::NORMAL);
  rtc::Event done;
  queue->PostTask(webrtc::ToQueuedTask([&] {
    held.reset();  // ~Call here must not wait for this queue
    done.Set();
  }));
  EXPECT_TRUE(done.Wait(10000));
}

TEST_F(KorvelImplTest, ProxyStartAndStopLeaveTheSharedThreadRunning) {
  struct CountingModule : webrtc::Module {
    // Zero means due at once, so a running process thread calls Process without delay and sets the
    // event.
    int64_t TimeUntilNextProcess() override { return 0; }
    void Process() override { processed.Set(); }
    rtc::Event processed;
  } module;
  for (auto* shared : {g_moduleThread.get(), g_pacerThread.get()}) {
    {
      // Start and Stop go through a proxy of their own, which is gone before the check; a Stop or
      // a destructor that reached the shared thread would leave nothing to run the module below.
      ProcessThreadProxy proxy(shared->processThread());
      proxy.Start();
      proxy.Stop();
    }  // deleting the proxy leaves the thread too
    // This proxy is never started, so the module can only be processed by the shared thread that
    // was already running.
    ProcessThreadProxy proxy(shared->processThread());
    proxy.RegisterModule(&module, RTC_FROM_HERE);
    EXPECT_TRUE(module.processed.Wait(10000));
    // The module is a local object and must be off this thread before it is registered with the
    // next one or goes out of scope.
    proxy.DeRegisterModule(&module);
  }
  EXPECT_EQ(webrtc::test::CountThreads("ModuleProcessTh"), 1u);
  EXPECT_EQ(webrtc::test::CountThreads("PacerThread"), 1u);
}

}  // namespace
}  // namespace korvel
