// korvel::KorvelImpl: the adapter object behind korvel::Korvel. It owns one
// call of the engine, created on first need on the call queue, and serves
// its adapters as their CallOwner.
//
// Threads: create and destroy operations run on the caller's thread and
// take no lock; the call is created and used only on "CallTaskQueue". The
// object must not be destroyed on "CallTaskQueue".
#ifndef KORVEL_KORVELIMPL_H_
#define KORVEL_KORVELIMPL_H_

#include <memory>

#include "korvel/CallOwner.h"
#include "korvel/Korvel.h"

namespace korvel {

class KorvelImpl : public Korvel, public CallOwner {
 public:
  KorvelImpl();
  KorvelImpl(const KorvelImpl&) = delete;
  KorvelImpl& operator=(const KorvelImpl&) = delete;

  VideoReceiveAdapter* createVideoReceiver(const Config& config) override;
  void destoryVideoReceiver(VideoReceiveAdapter* adapter) override;
  VideoSendAdapter* createVideoSender(const Config& config) override;
  void destoryVideoSender(VideoSendAdapter* adapter) override;
  AudioReceiveAdapter* createAudioReceiver(const Config& config) override;
  void destoryAudioReceiver(AudioReceiveAdapter* adapter) override;
  AudioSendAdapter* createAudioSender(const Config& config) override;
  void destoryAudioSender(AudioSendAdapter* adapter) override;
  ~KorvelImpl() override;

  std::shared_ptr<webrtc::Call> call() override { return m_call; }
  std::shared_ptr<webrtc::TaskQueueFactory> taskQueueFactory() override { return m_taskQueueFactory; }
  std::shared_ptr<rtc::TaskQueue> taskQueue() override { return m_taskQueue; }
  std::shared_ptr<webrtc::RtcEventLog> eventLog() override { return m_eventLog; }

 private:
  // Posts the call's creation to the call queue (nothing when it exists by
  // the time the task runs).
  void requestCall();

  const std::shared_ptr<webrtc::TaskQueueFactory> m_taskQueueFactory;
  const std::shared_ptr<rtc::TaskQueue> m_taskQueue;
  const std::shared_ptr<webrtc::RtcEventLog> m_eventLog;
  std::shared_ptr<webrtc::Call> m_call;  // written and read on "CallTaskQueue"
};

}  // namespace korvel

#endif  // KORVEL_KORVELIMPL_H_
