// Audio ranking: keeps the loudest of any number of audio inputs mapped onto
// a set of outputs that only grows, one input per output, and reports every
// change of the mapping to a Visitor as one (stream id, owner id) pair per
// output, in the order the outputs were first added.
//
// Each input gets a level processor that stands between its source and the
// output it holds: it forwards frames unchanged on the delivering thread and
// queues the level of each voiced frame (RFC 6464 -dBov, turned into a key
// 127 - level, larger is louder) to the ranking thread.
//
// Threads: all ranking state lives on the object's own IO service thread;
// every operation that reads or changes it runs as a task there, so it needs
// no lock. Frames never wait for that thread.
//
// Lifetime of inputs and outputs: each is held with its pipeline anchor, and
// the ranking thread calls into one only while pinning it. A source or an
// output destroyed while registered (on any thread) is simply no longer
// linked: the ranking goes on as if it were there.
#ifndef QUIB_BASE_SELECTOR_SONVEX_H_
#define QUIB_BASE_SELECTOR_SONVEX_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "common/IOService.h"
#include "ferux/logger.h"
#include "quib_base/MediaFramePipeline.h"

namespace quib_base {

class Sonvex {
 public:
  using RankList = std::vector<std::pair<std::string, std::string>>;  // (stream id, owner id) per output

  // Receiver of rank changes, called on the ranking thread. Not owned: the
  // ranking object never deletes it.
  class Visitor {
   public:
    virtual void onRankChange(RankList updates) = 0;

   protected:
    ~Visitor() = default;
  };

  // Milliseconds of a monotonic clock. Injected so tests can drive time.
  using Clock = uint64_t (*)();
  static uint64_t steadyNowMs();

  class AudioLevelProcessor;

  // Starts the object's IO service thread. `minChangeInterval`: least time
  // between two evaluations of the ranking, in milliseconds.
  Sonvex(Visitor* visitor, bool detectMute, uint32_t minChangeInterval, Clock clock = &steadyNowMs);
  // Releases every input on the ranking thread, then stops and joins it. No
  // final list goes to the Visitor. Never on the ranking thread itself.
  virtual ~Sonvex();

  Sonvex(const Sonvex&) = delete;
  Sonvex& operator=(const Sonvex&) = delete;

  // Registers `source` (not null, alive during the call) under `streamId`. A
  // known stream id is ignored. Returns without waiting.
  void addInput(FrameSource* source, const std::string& streamId, const std::string& ownerId);
  // Adds an output (not null, alive during the call). A known output keeps
  // its index and is offered again. Returns without waiting.
  void addOutput(FrameDestination* output);
  // Removes an input; an unknown id changes nothing. Blocks until the
  // removal has run (true: the source is no longer used) or 1 second has
  // passed (false: the removal still runs later).
  bool removeInput(const std::string& streamId);
  // A level report of a processor, from the delivering thread.
  void updateInput(const std::string& streamId, int key);

  // A source or an output as the ranking thread holds it: the object, which
  // it calls only under a pin of the anchor, and the anchor, which also
  // tells outputs apart (an address may be reused once an object is gone).
  template <typename Object>
  struct Held {
    Object* object = nullptr;
    std::shared_ptr<PipelineAnchor> anchor;

    static Held of(Object* object) { return {object, object->anchor()}; }
    explicit operator bool() const { return object != nullptr; }
  };
  using Input = Held<FrameSource>;
  using Output = Held<FrameDestination>;

 private:
  using ProcessorPtr = std::shared_ptr<AudioLevelProcessor>;
  using RankMap = std::multimap<int, ProcessorPtr>;  // ascending key; ties keep insertion order

  // Ranking thread only, below.
  void addInputInternal(const Input& source, const std::string& streamId, const std::string& ownerId);
  void addOutputInternal(const Output& output);
  void removeInputInternal(const std::string& streamId);
  void updateInputInternal(const std::string& streamId, int key, bool triggerChange);
  void triggerRankChange();
  // Moves `holder` (in m_topK) to m_others under `holderKey` and `waiter` (in
  // m_others) to m_topK under `waiterKey`, handing over the holder's output.
  void exchange(const ProcessorPtr& holder, int holderKey, const ProcessorPtr& waiter, int waiterKey);

  template <typename Task>
  void dispatch(Task&& task);

  // Settings, fixed after construction.
  const bool m_detectMute;
  const uint32_t m_minChangeInterval;
  const Clock m_clock;

  // State, ranking thread only.
  bool m_stashChange = false;                                      // an evaluation was refused by the throttle
  uint64_t m_lastChangeTime = 0;                                   // clock ms of the last evaluation that passed
  std::vector<Output> m_unlinkedOutputs;                           // free outputs, a stack
  std::unordered_map<const PipelineAnchor*, int> m_outputIndexes;  // every output ever added, by its anchor
  std::unordered_map<std::string, ProcessorPtr> m_processors;      // every input, by stream id
  RankMap m_topK;                                                  // inputs that hold an output
  RankMap m_others;                                                // inputs that wait
  RankList m_lastUpdates;                                          // the list last handed to the Visitor

  // Owned: the ranking thread. Released first in the destructor's body.
  std::shared_ptr<IOService> m_service;

  // Not owned: outlives this object.
  Visitor* const m_visitor;

  DECLARE_LOGGER();
};

// Stands between an input's source and the output it holds. Audio destination
// of its source, audio source of its linked output; its own destination list
// holds the linked output and nothing else. Created and destroyed on the
// ranking thread; onFrame and onFeedback run on the threads that deliver.
class Sonvex::AudioLevelProcessor : public FrameDestination, public FrameSource {
 public:
  // Registers with `source`, if it is still there, as its last step: frames
  // may arrive from then on.
  AudioLevelProcessor(Sonvex* parent, const Input& source, const std::string& streamId, const std::string& ownerId,
                      Clock clock);
  // Leaves the source (waiting for a delivery in progress), then detaches
  // the linked output.
  ~AudioLevelProcessor() override;

  // Forwards the frame to the linked output, then reports a voiced frame's level.
  void onFrame(const Frame& frame) override;
  // Answers the output's owner-id request; other feedback is dropped.
  void onFeedback(const FeedbackMsg& msg) override;

  // Sends the owner id as META_DATA_OWNER_ID metadata to the linked output.
  void deliverOwnerData();

  // Unlinks the current output, links `output` (empty: none) and tells it
  // the owner id. An output that is gone is held but not linked.
  void setLinkedOutput(const Output& output);
  Output linkedOutput() const;

  const std::string& streamId() const { return m_streamId; }
  const std::string& ownerId() const { return m_ownerId; }
  // Clock ms of the last voiced frame; 0 before the first.
  uint64_t lastUpdateTime() const { return m_lastUpdateTime.load(std::memory_order_relaxed); }

  RankMap::iterator m_iter;  // its entry in m_topK or m_others; ranking thread only

 private:
  // Not owned: the parent outlives its processors. The source is only
  // named in the log.
  Sonvex* const m_parent;
  const void* const m_source;

  const std::string m_streamId;
  const std::string m_ownerId;
  const Clock m_clock;

  std::atomic<uint64_t> m_lastUpdateTime{0};  // written by the delivering thread, read by the ranking thread

  mutable boost::mutex m_mutex;  // guards m_linkedOutput and the relinking
  Output m_linkedOutput;         // empty while it holds none
};

}  // namespace quib_base

#endif  // QUIB_BASE_SELECTOR_SONVEX_H_
