#include "DtlsTransport.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <utility>

#include "LibNiceConnection.h"
#include "PacketPool.h"
#include "dtls/DtlsSocket.h"
#include "rtp/RtpBytes.h"
#include "thread/ThreadCheck.h"

namespace ferux {

DEFINE_LOGGER(DtlsTransport, "DtlsTransport");
DEFINE_LOGGER(TimeoutChecker, "TimeoutChecker");

std::mutex DtlsTransport::dtls_mutex;

namespace {

// Shortest packets worth unprotecting: the RTP fixed header, the RTCP
// common header plus sender SSRC.
constexpr int kMinRtpLength = 12;
constexpr int kMinRtcpLength = 8;
// A protected packet no longer than its trailer carries nothing.
constexpr int kMinProtectedLength = 10;
// Room for a packet record and what SRTP appends to it.
constexpr std::size_t kProtectBufferSize = 5000;

// Where an outgoing packet is protected: a buffer of the calling thread (the
// transport's worker) stays in that core's cache across all the worker's
// transports, where one per transport would be cold by its next packet. The
// bytes are handed to ICE before write returns.
char* protectBuffer() {
  thread_local char buffer[kProtectBufferSize];
  return buffer;
}

void wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(&secret[0], secret.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// TimeoutChecker

TimeoutChecker::TimeoutChecker(DtlsTransport* transport, dtls::DtlsSocketContext* ctx)
    : transport_(transport), socket_context_(ctx), scheduled_task_(std::make_shared<ScheduledTaskReference>()) {}

TimeoutChecker::~TimeoutChecker() { cancel(); }

void TimeoutChecker::scheduleCheck() {
  FERUX_ON_WORKER(transport_->getWorker(), "TimeoutChecker::scheduleCheck");
  cancel();
  check_seconds_ = kInitialSecsPerTimeoutCheck;
  if (transport_->getTransportState() != TRANSPORT_READY) {
    scheduleNext();
  }
}

void TimeoutChecker::cancel() { transport_->getWorker()->unschedule(scheduled_task_); }

void TimeoutChecker::scheduleNext() {
  // The transport owns this checker: holding it keeps both alive.
  std::weak_ptr<Transport> weak_transport = transport_->weak_from_this();
  scheduled_task_ = transport_->getWorker()->scheduleFromNow(
      [weak_transport, this] {
        if (auto transport = weak_transport.lock()) {
          check();
        }
      },
      std::chrono::seconds(check_seconds_));
}

void TimeoutChecker::check() {
  if (transport_->getTransportState() == TRANSPORT_READY) {
    return;
  }
  const unsigned taken = max_checks_;
  if (taken != 0) {
    --max_checks_;
    // A server only counts: it answers the client's flights as they come.
    if (!transport_->isServer_) {
      std::lock_guard<std::mutex> lock(DtlsTransport::dtls_mutex);
      socket_context_->handleTimeout();
    }
    transport_->reportDeferredStates();
    scheduleNext();
    return;
  }
  transport_->onHandshakeFailed(socket_context_, "Dtls Timeout on TimeoutChecker");
  transport_->reportDeferredStates();
}

// ---------------------------------------------------------------------------
// DtlsTransport

DtlsTransport::DtlsTransport(MediaType med, const std::string& transport_name, const std::string& connection_id,
                             bool bundle, bool rtcp_mux, std::weak_ptr<TransportListener> transport_listener,
                             const IceConfig& iceConfig, std::string username, std::string password, bool isServer,
                             std::shared_ptr<Worker> worker, std::shared_ptr<IOWorker> io_worker)
    : Transport(med, transport_name, connection_id, bundle, rtcp_mux, std::move(transport_listener), iceConfig,
                std::move(worker), std::move(io_worker)),
      isServer_(isServer) {
  if (isServer_) {
    ELOG_DEBUG("%s message: creating  passive-server", toLog());
  } else {
    ELOG_DEBUG("%s message: creating active-client", toLog());
  }
  auto makeContext = [this] {
    auto ctx = std::make_unique<dtls::DtlsSocketContext>();
    if (isServer_) {
      ctx->createServer();
    } else {
      ctx->createClient();
    }
    ctx->setDtlsReceiver(this);
    return ctx;
  };
  dtlsRtp = makeContext();
  if (!rtcp_mux_) {
    dtlsRtcp = makeContext();
  }
  iceConfig_.connection_id = connection_id_;
  iceConfig_.transport_name = transport_name;
  iceConfig_.ice_components = rtcp_mux_ ? 1 : 2;
  iceConfig_.media_type = med;
  iceConfig_.username = std::move(username);
  iceConfig_.password = std::move(password);
  ice_.reset(LibNiceConnection::create(iceConfig_, io_worker_));
  rtp_timeout_checker_ = std::make_unique<TimeoutChecker>(this, dtlsRtp.get());
  if (dtlsRtcp) {
    rtcp_timeout_checker_ = std::make_unique<TimeoutChecker>(this, dtlsRtcp.get());
  }
}

DtlsTransport::~DtlsTransport() {
  // On whatever thread lets go of the transport last: nobody else uses it.
  if (state_ != TRANSPORT_FINISHED) {
    closeNow();
  }
}

void DtlsTransport::start() {
  std::weak_ptr<Transport> self = weak_from_this();
  if (self.expired()) {
    ELOG_ERROR("%s message: cannot start a transport that no shared pointer owns", toLog());
    return;
  }
  ice_->setIceListener(std::move(self));
  ice_->copyLogContextFrom(*this);
  ice_->start();
}

void DtlsTransport::close() {
  FERUX_ON_WORKER(worker_, "DtlsTransport::close");
  closeNow();
}

void DtlsTransport::closeNow() {
  running_ = false;
  rtp_timeout_checker_->cancel();
  if (rtcp_timeout_checker_) {
    rtcp_timeout_checker_->cancel();
  }
  // After this no packet, candidate or ICE state reaches us.
  ice_->close();
  dtlsRtp->close();
  if (dtlsRtcp) {
    dtlsRtcp->close();
  }
  state_ = TRANSPORT_FINISHED;
}

bool DtlsTransport::isDtlsPacket(const char* buf, int len) {
  return len > 0 &&
         dtls::DtlsSocketContext::demuxPacket(reinterpret_cast<const unsigned char*>(buf),
                                              static_cast<unsigned int>(len)) == dtls::DtlsSocketContext::dtls;
}

void DtlsTransport::onIceData(packetPtr packet) {
  FERUX_ON_WORKER(worker_, "DtlsTransport::onIceData");
  if (!running_) {
    return;
  }
  const char* data = packet->data;
  const int len = packet->length;
  if (isDtlsPacket(data, len)) {
    dtls::DtlsSocketContext* ctx = packet->comp == 1 ? dtlsRtp.get() : dtlsRtcp.get();
    if (ctx == nullptr) {
      return;  // a second component that this transport does not have
    }
    {
      std::lock_guard<std::mutex> lock(dtls_mutex);
      ctx->read(reinterpret_cast<const unsigned char*>(data), static_cast<unsigned int>(len));
    }
    reportDeferredStates();
    return;
  }
  if (state_ != TRANSPORT_READY || len < kMinRtcpLength) {
    return;
  }
  const bool rtcp = rtp_bytes::isRtcp(data, len);
  if (!rtcp && len < kMinRtpLength) {
    return;
  }
  SrtpChannel* channel = (dtlsRtcp && packet->comp == 2) ? srtcp_.get() : srtp_.get();
  if (channel == nullptr) {
    return;
  }
  auto unprotected = makePacket(packet->comp, data, len, VIDEO_PACKET, packet->received_time_ms);
  const int result = rtcp ? channel->unprotectRtcp(unprotected->data, &unprotected->length)
                          : channel->unprotectRtp(unprotected->data, &unprotected->length);
  if (result < 0) {
    return;
  }
  if (auto listener = transport_listener_.lock()) {
    listener->onTransportData(std::move(unprotected), this);
  }
}

int DtlsTransport::protect(char* buffer, bool rtcp, int len) {
  SrtpChannel* channel = (rtcp && dtlsRtcp) ? srtcp_.get() : srtp_.get();
  if (channel == nullptr) {
    return -1;
  }
  const int result = rtcp ? channel->protectRtcp(buffer, &len) : channel->protectRtp(buffer, &len);
  return result < 0 ? -1 : len;
}

void DtlsTransport::write(char* data, int len) {
  FERUX_ON_WORKER(worker_, "DtlsTransport::write");
  if (!ice_ || !running_ || state_ != TRANSPORT_READY) {
    return;
  }
  if (data == nullptr || len < 2 || len > DataPacket::kMaxLength) {
    return;  // no second byte to classify, or more than a packet record
  }
  char* const buffer = protectBuffer();
  std::memcpy(buffer, data, static_cast<size_t>(len));
  const bool rtcp = rtp_bytes::isRtcp(buffer, len);
  const int comp = (rtcp && !rtcp_mux_) ? 2 : 1;
  // Nothing leaves before ICE is connected, nothing unprotected after.
  if (ice_->checkIceState() != READY) {
    return;
  }
  const int protected_len = protect(buffer, rtcp, len);
  if (protected_len <= kMinProtectedLength) {
    return;
  }
  // sendData itself sends nothing unless ICE is still connected.
  writeOnIce(comp, buffer, protected_len);
}

void DtlsTransport::onDtlsPacket(dtls::DtlsSocketContext* ctx, const unsigned char* data, unsigned int len) {
  FERUX_ON_WORKER(worker_, "DtlsTransport::onDtlsPacket");
  const int comp = (ctx == dtlsRtcp.get() && dtlsRtcp) ? 2 : 1;
  writeDtlsPacket(ctx, std::make_shared<DataPacket>(comp, data, static_cast<int>(len)));
}

void DtlsTransport::writeDtlsPacket(dtls::DtlsSocketContext*, packetPtr packet) {
  FERUX_ON_WORKER(worker_, "DtlsTransport::writeDtlsPacket");
  writeOnIce(packet->comp, packet->data, packet->length);
}

void DtlsTransport::onCandidate(const CandidateInfo& candidate, IceConnection*) {
  FERUX_ON_IO_WORKER(io_worker_, "DtlsTransport::onCandidate");
  if (auto listener = transport_listener_.lock()) {
    listener->onCandidate(candidate, this);
  }
}

void DtlsTransport::updateIceState(IceState state, IceConnection* conn) {
  // Without a running IO worker the ICE connection fails at start, on the
  // thread that started it: only then is the caller another thread.
  FERUX_ON_IO_WORKER(io_worker_ && io_worker_->isRunning() ? io_worker_.get() : nullptr,
                     "DtlsTransport::updateIceState");
  std::weak_ptr<Transport> weak_transport = weak_from_this();
  worker_->task([weak_transport, state, conn] {
    if (auto transport = weak_transport.lock()) {
      static_cast<DtlsTransport*>(transport.get())->updateIceStateSync(state, conn);
    }
  });
}

void DtlsTransport::updateIceStateSync(IceState state, IceConnection*) {
  FERUX_ON_WORKER(worker_, "DtlsTransport::updateIceStateSync");
  if (!running_) {
    return;
  }
  switch (state) {
    case INITIAL:
      updateTransportState(TRANSPORT_STARTED);
      break;
    case CANDIDATES_RECEIVED:
      updateTransportState(TRANSPORT_GATHERED);
      break;
    case READY:
      if (isServer_) {
        // The server waits for the client's flights, but not for ever.
        rtp_timeout_checker_->scheduleCheck();
        if (rtcp_timeout_checker_) {
          rtcp_timeout_checker_->scheduleCheck();
        }
        break;
      }
      if (!dtlsRtp->started) {
        ELOG_INFO("%s message: DTLSRTP Start, transportName: %s", toLog(), transport_name);
        dtlsRtp->start();
        rtp_timeout_checker_->scheduleCheck();
      }
      if (dtlsRtcp && !dtlsRtcp->started) {
        dtlsRtcp->start();
        rtcp_timeout_checker_->scheduleCheck();
      }
      reportDeferredStates();
      break;
    case FINISHED:
      break;
    case FAILED:
      running_ = false;
      updateTransportState(TRANSPORT_FAILED);
      break;
  }
}

void DtlsTransport::onHandshakeCompleted(dtls::DtlsSocketContext* ctx, std::string clientKey, std::string serverKey,
                                         std::string) {
  FERUX_ON_WORKER(worker_, "DtlsTransport::onHandshakeCompleted");
  // The first key is always this side's sending key.
  if (isServer_) {
    std::swap(clientKey, serverKey);
  }
  applyHandshakeCompleted(ctx, clientKey, serverKey);
  wipe(clientKey);
  wipe(serverKey);
}

void DtlsTransport::applyHandshakeCompleted(dtls::DtlsSocketContext* ctx, const std::string& sendingKey,
                                            const std::string& receivingKey) {
  std::lock_guard<std::mutex> lock(sessionMutex_);
  rtp_timeout_checker_->cancel();
  if (rtcp_timeout_checker_) {
    rtcp_timeout_checker_->cancel();
  }
  if (ctx == dtlsRtp.get()) {
    srtp_ = std::make_unique<SrtpChannel>();
    if (srtp_->setRtpParams(sendingKey, receivingKey)) {
      readyRtp = true;
      if (!dtlsRtcp) {
        readyRtcp = true;
      }
    } else {
      updateTransportStateDeferred(TRANSPORT_FAILED);
    }
  } else if (ctx == dtlsRtcp.get() && dtlsRtcp) {
    srtcp_ = std::make_unique<SrtpChannel>();
    if (srtcp_->setRtpParams(sendingKey, receivingKey)) {
      readyRtcp = true;
    } else {
      updateTransportStateDeferred(TRANSPORT_FAILED);
    }
  }
  if (readyRtp && readyRtcp) {
    updateTransportStateDeferred(TRANSPORT_READY);
  }
}

void DtlsTransport::onHandshakeFailed(dtls::DtlsSocketContext*, const std::string& error) {
  FERUX_ON_WORKER(worker_, "DtlsTransport::onHandshakeFailed");
  ELOG_WARN("%s message: Handshake failed, transportName:%s, openSSLerror: %s", toLog(), transport_name, error);
  running_ = false;
  updateTransportStateDeferred(TRANSPORT_FAILED);
}

void DtlsTransport::processLocalSdp(SdpInfo* localSdp_) {
  localSdp_->isFingerprint = true;
  localSdp_->fingerprint = getMyFingerprint();
  const std::string& username = ice_->getLocalUsername();
  const std::string& password = ice_->getLocalPassword();
  if (bundle_) {
    localSdp_->setCredentials(username, password, VIDEO_TYPE);
    localSdp_->setCredentials(username, password, AUDIO_TYPE);
  } else {
    localSdp_->setCredentials(username, password, mediaType);
  }
}

void DtlsTransport::setRemoteFingerprint(const std::string& fingerprint) {
  // NOTE: the SDP model keeps the line end of a CRLF "a=fingerprint" line;
  // the engine compares the exact text, so the line end goes here.
  const size_t end = fingerprint.find_last_not_of(" \t\r\n");
  const std::string text = end == std::string::npos ? std::string() : fingerprint.substr(0, end + 1);
  // Under the DTLS mutex: a handshake reading it may be running on the worker.
  std::lock_guard<std::mutex> lock(dtls_mutex);
  dtlsRtp->setRemoteFingerprint(text);
  if (dtlsRtcp) {
    dtlsRtcp->setRemoteFingerprint(text);
  }
}

std::string DtlsTransport::getMyFingerprint() const { return dtlsRtp->getFingerprint(); }

}  // namespace ferux
