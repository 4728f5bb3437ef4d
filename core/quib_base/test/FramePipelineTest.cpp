// Frame pipeline behaviour on one thread: routing by format, links and their
// pointers, metadata and feedback dispatch, destruction, and callbacks that
// throw.
#include "quib_base/MediaFramePipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>

#include "PipelineTestSupport.h"

namespace quib_base {
namespace {

using test::Journal;
using test::makeFrame;
using test::TestDestination;
using test::TestSource;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The destination class a format is expected to reach; kNone means that no destination may see the
// frame.
enum class Route { kNone, kAudio, kVideo, kData };

// Every enumerator plus the values on each side of every class range.
TEST(FramePipelineTest, FormatsRouteToTheirClassOnly) {
  // The format is a plain integer so that the table can hold values no enumerator names, such as
  // 913 or 0xFFFFFFFF.
  struct Case {
    uint32_t format;
    Route route;
  };
  // Expected classes are video for 100, 200 to 203 and 300, audio for 800 and 900 to 911, and data
  // for 912 alone. Since 912 directly follows the audio range, an upper bound one too high would
  // send data frames to audio destinations.
  const Case cases[] = {
      {0, Route::kNone},    {99, Route::kNone},   {100, Route::kVideo}, {101, Route::kNone},
      {199, Route::kNone},  {200, Route::kVideo}, {201, Route::kVideo}, {202, Route::kVideo},
      {203, Route::kVideo}, {204, Route::kNone},  {299, Route::kNone},  {300, Route::kVideo},
      {301, Route::kNone},  {799, Route::kNone},  {800, Route::kAudio}, {801, Route::kNone},
      {899, Route::kNone},  {900, Route::kAudio}, {901, Route::kAudio}, {902, Route::kAudio},
      {903, Route::kAudio}, {904, Route::kAudio}, {905, Route::kAudio}, {906, Route::kAudio},
      {907, Route::kAudio}, {908, Route::kAudio}, {909, Route::kAudio}, {910, Route::kAudio},
      {911, Route::kAudio}, {912, Route::kData},  {913, Route::kNone},  {0xFFFFFFFFu, Route::kNone},
  };
  // Declared first so that it outlives the source and destinations, which are handed its address.
  Journal journal;
  TestDestination audio("audio", &journal), video("video", &journal), data("data", &journal);
  TestSource source("src", &journal);  // destroyed first: it unlinks the destinations
  source.addAudioDestination(&audio);
  source.addVideoDestination(&video);
  source.addDataDestination(&data);
  // Adding the video destination journals an onVideoSourceChanged entry; dropping it here lets the
  // first case start from an empty journal.
  journal.take();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Frame frame = makeFrame(c.format);
    // The three predicates are checked against the same table as the delivery, so classification
    // and routing cannot drift apart unnoticed.
    EXPECT_EQ(isAudioFrame(frame), c.route == Route::kAudio);
    EXPECT_EQ(isVideoFrame(frame), c.route == Route::kVideo);
    EXPECT_EQ(isDataFrame(frame), c.route == Route::kData);

    source.deliverFrame(frame);
    const std::string suffix = ".onFrame " + std::to_string(c.format);
    switch (c.route) {
      case Route::kNone:
        // take() also empties the journal, so each case sees just its own entries. Matching the
        // whole list proves both that the right destination was called and that the other two were
        // not.
        EXPECT_THAT(journal.take(), IsEmpty());
        break;
      case Route::kAudio:
        EXPECT_THAT(journal.take(), ElementsAre("audio" + suffix));
        break;
      case Route::kVideo:
        EXPECT_THAT(journal.take(), ElementsAre("video" + suffix));
        break;
      case Route::kData:
        EXPECT_THAT(journal.take(), ElementsAre("data" + suffix));
        break;
    }
  }
}

// The three kinds of link behave alike; this table drives the link tests.
struct Kind {
  // Member pointers let one test body run the same steps for each kind of link; `format` is a
  // frame format that travels over that kind.
  const char* name;
  void (FrameSource::*add)(FrameDestination*);
  void (FrameSource::*remove)(FrameDestination*);
  bool (FrameDestination::*has)();
  FrameFormat format;
};

// The order of the rows matters to the tests that loop over the table and then compare one
// journal, such as the one that expects 902, 200 and 912 in turn.
const Kind kKinds[] = {
    {"audio", &FrameSource::addAudioDestination, &FrameSource::removeAudioDestination,
     &FrameDestination::hasAudioSource, FRAME_FORMAT_OPUS},
    {"video", &FrameSource::addVideoDestination, &FrameSource::removeVideoDestination,
     &FrameDestination::hasVideoSource, FRAME_FORMAT_VP8},
    {"data", &FrameSource::addDataDestination, &FrameSource::removeDataDestination, &FrameDestination::hasDataSource,
     FRAME_FORMAT_DATA},
};

// Frames only: the video kind also journals onVideoSourceChanged.
std::vector<std::string> framesOnly(std::vector<std::string> entries) {
  // Entries keep their order, since the callers compare sequences. The parameter is a copy of its
  // own, so its strings can be moved out.
  std::vector<std::string> frames;
  for (std::string& e : entries) {
    if (e.find(".onFrame") != std::string::npos) frames.push_back(std::move(e));
  }
  return frames;
}

TEST(FramePipelineTest, DeliveryKeepsListOrderAndDuplicates) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    Journal journal;
    TestSource source("src", &journal);
    TestDestination a("a", &journal), b("b", &journal);
    const std::string f = ".onFrame " + std::to_string(kind.format);

    (source.*kind.add)(&a);
    (source.*kind.add)(&b);
    (source.*kind.add)(&a);
    source.deliverFrame(makeFrame(kind.format));
    // The destination added twice gets the frame twice, in its own two places around b, so the
    // list neither merges nor groups duplicates.
    EXPECT_THAT(framesOnly(journal.take()), ElementsAre("a" + f, "b" + f, "a" + f));

    // One remove takes out both entries and clears the pointer.
    (source.*kind.remove)(&a);
    EXPECT_FALSE((a.*kind.has)());
    EXPECT_TRUE((b.*kind.has)());
    source.deliverFrame(makeFrame(kind.format));
    EXPECT_THAT(framesOnly(journal.take()), ElementsAre("b" + f));
    (source.*kind.remove)(&b);
  }
}

TEST(FramePipelineTest, RemovingANeverAddedDestinationStillClearsItsPointer) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    Journal journal;
    TestSource owner("owner", &journal), other("other", &journal);
    TestDestination listed("listed", &journal), stranger("stranger", &journal);
    (other.*kind.add)(&listed);
    (owner.*kind.add)(&stranger);
    // Without this check the EXPECT_FALSE after the remove would also pass if the pointer had
    // never been set.
    ASSERT_TRUE((stranger.*kind.has)());

    // `other` never added `stranger`, yet its remove clears the pointer that
    // names `owner`; `other`'s own list is left as it was.
    (other.*kind.remove)(&stranger);
    EXPECT_FALSE((stranger.*kind.has)());
    journal.take();
    other.deliverFrame(makeFrame(kind.format));
    owner.deliverFrame(makeFrame(kind.format));
    const std::string f = ".onFrame " + std::to_string(kind.format);
    // A link has two halves, the source's list and the destination's pointer. The remove by
    // `other` cleared just the pointer, so `owner` still lists `stranger` and its frames still
    // arrive.
    EXPECT_THAT(framesOnly(journal.take()), ElementsAre("listed" + f, "stranger" + f));

    (other.*kind.remove)(&listed);
    (owner.*kind.remove)(&stranger);
  }
}

// A destination holds one source pointer per kind, and each add overwrites it, while every source
// that added the destination keeps its own list entry.
TEST(FramePipelineTest, FeedbackGoesToTheSourceThatSetItselfLast) {
  Journal journal;
  TestSource a("A", &journal), b("B", &journal);
  TestDestination dest("dest", &journal);
  a.addAudioDestination(&dest);
  b.addAudioDestination(&dest);
  a.addVideoDestination(&dest);
  b.addVideoDestination(&dest);
  journal.take();

  dest.deliverFeedbackMsg(FeedbackMsg(AUDIO_FEEDBACK, REQUEST_OWNER_ID));
  dest.deliverFeedbackMsg(FeedbackMsg(VIDEO_FEEDBACK, REQUEST_KEY_FRAME));
  // Entries read type/command: 1/2 is audio feedback asking for the owner id, 0/0 is video
  // feedback asking for a key frame. B added itself last for both kinds, so A hears nothing.
  EXPECT_THAT(journal.take(), ElementsAre("B.onFeedback 1/2", "B.onFeedback 0/0"));

  // Leaving A clears the pointer (which names B): feedback now goes nowhere,
  // while both sources still deliver.
  a.removeAudioDestination(&dest);
  dest.deliverFeedbackMsg(FeedbackMsg(AUDIO_FEEDBACK, REQUEST_OWNER_ID));
  b.deliverFrame(makeFrame(FRAME_FORMAT_PCMU));
  a.deliverFrame(makeFrame(FRAME_FORMAT_PCMU));
  // One entry from three calls: the feedback found no pointer to follow, b still lists dest for
  // audio, and a took dest off its audio list with the remove.
  EXPECT_THAT(journal.take(), ElementsAre("dest.onFrame 900"));

  b.removeAudioDestination(&dest);
  a.removeVideoDestination(&dest);
  b.removeVideoDestination(&dest);
}

TEST(FramePipelineTest, FeedbackIsDispatchedByType) {
  // Type and command are plain integers so that values outside the enum, such as type 2, can be
  // sent through the dispatch.
  struct Case {
    uint32_t type;
    uint32_t cmd;
    const char* expected;  // null: nobody
  };
  const Case cases[] = {
      {AUDIO_FEEDBACK, REQUEST_OWNER_ID, "audio-src.onFeedback 1/2"},
      {AUDIO_FEEDBACK, RTCP_PACKET, "audio-src.onFeedback 1/3"},
      {VIDEO_FEEDBACK, REQUEST_KEY_FRAME, "video-src.onFeedback 0/0"},
      {VIDEO_FEEDBACK, SET_BITRATE, "video-src.onFeedback 0/1"},
      {2, REQUEST_KEY_FRAME, nullptr},
      {0xFFFFFFFFu, REQUEST_KEY_FRAME, nullptr},
  };
  Journal journal;
  // Each source is linked for a single kind, so the name in the journal shows which pointer the
  // dispatch followed. The data source is linked too, to show that an unknown type does not fall
  // through to it.
  TestSource audioSrc("audio-src", &journal), videoSrc("video-src", &journal), dataSrc("data-src", &journal);
  TestDestination dest("dest", &journal);
  audioSrc.addAudioDestination(&dest);
  videoSrc.addVideoDestination(&dest);
  dataSrc.addDataDestination(&dest);
  journal.take();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const FeedbackMsg msg(static_cast<FeedbackType>(c.type), static_cast<FeedbackCmd>(c.cmd));
    // Confirms that the out-of-range values survive the cast and the constructor; otherwise the
    // null cases would not test an unknown type at all.
    EXPECT_EQ(msg.type, c.type);
    EXPECT_EQ(msg.cmd, c.cmd);
    dest.deliverFeedbackMsg(msg);
    if (c.expected) {
      EXPECT_THAT(journal.take(), ElementsAre(c.expected));
    } else {
      EXPECT_THAT(journal.take(), IsEmpty());
    }
  }

  // Without a source of that kind, feedback is dropped.
  audioSrc.removeAudioDestination(&dest);
  videoSrc.removeVideoDestination(&dest);
  dest.deliverFeedbackMsg(FeedbackMsg(AUDIO_FEEDBACK, REQUEST_OWNER_ID));
  dest.deliverFeedbackMsg(FeedbackMsg(VIDEO_FEEDBACK, REQUEST_KEY_FRAME));
  EXPECT_THAT(journal.take(), IsEmpty());
  dataSrc.removeDataDestination(&dest);
}

// The kinds are added interleaved, video first, to show that kind decides before add order: both
// audio destinations come first, in the order they were added, then the video one.
TEST(FramePipelineTest, MetaDataGoesToAudioThenVideoNeverData) {
  Journal journal;
  TestSource source("src", &journal);
  TestDestination v1("v1", &journal), a1("a1", &journal), d1("d1", &journal), a2("a2", &journal);
  source.addVideoDestination(&v1);
  source.addAudioDestination(&a1);
  source.addDataDestination(&d1);
  source.addAudioDestination(&a2);
  journal.take();

  uint8_t owner[] = {'o', 'w', 'n', 'e', 'r'};
  // The payload is five bytes without a terminator, so a receiver has to go by the length. The
  // buffer is local and stays alive through the call below.
  const MetaData md{META_DATA_OWNER_ID, owner, sizeof(owner)};
  source.deliverMetaData(md);
  EXPECT_THAT(journal.take(), ElementsAre("a1.onMetaData owner", "a2.onMetaData owner", "v1.onMetaData owner"));

  source.removeVideoDestination(&v1);
  source.removeAudioDestination(&a1);
  source.removeDataDestination(&d1);
  source.removeAudioDestination(&a2);
}

TEST(FramePipelineTest, OnVideoSourceChangedOncePerVideoAdd) {
  Journal journal;
  TestSource source("src", &journal), other("other", &journal);
  TestDestination dest("dest", &journal);

  source.addVideoDestination(&dest);
  source.addVideoDestination(&dest);  // same source again: still called
  other.addVideoDestination(&dest);
  // Two calls come from the repeated add by `source` and one from `other`: the callback follows
  // the add itself, not a change of pointer.
  EXPECT_THAT(journal.take(),
              ElementsAre("dest.onVideoSourceChanged", "dest.onVideoSourceChanged", "dest.onVideoSourceChanged"));

  // Neither removal, unset, nor the other kinds call it.
  source.removeVideoDestination(&dest);
  other.removeVideoDestination(&dest);
  source.addAudioDestination(&dest);
  source.addDataDestination(&dest);
  // The removals above have already cleared the video pointer, so this also covers an unset with
  // nothing left to clear.
  dest.unsetVideoSource();
  EXPECT_THAT(journal.take(), IsEmpty());
  source.removeAudioDestination(&dest);
  source.removeDataDestination(&dest);
}

TEST(FramePipelineTest, DestroyedSourceClearsAudioAndVideoPointers) {
  Journal journal;
  // These are declared outside the inner block so that they outlive the source and can be
  // inspected after its destructor has run.
  TestDestination audio("audio", &journal), video("video", &journal), both("both", &journal);
  TestSource survivor("survivor", &journal);
  {
    TestSource source("src", &journal);
    source.addAudioDestination(&audio);
    // With two entries for the same destination, the source's destructor meets it twice and has to
    // cope with a pointer it has already cleared.
    source.addAudioDestination(&audio);
    source.addVideoDestination(&video);
    source.addAudioDestination(&both);
    source.addVideoDestination(&both);
    // All four pointers must be set at this point, or the checks after the block would prove
    // nothing.
    ASSERT_TRUE(audio.hasAudioSource() && video.hasVideoSource() && both.hasAudioSource() && both.hasVideoSource());
  }
  EXPECT_FALSE(audio.hasAudioSource());
  EXPECT_FALSE(video.hasVideoSource());
  EXPECT_FALSE(both.hasAudioSource());
  EXPECT_FALSE(both.hasVideoSource());

  journal.take();
  // A pointer left behind would lead this call into the destroyed source; with the pointer
  // cleared, the message is simply dropped.
  audio.deliverFeedbackMsg(FeedbackMsg(AUDIO_FEEDBACK, REQUEST_OWNER_ID));
  video.deliverFeedbackMsg(FeedbackMsg(VIDEO_FEEDBACK, REQUEST_KEY_FRAME));
  EXPECT_THAT(journal.take(), IsEmpty());

  // The destinations stay usable with another source.
  survivor.addAudioDestination(&audio);
  survivor.deliverFrame(makeFrame(FRAME_FORMAT_PCMA));
  EXPECT_THAT(journal.take(), ElementsAre("audio.onFrame 901"));
  survivor.removeAudioDestination(&audio);
}

// A destination destroyed while sources still list it leaves every list (each
// entry, each kind, each source); the sources deliver to the others and are
// destroyed later without reaching it (here after `stays`, which goes the
// same way). Under ASan a stale entry is a use after free.
TEST(FramePipelineTest, DestroyedDestinationLeavesEveryListOfEverySource) {
  Journal journal;
  TestSource first("first", &journal), second("second", &journal);
  TestDestination stays("stays", &journal);
  // Held on the heap so that it can be destroyed in the middle of the test while both sources
  // still list it.
  auto goes = std::make_unique<TestDestination>("goes", &journal);
  // For each kind the list becomes goes, stays, goes. The destructor must take out the entries on
  // both sides and leave the one between them in place.
  for (const Kind& kind : kKinds) {
    (first.*kind.add)(goes.get());
    (first.*kind.add)(&stays);
    (first.*kind.add)(goes.get());
  }
  second.addAudioDestination(goes.get());
  second.addAudioDestination(&stays);
  goes.reset();
  journal.take();

  for (const Kind& kind : kKinds) first.deliverFrame(makeFrame(kind.format));
  second.deliverFrame(makeFrame(FRAME_FORMAT_OPUS));
  // Metadata walks the audio and video lists as well, so a stale entry would be hit here too;
  // framesOnly then filters its journal entries out. The const_cast is there because the payload
  // pointer is not const.
  first.deliverMetaData(MetaData{META_DATA_OWNER_ID, reinterpret_cast<uint8_t*>(const_cast<char*>("o")), 1});
  // The first three entries come from `first` in kKinds order, the last from the Opus frame of
  // `second`. Each appears once, as `stays` was added once per list.
  EXPECT_THAT(framesOnly(journal.take()),
              ElementsAre("stays.onFrame 902", "stays.onFrame 200", "stays.onFrame 912", "stays.onFrame 902"));
  // This pointer names `second`, the last to add `stays` for audio, and the departure of `goes`
  // must not disturb it.
  EXPECT_TRUE(stays.hasAudioSource());
}

// A destination that throws from one of its callbacks.
class ThrowingDestination : public TestDestination {
 public:
  using TestDestination::TestDestination;
  // The call is journalled before the throw, so the test can see that the callback was reached.
  void onFrame(const Frame& frame) override {
    TestDestination::onFrame(frame);
    throw std::runtime_error("onFrame");
  }
};

// A callback's exception reaches the caller, later destinations are skipped,
// and the list lock is released: a link change from another thread (which
// needs the exclusive lock) completes.
TEST(FramePipelineTest, ThrowingCallbackPropagatesAndReleasesTheLock) {
  // If the lock stayed held, the failed assertion below would return into the future's destructor,
  // which waits for the blocked thread; the watchdog is there for that hang.
  test::Watchdog watchdog(std::chrono::seconds(60), "ThrowingCallbackPropagatesAndReleasesTheLock");
  Journal journal;
  TestSource source("src", &journal);
  TestDestination first("first", &journal), last("last", &journal);
  ThrowingDestination thrower("thrower", &journal);
  source.addAudioDestination(&first);
  source.addAudioDestination(&thrower);
  source.addAudioDestination(&last);

  EXPECT_THROW(source.deliverFrame(makeFrame(FRAME_FORMAT_OPUS)), std::runtime_error);
  // The destination after the thrower is missing because the exception leaves the delivery loop at
  // once.
  EXPECT_THAT(journal.take(), ElementsAre("first.onFrame 902", "thrower.onFrame 902"));

  // std::launch::async forces a real second thread. A deferred task would not start until get(),
  // and wait_for would never report it ready.
  auto change = std::async(std::launch::async, [&] { source.removeAudioDestination(&thrower); });
  ASSERT_EQ(change.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "list lock still held";
  // Rethrows here if the removal itself threw on the other thread.
  change.get();
  source.deliverFrame(makeFrame(FRAME_FORMAT_OPUS));
  // With the thrower unlinked the same list works on, and `last`, skipped before, now gets its
  // frame.
  EXPECT_THAT(journal.take(), ElementsAre("first.onFrame 902", "last.onFrame 902"));

  source.removeAudioDestination(&first);
  source.removeAudioDestination(&last);
}

}  // namespace
}  // namespace quib_base
