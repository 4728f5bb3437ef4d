/*
 * Builds fake adapters that write what happens to them into shared records. CreateKorvel lists a
 * new record in g_korvels and hands it to a FakeKorvel, which adds a further record for each video
 * receiver or sender it creates. Fake and lists share ownership of a record, so a test can read it
 * after the fake is deleted. g_mutex guards the global list, and each KorvelRecord's own mutex
 * guards its two lists.
 */
#include "FakeKorvel.h"

#include <cstdlib>

namespace fake_korvel {
namespace {

std::mutex g_mutex;
std::vector<std::shared_ptr<KorvelRecord>> g_korvels;  // guarded by g_mutex
// Kept apart from the records, so clear() does not reset it.
std::atomic<int> g_liveReceivers{0};

class FakeReceiver final : public korvel::VideoReceiveAdapter {
 public:
  explicit FakeReceiver(std::shared_ptr<ReceiverRecord> record) : m_record(std::move(record)) { ++g_liveReceivers; }
  ~FakeReceiver() {
    m_record->destroyed = true;
    --g_liveReceivers;
  }

  int onRtpData(char* data, int len) override {
    // The atomic post-increment lets exactly one call see 0, even when several threads deliver at
    // once; the count therefore reaches 1 before firstPacket is filled.
    if (m_record->packets++ == 0) {
      std::lock_guard<std::mutex> lock(m_record->mutex);
      m_record->firstPacket.assign(data, data + len);
    }
    ++m_record->packetsInside;
    // A default-constructed shared_future is not valid, so calls pass straight through unless a
    // test has set one; packetsInside shows how many are being held.
    if (m_record->holdPackets.valid()) m_record->holdPackets.wait();
    --m_record->packetsInside;
    return len;
  }
  void requestKeyFrame() override { ++m_record->keyFrameRequests; }

 private:
  const std::shared_ptr<ReceiverRecord> m_record;
};

class FakeSender final : public korvel::VideoSendAdapter {
 public:
  explicit FakeSender(std::shared_ptr<SenderRecord> record) : m_record(std::move(record)) {}
  ~FakeSender() {
    // Recorded before `destroyed`, so a test that sees `destroyed` set can rely on this flag being
    // final.
    if (m_record->feedbackInside > 0) m_record->destroyedUnderFeedback = true;
    m_record->destroyed = true;
  }

  void onFrame(const quib_base::Frame&) override {}
  int onRtcpData(char*, int len) override {
    ++m_record->feedbackCalls;
    ++m_record->feedbackInside;
    if (m_record->holdFeedback.valid()) m_record->holdFeedback.wait();
    --m_record->feedbackInside;
    return len;
  }
  uint32_t ssrc() override { return 0x5E4D0001; }
  void reset() override {}

 private:
  const std::shared_ptr<SenderRecord> m_record;
};

class FakeKorvel : public korvel::Korvel {
 public:
  explicit FakeKorvel(std::shared_ptr<KorvelRecord> record) : m_record(std::move(record)) {}
  ~FakeKorvel() override { m_record->destroyed = true; }

  korvel::VideoReceiveAdapter* createVideoReceiver(const Config& config) override {
    auto record = std::make_shared<ReceiverRecord>();
    // Filled in before the record is listed, so a test that finds the record sees the complete
    // configuration.
    record->config = config;
    {
      std::lock_guard<std::mutex> lock(m_record->mutex);
      m_record->receivers.push_back(record);
    }
    return new FakeReceiver(record);
  }
  void destoryVideoReceiver(korvel::VideoReceiveAdapter* adapter) override {
    // FakeReceiver is the concrete type behind each adapter made here, so deleting through it runs
    // its destructor whatever the base declares.
    delete static_cast<FakeReceiver*>(adapter);
  }
  korvel::VideoSendAdapter* createVideoSender(const Config&) override {
    auto record = std::make_shared<SenderRecord>();
    {
      std::lock_guard<std::mutex> lock(m_record->mutex);
      m_record->senders.push_back(record);
    }
    return new FakeSender(record);
  }
  void destoryVideoSender(korvel::VideoSendAdapter* adapter) override { delete static_cast<FakeSender*>(adapter); }
  korvel::AudioReceiveAdapter* createAudioReceiver(const Config&) override { return nullptr; }
  void destoryAudioReceiver(korvel::AudioReceiveAdapter*) override {}
  // Unlike the audio receiver calls, which yield null and do nothing, either audio sender call
  // ends the process.
  korvel::AudioSendAdapter* createAudioSender(const Config&) override { std::abort(); }
  void destoryAudioSender(korvel::AudioSendAdapter*) override { std::abort(); }

 private:
  const std::shared_ptr<KorvelRecord> m_record;
};

}  // namespace

std::shared_ptr<ReceiverRecord> KorvelRecord::receiver(size_t index) {
  std::lock_guard<std::mutex> lock(mutex);
  // Null for an index not reached yet: with one receiver made, receiver(1) is null, so a test can
  // poll for it.
  return index < receivers.size() ? receivers[index] : nullptr;
}

std::shared_ptr<SenderRecord> KorvelRecord::sender(size_t index) {
  std::lock_guard<std::mutex> lock(mutex);
  return index < senders.size() ? senders[index] : nullptr;
}

size_t KorvelRecord::receiverCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return receivers.size();
}

std::vector<std::shared_ptr<KorvelRecord>> korvels() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Returns a copy, so the caller can walk it without the lock while CreateKorvel appends.
  return g_korvels;
}

void clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Drops just the list's references; fakes still alive keep writing to their records.
  g_korvels.clear();
}

int liveReceivers() { return g_liveReceivers; }

}  // namespace fake_korvel

korvel::Korvel* korvel::KorvelFactory::CreateKorvel() {
  auto record = std::make_shared<fake_korvel::KorvelRecord>();
  {
    std::lock_guard<std::mutex> lock(fake_korvel::g_mutex);
    fake_korvel::g_korvels.push_back(record);
  }
  return new fake_korvel::FakeKorvel(record);
}

void korvel::KorvelFactory::DestroyKorvel(korvel::Korvel*) {}
