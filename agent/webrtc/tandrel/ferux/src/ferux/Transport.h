// The transport a peer connection sees: it owns one ICE connection, is that
// connection's listener, moves every received datagram and ICE state change
// from the IO worker to the connection's worker, and keeps the transport
// state that it reports to its listener (the connection).
//
// Threads: the ICE connection calls onPacketReceived, onCandidate and
// updateIceState on the IO worker; the packet and state paths (onIceData,
// write, writeOnIce, updateTransportState, close) run on the worker, checked
// at their entry. Construction and start may run on the connection's SDP
// thread before the transport is shared; processLocalSdp (under the
// connection's model lock) and setRemoteCandidates are called from the
// script thread too. state_ and running_ are worker-only fields.
#ifndef FERUX_TRANSPORT_H_
#define FERUX_TRANSPORT_H_

#include <memory>
#include <string>
#include <vector>

#include "IceConnection.h"
#include "MediaDefinitions.h"
#include "SdpInfo.h"
#include "logger.h"
#include "thread/IOWorker.h"
#include "thread/Worker.h"

enum TransportState {
  TRANSPORT_INITIAL = 0,
  TRANSPORT_STARTED = 1,
  TRANSPORT_GATHERED = 2,
  TRANSPORT_READY = 3,
  TRANSPORT_FINISHED = 4,
  TRANSPORT_FAILED = 5,
};

namespace ferux {

class Transport;

// Implemented by the connection, held by the transport only weakly.
class TransportListener {
 public:
  // One unprotected RTP or RTCP packet, on the worker.
  virtual void onTransportData(std::shared_ptr<DataPacket> packet, Transport* transport) = 0;
  // The transport's state changed, on the worker. Never called with a lock of
  // the transport held, so the listener may call back into it (even close it).
  virtual void updateState(TransportState state, Transport* transport) = 0;
  // A new local ICE candidate, on the IO worker.
  virtual void onCandidate(const CandidateInfo& candidate, Transport* transport) = 0;

 protected:
  ~TransportListener() = default;
};

class Transport : public IceConnectionListener, public std::enable_shared_from_this<Transport>, public LogContext {
 public:
  Transport(MediaType med, const std::string& transport_name, const std::string& connection_id, bool bundle,
            bool rtcp_mux, std::weak_ptr<TransportListener> transport_listener, const IceConfig& iceConfig,
            std::shared_ptr<Worker> worker, std::shared_ptr<IOWorker> io_worker);
  ~Transport() override;

  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // IO worker: posts the datagram to the worker, where onIceData takes it.
  void onPacketReceived(packetPtr packet) override;
  void onCandidate(const CandidateInfo& candidate, IceConnection* conn) override = 0;
  void updateIceState(IceState state, IceConnection* conn) override = 0;

  virtual void onIceData(packetPtr packet) = 0;
  // Protects and sends one RTP or RTCP packet of at most 1500 bytes; dropped
  // silently unless the transport is ready.
  virtual void write(char* data, int len) = 0;
  // Writes the transport's fingerprint and local ICE credentials into the SDP.
  virtual void processLocalSdp(SdpInfo* localSdp_) = 0;
  virtual void start() = 0;
  virtual void close() = 0;
  virtual std::shared_ptr<IceConnection> getIceConnection();

  // Forwarded to the ICE connection; false when there is none.
  bool setRemoteCandidates(const std::vector<CandidateInfo>& candidates, bool is_bundle);
  bool removeRemoteCandidates();

  TransportState getTransportState() const { return state_; }
  std::shared_ptr<Worker> getWorker() const { return worker_; }
  std::weak_ptr<TransportListener> getTransportListener() const { return transport_listener_; }
  void setTransportListener(std::weak_ptr<TransportListener> listener) { transport_listener_ = std::move(listener); }

  // Worker: records the state and, when it changed, tells the listener.
  void updateTransportState(TransportState state);
  // Worker: sends the bytes on the component while the transport runs.
  void writeOnIce(int comp, void* buf, int len);

  std::string toLog() const { return "id: " + connection_id_ + ", " + printLogContext(); }

  const MediaType mediaType;
  const std::string transport_name;

 protected:
  // owned
  std::shared_ptr<IceConnection> ice_;
  // not owned: the connection, which owns this transport
  std::weak_ptr<TransportListener> transport_listener_;
  std::shared_ptr<Worker> worker_;
  std::shared_ptr<IOWorker> io_worker_;

  const bool rtcp_mux_;
  const std::string connection_id_;
  IceConfig iceConfig_;
  const bool bundle_;

  // Records a state change now and queues its report, for callers that hold
  // locks the listener must not see held; reportDeferredStates (called once
  // they are released) tells the listener, in order.
  void updateTransportStateDeferred(TransportState state);
  void reportDeferredStates();

  // state (worker only)
  TransportState state_ = TRANSPORT_INITIAL;
  bool running_ = true;

 private:
  std::vector<TransportState> deferred_reports_;
};

}  // namespace ferux

#endif  // FERUX_TRANSPORT_H_
