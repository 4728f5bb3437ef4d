#include "quib_base/selector/Sonvex.h"

#include <chrono>
#include <future>

#include <boost/asio/dispatch.hpp>

namespace quib_base {

DEFINE_LOGGER(Sonvex, "quib.Sonvex");

namespace {

constexpr int kMaxKey = 127;            // key of the loudest level (0 -dBov)
constexpr uint64_t kMuteAfterMs = 600;  // a holder silent longer than this is muted
constexpr auto kRemoveTimeout = std::chrono::seconds(1);

}  // namespace

uint64_t Sonvex::steadyNowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Runs the task at once on the ranking thread, else queues it there in order.
template <typename Task>
void Sonvex::dispatch(Task&& task) {
  boost::asio::dispatch(m_service->service(), std::forward<Task>(task));
}

// ---- Sonvex ----

Sonvex::Sonvex(Visitor* visitor, bool detectMute, uint32_t minChangeInterval, Clock clock)
    : m_detectMute(detectMute),
      m_minChangeInterval(minChangeInterval),
      m_clock(clock),
      m_service(std::make_shared<IOService>()),
      m_visitor(visitor) {}

Sonvex::~Sonvex() {
  // Each processor's destructor runs on the ranking thread: it leaves its
  // source there. Level reports queued meanwhile find no input.
  std::promise<void> released;
  dispatch([this, &released] {
    m_processors.clear();
    m_topK.clear();
    m_others.clear();
    released.set_value();
  });
  released.get_future().wait();
  // Stops and joins the thread; tasks still queued are dropped unrun.
  m_service.reset();
}

void Sonvex::addInput(FrameSource* source, const std::string& streamId, const std::string& ownerId) {
  ELOG_DEBUG("addInput: %s %s", streamId, ownerId);
  dispatch([this, source = Input::of(source), streamId, ownerId] { addInputInternal(source, streamId, ownerId); });
}

void Sonvex::addOutput(FrameDestination* output) {
  ELOG_DEBUG("addOutput");
  dispatch([this, output = Output::of(output)] { addOutputInternal(output); });
}

bool Sonvex::removeInput(const std::string& streamId) {
  ELOG_DEBUG("removeInput: %s", streamId);
  // Shared with the task, which may outlive this call after a timeout.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  dispatch([this, streamId, done] {
    removeInputInternal(streamId);
    done->set_value();
  });
  if (finished.wait_for(kRemoveTimeout) == std::future_status::ready) {
    return true;
  }
  ELOG_WARN("removeInput timeout: %s", streamId);
  return false;
}

void Sonvex::updateInput(const std::string& streamId, int key) {
  ELOG_TRACE("updateInput %s", streamId);
  dispatch([this, streamId, key] { updateInputInternal(streamId, key, true); });
}

void Sonvex::addInputInternal(const Input& source, const std::string& streamId, const std::string& ownerId) {
  if (m_processors.count(streamId)) {
    return;  // the first registration stays
  }
  auto processor = std::make_shared<AudioLevelProcessor>(this, source, streamId, ownerId, m_clock);
  m_processors.emplace(streamId, processor);
  if (m_unlinkedOutputs.empty()) {
    processor->m_iter = m_others.emplace(0, processor);
    return;
  }
  const Output output = m_unlinkedOutputs.back();
  m_unlinkedOutputs.pop_back();
  processor->setLinkedOutput(output);
  processor->m_iter = m_topK.emplace(0, processor);
  ELOG_DEBUG("triggerRankChange when addInput");
  triggerRankChange();
}

void Sonvex::addOutputInternal(const Output& output) {
  ELOG_DEBUG("addOutput %p %zu", static_cast<void*>(output.object), m_outputIndexes.size());
  // A known output keeps its index.
  m_outputIndexes.emplace(output.anchor.get(), static_cast<int>(m_outputIndexes.size()));
  if (!m_others.empty()) {
    // The loudest waiting input; among equal keys the one inserted last.
    auto loudest = std::prev(m_others.end());
    ProcessorPtr processor = loudest->second;
    const int key = loudest->first;
    m_others.erase(loudest);
    processor->setLinkedOutput(output);
    processor->m_iter = m_topK.emplace(key, processor);
  } else {
    m_unlinkedOutputs.push_back(output);
  }
  ELOG_DEBUG("triggerRankChange when addOutput");
  triggerRankChange();
}

void Sonvex::removeInputInternal(const std::string& streamId) {
  auto found = m_processors.find(streamId);
  if (found == m_processors.end()) {
    return;
  }
  ProcessorPtr processor = found->second;
  m_processors.erase(found);
  if (const Output output = processor->linkedOutput()) {
    m_topK.erase(processor->m_iter);
    // Unlinked before the output is handed on, so the output ends up
    // recording its new input as its audio source.
    processor->setLinkedOutput(Output());
    addOutputInternal(output);
  } else {
    m_others.erase(processor->m_iter);
  }
  // The last reference goes here: the processor leaves its source now.
}

void Sonvex::exchange(const ProcessorPtr& holder, int holderKey, const ProcessorPtr& waiter, int waiterKey) {
  const Output output = holder->linkedOutput();
  m_topK.erase(holder->m_iter);
  m_others.erase(waiter->m_iter);
  // Unlink first, so the output records the incoming input as its source.
  holder->setLinkedOutput(Output());
  waiter->setLinkedOutput(output);
  waiter->m_iter = m_topK.emplace(waiterKey, waiter);
  holder->m_iter = m_others.emplace(holderKey, holder);
}

void Sonvex::updateInputInternal(const std::string& streamId, int key, bool triggerChange) {
  ELOG_TRACE("updateInputInternal %s %d", streamId, key);
  auto found = m_processors.find(streamId);
  if (found == m_processors.end()) {
    return;  // a stale report of a removed input
  }
  ProcessorPtr processor = found->second;
  const int current = processor->m_iter->first;
  RankMap& own = processor->linkedOutput() ? m_topK : m_others;
  if (&own == &m_topK && !m_others.empty() && key < std::prev(m_others.end())->first) {
    // Quieter than the loudest waiting input (the last inserted on a tie):
    // they exchange places.
    ProcessorPtr loudest = std::prev(m_others.end())->second;
    exchange(processor, key, loudest, loudest->m_iter->first);
    ELOG_TRACE("triggerRankChange updateInputInternal %s remove in top", streamId);
    if (triggerChange) triggerRankChange();
  } else if (&own == &m_others && !m_topK.empty() && m_topK.begin()->first < key) {
    // Louder than the quietest holder (the first inserted on a tie).
    ProcessorPtr quietest = m_topK.begin()->second;
    exchange(quietest, quietest->m_iter->first, processor, key);
    ELOG_TRACE("triggerRankChange updateInputInternal %s add in top", streamId);
    if (triggerChange) triggerRankChange();
  } else if (key != current) {
    // Pure re-keying, behind the entries that already have the new key.
    own.erase(processor->m_iter);
    processor->m_iter = own.emplace(key, processor);
  }
  if (triggerChange && m_stashChange) {
    ELOG_TRACE("triggerRankChange updateInputInternal stash");
    triggerRankChange();
  }
}

void Sonvex::triggerRankChange() {
  const uint64_t now = m_clock();
  ELOG_TRACE("triggerRankChange %zu, %zu", static_cast<size_t>(now), static_cast<size_t>(m_lastChangeTime));
  // The first evaluation always passes, whatever the interval and however
  // young the clock.
  if (m_lastChangeTime != 0 && now - m_lastChangeTime < m_minChangeInterval) {
    ELOG_TRACE("within change interval");
    m_stashChange = true;  // runs at the next report or addition/removal that evaluates
    return;
  }
  m_lastChangeTime = now;
  m_stashChange = false;
  if (!m_visitor) {
    return;
  }
  ELOG_DEBUG("update output size: %zu", m_outputIndexes.size());
  RankList updates(m_outputIndexes.size());

  if (m_detectMute) {
    std::vector<std::string> muted;
    for (const auto& entry : m_topK) {
      const uint64_t last = entry.second->lastUpdateTime();
      // A frame voiced after `now` was read counts as just now.
      const uint64_t age = last > now ? 0 : now - last;
      if (age > kMuteAfterMs) muted.push_back(entry.second->streamId());
    }
    for (const std::string& id : muted) {
      ELOG_DEBUG("muted stream: %s", id);
      updateInputInternal(id, 0, false);
    }
  }

  for (const auto& entry : m_topK) {
    const AudioLevelProcessor& processor = *entry.second;
    const int index = m_outputIndexes.at(processor.linkedOutput().anchor.get());
    ELOG_DEBUG("update output index: %d, streamId: %s", index, processor.streamId());
    updates[static_cast<size_t>(index)] = {processor.streamId(), processor.ownerId()};
  }
  if (updates == m_lastUpdates) {
    return;
  }
  ELOG_DEBUG("Notify rank changes");
  m_lastUpdates = updates;
  m_visitor->onRankChange(std::move(updates));
}

// ---- AudioLevelProcessor ----

Sonvex::AudioLevelProcessor::AudioLevelProcessor(Sonvex* parent, const Input& source, const std::string& streamId,
                                                 const std::string& ownerId, Clock clock)
    : m_parent(parent), m_source(source.object), m_streamId(streamId), m_ownerId(ownerId), m_clock(clock) {
  // Last: frames may arrive from here on. A source closed since addInput
  // delivers nothing; the input is ranked all the same.
  PipelineAnchor::Pin pin(*source.anchor);
  if (pin.alive()) source.object->addAudioDestination(this);
}

Sonvex::AudioLevelProcessor::~AudioLevelProcessor() {
  // No frame arrives once the source has let go, so none reaches the output
  // while it is detached.
  detachSources();
  detachDestinations();
}

void Sonvex::AudioLevelProcessor::onFrame(const Frame& frame) {
  deliverFrame(frame);  // first, voiced or not
  const AudioFrameSpecificInfo& audio = frame.additionalInfo.audio;
  if (audio.voice) {
    m_lastUpdateTime.store(m_clock(), std::memory_order_relaxed);
    m_parent->updateInput(m_streamId, kMaxKey - static_cast<int>(audio.audioLevel));
  } else {
    ELOG_TRACE2(Sonvex::logger, "Frame from %p has no voice", m_source);
  }
}

void Sonvex::AudioLevelProcessor::onFeedback(const FeedbackMsg& msg) {
  if (msg.type == AUDIO_FEEDBACK && msg.cmd == REQUEST_OWNER_ID) {
    deliverOwnerData();
  }
}

void Sonvex::AudioLevelProcessor::deliverOwnerData() {
  ELOG_DEBUG2(Sonvex::logger, "deliver ownerID as metadata");
  // The payload is only read during the delivery.
  MetaData metaData{META_DATA_OWNER_ID, reinterpret_cast<uint8_t*>(const_cast<char*>(m_ownerId.data())),
                    static_cast<uint32_t>(m_ownerId.size())};
  deliverMetaData(metaData);
}

void Sonvex::AudioLevelProcessor::setLinkedOutput(const Output& output) {
  boost::mutex::scoped_lock lock(m_mutex);
  if (m_linkedOutput) {
    // An output that is gone has left this processor's list already.
    PipelineAnchor::Pin pin(*m_linkedOutput.anchor);
    if (pin.alive()) removeAudioDestination(m_linkedOutput.object);
  }
  m_linkedOutput = output;
  if (output) {
    PipelineAnchor::Pin pin(*output.anchor);
    if (pin.alive()) addAudioDestination(output.object);
  }
  deliverOwnerData();
}

Sonvex::Output Sonvex::AudioLevelProcessor::linkedOutput() const {
  boost::mutex::scoped_lock lock(m_mutex);
  return m_linkedOutput;
}

}  // namespace quib_base
