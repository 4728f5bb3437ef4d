// A stand-in for the korvel adapter library, linked into the tests that need
// to see exactly what a frame object asks of its adapters: it defines
// korvel::KorvelFactory::CreateKorvel, and every adapter object, video
// receiver and video sender it makes leaves a record that outlives it. A
// test plays the receiver's threads by calling the listeners of a record's
// configuration.
#ifndef QUIB_BASE_TEST_FRAMES_FAKEKORVEL_H_
#define QUIB_BASE_TEST_FRAMES_FAKEKORVEL_H_

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "korvel/Korvel.h"

namespace fake_korvel {

// One video receiver's life: its configuration and what it was given.
// While `holdPackets` is valid, every onRtpData waits for it inside the
// receiver; set it before the calls that are to wait.
struct ReceiverRecord {
  korvel::Korvel::Config config;
  std::shared_future<void> holdPackets;
  std::atomic<int> packetsInside{0};
  std::atomic<int> keyFrameRequests{0};
  std::atomic<int> packets{0};
  std::atomic<bool> destroyed{false};
  std::mutex mutex;
  std::vector<uint8_t> firstPacket;  // guarded by mutex
};

// One video sender's life. While `holdFeedback` is valid, every onRtcpData
// waits for it inside the sender; set it before the calls that are to wait.
struct SenderRecord {
  std::shared_future<void> holdFeedback;
  std::atomic<int> feedbackInside{0};
  std::atomic<int> feedbackCalls{0};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroyedUnderFeedback{false};  // a call was still inside
};

// One adapter object's life and the receivers and senders it made, in
// creation order.
struct KorvelRecord {
  std::atomic<bool> destroyed{false};
  std::mutex mutex;
  std::vector<std::shared_ptr<ReceiverRecord>> receivers;  // guarded by mutex
  std::vector<std::shared_ptr<SenderRecord>> senders;      // guarded by mutex

  std::shared_ptr<ReceiverRecord> receiver(size_t index);
  std::shared_ptr<SenderRecord> sender(size_t index);
  size_t receiverCount();
};

// Every adapter object made since the last clear, in creation order.
std::vector<std::shared_ptr<KorvelRecord>> korvels();
void clear();
// Receivers that exist now, over every adapter object.
int liveReceivers();

}  // namespace fake_korvel

#endif  // QUIB_BASE_TEST_FRAMES_FAKEKORVEL_H_
