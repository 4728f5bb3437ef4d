// The DTLS-SRTP transport (RFC 5764, RFC 7983 demultiplexing): one DTLS
// context and, once its handshake completed, one SRTP channel per ICE
// component. RTCP shares the RTP component with rtcp-mux, else it has a
// component of its own. The handshake timer of each context is a
// TimeoutChecker.
//
// Threads: all DTLS and SRTP work runs on the worker (received datagrams and
// ICE state changes are posted there from the IO worker); one process-wide
// mutex serialises every DTLS read and timer tick of all transports. State
// reports of a handshake's end reach the listener after that mutex, the
// socket's handshake lock and sessionMutex_ are released, so a listener may
// close the transport from its updateState.
//
// Ownership: owned by a shared pointer before start(); posted tasks hold it
// weakly. The destructor closes a transport that was not closed.
#ifndef FERUX_DTLSTRANSPORT_H_
#define FERUX_DTLSTRANSPORT_H_

#include <memory>
#include <mutex>
#include <string>

#include "SrtpChannel.h"
#include "Transport.h"
#include "dtls/DtlsSocketContext.h"
#include "logger.h"

namespace ferux {

class DtlsTransport;

// Drives the retransmission timer of one DTLS context: a check every second
// on the transport's worker, at most kMaxTimeoutChecks of them, then the
// handshake fails with "Dtls Timeout on TimeoutChecker". A server's checker
// only counts (the server answers the peer's flights) so that a handshake
// that never completes fails too.
class TimeoutChecker {
  DECLARE_LOGGER();

 public:
  static constexpr unsigned kMaxTimeoutChecks = 15;
  static constexpr unsigned kInitialSecsPerTimeoutCheck = 1;

  // Both outlive the checker: the transport owns it and the context.
  TimeoutChecker(DtlsTransport* transport, dtls::DtlsSocketContext* ctx);
  virtual ~TimeoutChecker();

  TimeoutChecker(const TimeoutChecker&) = delete;
  TimeoutChecker& operator=(const TimeoutChecker&) = delete;

  // (Re)arms the checker unless the transport is ready. Worker only.
  void scheduleCheck();
  // Cancels the pending check. Any thread.
  void cancel();

 private:
  void scheduleNext();
  void check();

  // not owned
  DtlsTransport* const transport_;
  dtls::DtlsSocketContext* const socket_context_;
  // state (worker only)
  unsigned check_seconds_ = kInitialSecsPerTimeoutCheck;
  unsigned max_checks_ = kMaxTimeoutChecks;  // counts down, never reset
  std::shared_ptr<ScheduledTaskReference> scheduled_task_;
};

class DtlsTransport : public dtls::DtlsReceiver, public Transport {
  DECLARE_LOGGER();

 public:
  // username and password: the remote ICE credentials (may be empty).
  // isServer: the passive (server) DTLS role, else the active (client) one.
  // The connection sets the log context before start().
  DtlsTransport(MediaType med, const std::string& transport_name, const std::string& connection_id, bool bundle,
                bool rtcp_mux, std::weak_ptr<TransportListener> transport_listener, const IceConfig& iceConfig,
                std::string username, std::string password, bool isServer, std::shared_ptr<Worker> worker,
                std::shared_ptr<IOWorker> io_worker);
  ~DtlsTransport() override;

  // DTLS receiver, called from within the contexts on the worker.
  void onDtlsPacket(dtls::DtlsSocketContext* ctx, const unsigned char* data, unsigned int len) override;
  void onHandshakeCompleted(dtls::DtlsSocketContext* ctx, std::string clientKey, std::string serverKey,
                            std::string srtp_profile) override;
  void onHandshakeFailed(dtls::DtlsSocketContext* ctx, const std::string& error) override;

  // Makes this the ICE connection's listener and starts gathering.
  void start() override;
  // Stops everything at once; the state becomes TRANSPORT_FINISHED without a
  // report. Worker (the destructor closes an open transport on its own).
  void close() override;
  // Worker: one datagram from the ICE connection.
  void onIceData(packetPtr packet) override;
  // IO worker: straight to the listener.
  void onCandidate(const CandidateInfo& candidate, IceConnection* conn) override;
  // Worker.
  void write(char* data, int len) override;
  // IO worker (or the starting thread when the IO worker does not run):
  // posted to the worker (updateIceStateSync).
  void updateIceState(IceState state, IceConnection* conn) override;
  void processLocalSdp(SdpInfo* localSdp_) override;

  // The SHA-256 fingerprint the peer certificate must have, for every
  // component; replaces an earlier one. Before the handshake completes.
  void setRemoteFingerprint(const std::string& fingerprint);
  std::string getMyFingerprint() const;
  static bool isDtlsPacket(const char* buf, int len);

  // Worker.
  void writeDtlsPacket(dtls::DtlsSocketContext* ctx, packetPtr packet);
  void updateIceStateSync(IceState state, IceConnection* conn);

 private:
  friend class TimeoutChecker;

  // Protects the `len` bytes of `buffer` (with room for SRTP's trailer) in
  // place; the protected length, or -1.
  int protect(char* buffer, bool rtcp, int len);
  // close without the thread check, for the destructor.
  void closeNow();
  // Applies a completion under sessionMutex_; the caller reports the states.
  void applyHandshakeCompleted(dtls::DtlsSocketContext* ctx, const std::string& sendingKey,
                               const std::string& receivingKey);

  static std::mutex dtls_mutex;

  // owned
  std::unique_ptr<dtls::DtlsSocketContext> dtlsRtp;
  std::unique_ptr<dtls::DtlsSocketContext> dtlsRtcp;  // null with rtcp-mux
  std::unique_ptr<SrtpChannel> srtp_;                 // null until component 1 completed
  std::unique_ptr<SrtpChannel> srtcp_;                // null until component 2 completed
  std::unique_ptr<TimeoutChecker> rtp_timeout_checker_;
  std::unique_ptr<TimeoutChecker> rtcp_timeout_checker_;  // null with rtcp-mux

  std::mutex sessionMutex_;
  const bool isServer_;
  // state (worker only)
  bool readyRtp = false;
  bool readyRtcp = false;
};

}  // namespace ferux

#endif  // FERUX_DTLSTRANSPORT_H_
