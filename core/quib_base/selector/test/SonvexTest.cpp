// test-labels: tsan
#include "quib_base/selector/Sonvex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ThreadCount.h"
#include "Watchdog.h"
#include "quib_base/testkit/FrameKit.h"

namespace {

using quib_base::Sonvex;

// The clock of the objects under test, moved by the tests.
std::atomic<uint64_t> g_now{10000};
uint64_t fakeNow() { return g_now.load(); }

// Each rank change as text: "id/owner" per output, blank-separated; "/" for
// a free output. With a gate set, the next change holds the ranking thread
// there until the gate opens.
class TextVisitor : public Sonvex::Visitor {
 public:
  void onRankChange(Sonvex::RankList updates) override {
    std::string text;
    for (const auto& pair : updates) text += (text.empty() ? "" : " ") + pair.first + "/" + pair.second;
    m_changes.add(text);
    if (std::shared_future<void> gate = std::exchange(m_gate, {}); gate.valid()) gate.wait();
  }
  std::vector<std::string> take() { return m_changes.take(); }
  // Before the change that is to wait; the ranking thread reads it.
  void holdNextChange(std::shared_future<void> gate) { m_gate = std::move(gate); }

 private:
  framekit::Recorder<std::string> m_changes;
  std::shared_future<void> m_gate;
};

quib_base::Frame audioFrame(bool voice, uint8_t level) {
  quib_base::Frame frame{};
  frame.format = quib_base::FRAME_FORMAT_OPUS;
  frame.additionalInfo.audio.isRtpPacket = 1;
  frame.additionalInfo.audio.voice = voice ? 1 : 0;
  frame.additionalInfo.audio.audioLevel = level;
  return frame;
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A ranking object with named inputs (stream id "sN", owner "oN") and
// outputs ("A", "B", ...), all driven from the test thread.
class SonvexTest : public ferux_test::WatchdogTest {
 protected:
  void make(bool detectMute, uint32_t interval) {
    g_now = 10000;
    m_sonvex = std::make_unique<Sonvex>(&m_visitor, detectMute, interval, &fakeNow);
  }
  void TearDown() override { m_sonvex.reset(); }

  framekit::PushSource& source(const std::string& id) {
    auto& slot = m_sources[id];
    if (!slot) slot = std::make_unique<framekit::PushSource>();
    return *slot;
  }
  framekit::RecordingDestination& output(const std::string& name) {
    auto& slot = m_outputs[name];
    if (!slot) slot = std::make_unique<framekit::RecordingDestination>();
    return *slot;
  }
  void addInput(const std::string& id) { m_sonvex->addInput(&source(id), id, "o" + id.substr(1)); }
  // A voiced frame whose key (127 - level) is `key`.
  void speak(const std::string& id, int key) { source(id).push(audioFrame(true, static_cast<uint8_t>(127 - key))); }
  // Every task queued before has run once this returns.
  void settle() { ASSERT_TRUE(m_sonvex->removeInput("#barrier")); }
  std::vector<std::string> changes() {
    settle();
    return m_visitor.take();
  }

  TextVisitor m_visitor;
  // Declared before the ranking object, so they outlive it.
  std::map<std::string, std::unique_ptr<framekit::PushSource>> m_sources;
  std::map<std::string, std::unique_ptr<framekit::RecordingDestination>> m_outputs;
  std::unique_ptr<Sonvex> m_sonvex;
};

// One step of a scripted sequence and the rank changes it must produce.
struct Step {
  enum Op { kAddOutput, kAddInput, kSpeak, kRemove, kReport } op;
  std::string id;
  int key;
  std::vector<std::string> expected;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(SonvexTest, ScriptedSequencesGiveExactRankChanges) {
  using S = Step;
  const std::vector<Sequence> sequences = {
      {"no outputs: inputs only wait, nothing is notified",
       {{S::kAddInput, "s1", 0, {}},
        {S::kAddInput, "s2", 0, {}},
        {S::kSpeak, "s1", 90, {}},
        {S::kRemove, "s1", 0, {}}}},
      {"a first output alone is a free pair; the next input takes it",
       {{S::kAddOutput, "A", 0, {"/"}}, {S::kAddInput, "s1", 0, {"s1/o1"}}, {S::kSpeak, "s1", 40, {}}}},
      {"outputs A, B: the first input takes B, the second A; the list keeps A, B",
       {{S::kAddOutput, "A", 0, {"/"}},
        {S::kAddOutput, "B", 0, {"/ /"}},
        {S::kAddInput, "s1", 0, {"/ s1/o1"}},
        {S::kAddInput, "s2", 0, {"s2/o2 s1/o1"}}}},
      {"a tie does not take an output; one louder does, the holder waits with its key",
       {{S::kAddOutput, "A", 0, {"/"}},
        {S::kAddInput, "s1", 0, {"s1/o1"}},
        {S::kAddInput, "s2", 0, {}},
        {S::kSpeak, "s1", 50, {}},
        {S::kSpeak, "s2", 50, {}},
        {S::kSpeak, "s2", 51, {"s2/o2"}},
        {S::kSpeak, "s1", 51, {}},  // equal to the holder: waits
        {S::kSpeak, "s1", 52, {"s1/o1"}}}},
      {"a holder whose new key equals the loudest waiting key keeps its output",
       {{S::kAddOutput, "A", 0, {"/"}},
        {S::kAddInput, "s1", 0, {"s1/o1"}},
        {S::kAddInput, "s2", 0, {}},
        {S::kSpeak, "s1", 80, {}},
        {S::kSpeak, "s2", 60, {}},
        {S::kSpeak, "s1", 60, {}},
        {S::kSpeak, "s1", 59, {"s2/o2"}}}},
      {"of two waiting inputs with the largest key, a freed output goes to the last inserted",
       {{S::kAddOutput, "A", 0, {"/"}},
        {S::kAddInput, "s1", 0, {"s1/o1"}},
        {S::kAddInput, "s2", 0, {}},
        {S::kAddInput, "s3", 0, {}},
        {S::kSpeak, "s1", 90, {}},
        {S::kSpeak, "s3", 30, {}},
        {S::kSpeak, "s2", 30, {}},
        {S::kSpeak, "s3", 30, {}},  // unchanged key: not inserted again
        {S::kRemove, "s1", 0, {"s2/o2"}}}},
      {"removing a waiting input or an unknown id changes nothing; unknown reports neither",
       {{S::kAddOutput, "A", 0, {"/"}},
        {S::kAddInput, "s1", 0, {"s1/o1"}},
        {S::kAddInput, "s2", 0, {}},
        {S::kRemove, "s2", 0, {}},
        {S::kRemove, "s9", 0, {}},
        {S::kReport, "s9", 127, {}},
        {S::kRemove, "s1", 0, {"/"}},
        {S::kAddInput, "s3", 0, {"s3/o3"}}}},
      {"a second addInput under a known id is ignored",
       {{S::kAddOutput, "A", 0, {"/"}}, {S::kAddInput, "s1", 0, {"s1/o1"}}, {S::kAddInput, "s1", 0, {}}}},
      {"a removed holder's output goes to the loudest waiting input; a new output to the next",
       {{S::kAddOutput, "A", 0, {"/"}},
        {S::kAddInput, "s1", 0, {"s1/o1"}},
        {S::kAddInput, "s2", 0, {}},
        {S::kAddInput, "s3", 0, {}},
        {S::kSpeak, "s2", 10, {"s2/o2"}},
        {S::kSpeak, "s3", 20, {"s3/o3"}},
        {S::kAddOutput, "B", 0, {"s3/o3 s2/o2"}},
        {S::kRemove, "s3", 0, {"s1/o1 s2/o2"}}}},
      {"an output added twice keeps its index; two inputs then feed it",
       {{S::kAddOutput, "A", 0, {"/"}},
        {S::kAddOutput, "A", 0, {}},
        {S::kAddInput, "s1", 0, {"s1/o1"}},
        {S::kAddInput, "s2", 0, {"s2/o2"}},  // later in key order: reported
        {S::kSpeak, "s2", 5, {}},
        {S::kSpeak, "s1", 6, {}},  // pure re-keying does not evaluate
        {S::kAddOutput, "B", 0, {"s1/o1 /"}}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    make(false, 0);
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      const Step& step = sequence.steps[i];
      switch (step.op) {
        case Step::kAddOutput:
          m_sonvex->addOutput(&output(step.id));
          break;
        case Step::kAddInput:
          addInput(step.id);
          break;
        case Step::kSpeak:
          speak(step.id, step.key);
          break;
        case Step::kRemove:
          EXPECT_TRUE(m_sonvex->removeInput(step.id));
          break;
        case Step::kReport:
          m_sonvex->updateInput(step.id, step.key);
          break;
      }
      EXPECT_EQ(changes(), step.expected) << "step " << i;
    }
    m_sonvex.reset();
    m_sources.clear();
    m_outputs.clear();
  }
}

TEST_F(SonvexTest, UnvoicedFramesAreForwardedButLeaveTheRanking) {
  make(false, 0);
  m_sonvex->addOutput(&output("A"));
  addInput("s1");
  addInput("s2");
  settle();
  m_visitor.take();
  source("s2").push(audioFrame(false, 0));  // loudest level, but no voice
  source("s1").push(audioFrame(false, 0));
  source("s1").push(audioFrame(true, 100));
  EXPECT_EQ(changes(), std::vector<std::string>{});
  const auto frames = output("A").frames().take();
  ASSERT_EQ(frames.size(), 2u);  // only the holder's frames, voiced or not, in order
  EXPECT_EQ(frames[0].frame.additionalInfo.audio.voice, 0);
  EXPECT_EQ(frames[1].frame.additionalInfo.audio.audioLevel, 100);
}

TEST_F(SonvexTest, ThrottleStashesEvaluationsUntilTheNextReportAfterTheInterval) {
  make(false, 200);
  m_sonvex->addOutput(&output("A"));  // t=10000: passes
  EXPECT_EQ(changes(), std::vector<std::string>{"/"});
  g_now = 10100;
  addInput("s1");  // takes A; the evaluation is refused and stashed
  EXPECT_EQ(changes(), std::vector<std::string>{});
  g_now = 10199;
  speak("s1", 10);  // still inside the interval
  EXPECT_EQ(changes(), std::vector<std::string>{});
  g_now = 10200;
  speak("s1", 10);  // the stashed evaluation runs
  EXPECT_EQ(changes(), std::vector<std::string>{"s1/o1"});
  g_now = 10500;
  speak("s1", 20);  // nothing stashed, pure re-keying: no evaluation
  addInput("s2");
  settle();         // registered with its source before it speaks
  speak("s2", 30);  // exchange, outside the interval: notified at once
  EXPECT_EQ(changes(), std::vector<std::string>{"s2/o2"});
  g_now = 10600;
  speak("s1", 40);  // exchange inside the interval: stashed
  EXPECT_EQ(changes(), std::vector<std::string>{});
  g_now = 10700;
  speak("s2", 1);  // the waiting s2 re-keys; the stash runs
  EXPECT_EQ(changes(), std::vector<std::string>{"s1/o1"});

  // However long the interval, the first evaluation passes.
  m_sonvex.reset();
  make(false, 0xFFFFFFFFu);
  m_sonvex->addOutput(&output("B"));
  EXPECT_EQ(changes(), std::vector<std::string>{"/"});
  g_now = 10000 + 0xFFFFFFFEull;  // one millisecond short of the interval
  addInput("s3");
  EXPECT_EQ(changes(), std::vector<std::string>{});
}

TEST_F(SonvexTest, MuteDetectionSwapsAHolderSilentForMoreThan600Ms) {
  struct Case {
    const char* name;
    bool detectMute;
    uint64_t holderSpokeAt;  // the holder's last voiced frame
    uint64_t evaluationAt;
    const char* expected;
  };
  const Case cases[] = {
      {"601 ms silent: muted, the waiting input takes over", true, 10000, 10601, "s2/o2"},
      {"exactly 600 ms: keeps its output", true, 10000, 10600, "s1/o1"},
      {"voiced after the evaluation read its clock: not muted", true, 20000, 10601, "s1/o1"},
      {"mute detection off", false, 10000, 10601, "s1/o1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.detectMute, 100);
    addInput("s1");  // both wait: their reports only re-key, nothing evaluates
    addInput("s2");
    settle();
    g_now = c.holderSpokeAt;
    speak("s1", 50);
    speak("s2", 10);
    settle();
    g_now = c.evaluationAt;
    m_sonvex->addOutput(&output("A"));  // s1 takes it; then the evaluation
    EXPECT_EQ(changes(), std::vector<std::string>{c.expected});
    m_sonvex.reset();
    m_sources.clear();
    m_outputs.clear();
  }
}

TEST_F(SonvexTest, OwnerIdsReachTheOutputsAndFollowEachRelink) {
  make(false, 0);
  auto& a = output("A");
  m_sonvex->addOutput(&a);
  addInput("s1");
  addInput("s2");
  settle();
  const auto ownerIds = [&] {
    std::vector<std::string> ids;
    for (const auto& md : a.metaData().take()) {
      EXPECT_EQ(md.type, quib_base::META_DATA_OWNER_ID);
      ids.push_back(text(md.payload));
    }
    return ids;
  };
  EXPECT_EQ(ownerIds(), std::vector<std::string>{"o1"});  // told when linked

  // The output's owner-id request, also from inside a frame delivery, is answered.
  a.sendFeedback(quib_base::FeedbackMsg(quib_base::AUDIO_FEEDBACK, quib_base::REQUEST_OWNER_ID));
  EXPECT_EQ(ownerIds(), std::vector<std::string>{"o1"});
  // Other feedback goes nowhere, not back to the input.
  a.sendFeedback(quib_base::FeedbackMsg(quib_base::AUDIO_FEEDBACK, quib_base::RTCP_PACKET));
  a.sendFeedback(quib_base::FeedbackMsg(quib_base::VIDEO_FEEDBACK, quib_base::REQUEST_KEY_FRAME));
  EXPECT_TRUE(source("s1").feedback().take().empty());

  speak("s2", 30);  // exchange: the output records the incoming input
  settle();
  EXPECT_EQ(ownerIds(), std::vector<std::string>{"o2"});
  EXPECT_TRUE(a.hasAudioSource());
  a.sendFeedback(quib_base::FeedbackMsg(quib_base::AUDIO_FEEDBACK, quib_base::REQUEST_OWNER_ID));
  EXPECT_EQ(ownerIds(), std::vector<std::string>{"o2"});

  ASSERT_TRUE(m_sonvex->removeInput("s2"));  // handed back to s1
  EXPECT_EQ(ownerIds(), std::vector<std::string>{"o1"});
  EXPECT_TRUE(a.hasAudioSource());
  a.sendFeedback(quib_base::FeedbackMsg(quib_base::AUDIO_FEEDBACK, quib_base::REQUEST_OWNER_ID));
  EXPECT_EQ(ownerIds(), std::vector<std::string>{"o1"});
  // The removed input has left its source.
  a.frames().take();
  source("s2").push(audioFrame(true, 0));
  source("s1").push(audioFrame(false, 0));
  EXPECT_EQ(a.frames().take().size(), 1u);
}

// Asks its source for the owner id from inside each frame delivery, as an
// audio packetizer does on its first frame.
class AskingDestination : public framekit::RecordingDestination {
 public:
  void onFrame(const quib_base::Frame& frame) override {
    RecordingDestination::onFrame(frame);
    sendFeedback(quib_base::FeedbackMsg(quib_base::AUDIO_FEEDBACK, quib_base::REQUEST_OWNER_ID));
  }
};

TEST_F(SonvexTest, OwnerRequestFromInsideTheFrameDeliveryIsAnswered) {
  make(false, 0);
  AskingDestination asking;
  m_sonvex->addOutput(&asking);
  addInput("s1");
  settle();
  asking.metaData().take();
  for (int i = 0; i < 3; ++i) speak("s1", 10);
  EXPECT_EQ(asking.frames().take().size(), 3u);
  const auto metaData = asking.metaData().take();
  ASSERT_EQ(metaData.size(), 3u);
  EXPECT_EQ(text(metaData.back().payload), "o1");
  m_sonvex.reset();  // before `asking` goes
}

TEST_F(SonvexTest, EachObjectRunsOneThreadAndItsTeardownLeavesSourcesAndOutputs) {
  const int before = ferux_test::threadCount();
  make(true, 200);
  EXPECT_EQ(ferux_test::threadCount(), before + 1);
  auto& a = output("A");
  m_sonvex->addOutput(&a);
  addInput("s1");
  addInput("s2");
  settle();
  m_visitor.take();
  m_sonvex.reset();
  EXPECT_EQ(ferux_test::settledThreadCount(before), before);
  EXPECT_TRUE(m_visitor.take().empty());  // no final list
  EXPECT_FALSE(a.hasAudioSource());
  source("s1").push(audioFrame(true, 0));
  EXPECT_TRUE(a.frames().take().empty());
}

// Sources and outputs destroyed while registered, by their owner on another
// thread: the ranking goes on exactly as if they were there, and nothing
// reaches them (under ASan a touch is a use after free).
TEST_F(SonvexTest, SourcesAndOutputsMayGoWhileRegistered) {
  make(false, 0);
  m_sonvex->addOutput(&output("A"));
  m_sonvex->addOutput(&output("B"));
  addInput("s1");
  addInput("s2");
  addInput("s3");
  EXPECT_EQ(changes(), (std::vector<std::string>{"/", "/ /", "/ s1/o1", "s2/o2 s1/o1"}));

  m_outputs.erase("A");  // held by s2
  speak("s1", 80);
  speak("s3", 60);  // takes the quietest holder's output, A, which is gone
  speak("s2", 70);  // and s2 takes it back
  EXPECT_EQ(changes(), (std::vector<std::string>{"s3/o3 s1/o1", "s2/o2 s1/o1"}));
  output("B").frames().take();
  speak("s1", 80);
  speak("s3", 60);
  EXPECT_EQ(output("B").frames().take().size(), 1u);

  m_sources.erase("s1");  // B's holder: B stays with it until it is removed
  ASSERT_TRUE(m_sonvex->removeInput("s1"));
  EXPECT_EQ(changes(), (std::vector<std::string>{"s2/o2 s3/o3"}));
  speak("s3", 60);
  EXPECT_EQ(output("B").frames().take().size(), 1u);

  // A source that goes before its addInput has run on the ranking thread.
  std::promise<void> gate;
  m_visitor.holdNextChange(gate.get_future().share());
  m_sonvex->addOutput(&output("C"));  // its change holds the ranking thread
  addInput("s4");
  m_sources.erase("s4");
  gate.set_value();
  EXPECT_EQ(changes(), (std::vector<std::string>{"s2/o2 s3/o3 /", "s2/o2 s3/o3 s4/o4"}));
  ASSERT_TRUE(m_sonvex->removeInput("s4"));
  EXPECT_EQ(changes(), (std::vector<std::string>{"s2/o2 s3/o3 /"}));
}

}  // namespace
