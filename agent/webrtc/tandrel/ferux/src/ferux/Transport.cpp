/*
 * Joins an ICE connection to its owner's listener. Incoming packets enter on the IO worker and are
 * passed as tasks to the worker, where outgoing data and state reports also run. A state change is
 * either reported at once or stored now and reported later, in order, by reportDeferredStates. The
 * listener is held weakly, so reports end quietly once it is gone.
 */
#include "Transport.h"

#include <utility>

#include "thread/ThreadCheck.h"

namespace ferux {

Transport::Transport(MediaType med, const std::string& transport_name, const std::string& connection_id, bool bundle,
                     bool rtcp_mux, std::weak_ptr<TransportListener> transport_listener, const IceConfig& iceConfig,
                     std::shared_ptr<Worker> worker, std::shared_ptr<IOWorker> io_worker)
    : mediaType(med),
      transport_name(transport_name),
      transport_listener_(std::move(transport_listener)),
      worker_(std::move(worker)),
      io_worker_(std::move(io_worker)),
      rtcp_mux_(rtcp_mux),
      connection_id_(connection_id),
      iceConfig_(iceConfig),
      bundle_(bundle) {}

Transport::~Transport() = default;

void Transport::onPacketReceived(packetPtr packet) {
  FERUX_ON_IO_WORKER(io_worker_, "Transport::onPacketReceived");
  // The queued task does not keep the transport alive; if it is gone by then, the packet is
  // dropped.
  std::weak_ptr<Transport> weak_transport = weak_from_this();
  worker_->task([weak_transport, packet = std::move(packet)]() mutable {
    if (auto transport = weak_transport.lock()) {
      if (packet->length > 0) {
        transport->onIceData(std::move(packet));
      }
    }
  });
}

std::shared_ptr<IceConnection> Transport::getIceConnection() { return ice_; }

bool Transport::setRemoteCandidates(const std::vector<CandidateInfo>& candidates, bool is_bundle) {
  return ice_ ? ice_->setRemoteCandidates(candidates, is_bundle) : false;
}

bool Transport::removeRemoteCandidates() { return ice_ ? ice_->removeRemoteCandidates() : false; }

void Transport::updateTransportState(TransportState state) {
  FERUX_ON_WORKER(worker_, "Transport::updateTransportState");
  if (state == state_) {
    return;
  }
  state_ = state;
  if (auto listener = transport_listener_.lock()) {
    listener->updateState(state, this);
  }
}

void Transport::updateTransportStateDeferred(TransportState state) {
  if (state == state_) {
    return;
  }
  state_ = state;
  // state_ already holds the new value, while the listener hears of it only in
  // reportDeferredStates.
  deferred_reports_.push_back(state);
}

void Transport::reportDeferredStates() {
  FERUX_ON_WORKER(worker_, "Transport::reportDeferredStates");
  if (deferred_reports_.empty()) {
    return;
  }
  std::vector<TransportState> reports;
  // Emptied before the calls, so a state deferred by the listener goes into the new list, not the
  // one being walked.
  reports.swap(deferred_reports_);
  if (auto listener = transport_listener_.lock()) {
    for (TransportState state : reports) {
      listener->updateState(state, this);
    }
  }
}

void Transport::writeOnIce(int comp, void* buf, int len) {
  FERUX_ON_WORKER(worker_, "Transport::writeOnIce");
  // Data written while running_ is false or without an ICE connection is dropped silently.
  if (running_ && ice_) {
    ice_->sendData(static_cast<unsigned int>(comp), buf, len);
  }
}

}  // namespace ferux
