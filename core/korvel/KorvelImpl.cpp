#include "korvel/KorvelImpl.h"

#include "korvel/AudioSendAdapterImpl.h"
#include "korvel/VideoReceiveAdapterImpl.h"
#include "korvel/VideoSendAdapterImpl.h"

#include "korvel/thread/ProcessThreadProxy.h"
#include "korvel/thread/RTCProcessThread.h"
#include "korvel/thread/StaticTaskQueueFactory.h"
#include "rtc_base/event.h"
#include "rtc_base/logging.h"
#include "system_wrappers/clock.h"

namespace korvel {

KorvelImpl::KorvelImpl()
    : m_taskQueueFactory(createStaticTaskQueueFactory()),
      m_taskQueue(std::make_shared<rtc::TaskQueue>(
          m_taskQueueFactory->CreateTaskQueue("CallTaskQueue", webrtc::TaskQueueFactory::Priority::NORMAL))),
      m_eventLog(std::make_shared<webrtc::RtcEventLogNull>()) {}

KorvelImpl::~KorvelImpl() {
  if (StaticTaskQueueFactory::isCurrent("CallTaskQueue")) {
    // Waiting for the call queue here would wait for this very thread. The
    // call queue's proxy drops what this object still has pending.
    RTC_LOG(LS_ERROR) << "KorvelImpl destroyed on CallTaskQueue";
  } else {
    // A call creation still pending on the call queue uses the members
    // below: let it run before they go.
    rtc::Event drained;
    m_taskQueue->PostTask([&drained] { drained.Set(); });
    drained.Wait(rtc::Event::kForever, 3000);
  }
  // Members go in reverse order: the call (unless an adapter task still holds
  // it), the event log, the call queue, the factory.
}

void KorvelImpl::requestCall() {
  m_taskQueue->PostTask([this] {
    if (m_call) return;  // several receivers of one object share one call
    webrtc::CallConfig config(m_eventLog.get());
    config.task_queue_factory = m_taskQueueFactory.get();
    // The call owns the proxies; the shared threads behind them stay.
    m_call.reset(webrtc::Call::Create(config, webrtc::Clock::GetRealTimeClock(),
                                      std::make_unique<ProcessThreadProxy>(g_moduleThread->processThread()),
                                      std::make_unique<ProcessThreadProxy>(g_pacerThread->processThread())));
  });
}

VideoReceiveAdapter* KorvelImpl::createVideoReceiver(const Config& config) {
  requestCall();  // posted first: the receiver's set-up finds the call
  return new VideoReceiveAdapterImpl(this, config);
}

void KorvelImpl::destoryVideoReceiver(VideoReceiveAdapter* adapter) {
  delete static_cast<VideoReceiveAdapterImpl*>(adapter);
}

VideoSendAdapter* KorvelImpl::createVideoSender(const Config& config) { return new VideoSendAdapterImpl(this, config); }

void KorvelImpl::destoryVideoSender(VideoSendAdapter* adapter) { delete static_cast<VideoSendAdapterImpl*>(adapter); }

AudioReceiveAdapter* KorvelImpl::createAudioReceiver(const Config&) { return nullptr; }

void KorvelImpl::destoryAudioReceiver(AudioReceiveAdapter*) {}

AudioSendAdapter* KorvelImpl::createAudioSender(const Config& config) { return new AudioSendAdapterImpl(this, config); }

void KorvelImpl::destoryAudioSender(AudioSendAdapter* adapter) { delete static_cast<AudioSendAdapterImpl*>(adapter); }

Korvel* KorvelFactory::CreateKorvel() { return new KorvelImpl(); }

void KorvelFactory::DestroyKorvel(Korvel*) {}

}  // namespace korvel
