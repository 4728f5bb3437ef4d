/*
 * Keeps the state and the listener link that ICE connections share, whatever library runs below. A
 * concrete connection feeds its changes to updateIceState, which lets the state only rise and
 * hands an accepted change to the listener. state_mutex_ covers the link and each transition,
 * while checkIceState reads the atomic state without it.
 */
#include "IceConnection.h"

namespace ferux {

DEFINE_LOGGER(IceConnection, "IceConnection");

IceConnection::IceConnection(const IceConfig& ice_config) : ice_config_(ice_config) {
  for (unsigned int component = 1; component <= ice_config_.ice_components; ++component) {
    comp_state_list_[component] = INITIAL;
  }
}

IceConnection::~IceConnection() = default;

void IceConnection::updateIceState(IceState state) {
  std::shared_ptr<IceConnectionListener> listener;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // The enum order decides: READY (2) after CANDIDATES_RECEIVED (1) passes, the reverse is
    // refused, and nothing follows FAILED (4). A repeated READY is ordinary, since a component may
    // select another pair later.
    if (state <= ice_state_) {
      if (state != READY) {
        ELOG_WARN("%s message: unexpected ice state transition, iceState: %s,  newIceState: %s", toLog(),
                  iceStateToString(ice_state_.load()), iceStateToString(state));
      }
      return;
    }
    ELOG_INFO(
        "%s message: iceState transition, ice_config_.transport_name: %s, iceState: %s, newIceState: %s, this: %p",
        toLog(), ice_config_.transport_name, iceStateToString(ice_state_.load()), iceStateToString(state),
        static_cast<void*>(this));
    ice_state_ = state;
    if (state == FINISHED) {
      return;
    }
    if (state == FAILED) {
      ELOG_WARN("%s message: Ice Failed", toLog());
    }
    // Turned into a shared pointer here, so the listener lives through the call below. That call
    // waits until state_mutex_ is released because it may come back into this connection.
    listener = listener_.lock();
  }
  if (listener) {
    listener->updateIceState(state, this);
  }
}

IceState IceConnection::checkIceState() { return ice_state_.load(); }

void IceConnection::setIceListener(std::weak_ptr<IceConnectionListener> listener) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  listener_ = std::move(listener);
}

std::weak_ptr<IceConnectionListener> IceConnection::getIceListener() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return listener_;
}

void IceConnection::clearIceListener() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  listener_.reset();
}

const std::string& IceConnection::getLocalUsername() const { return ufrag_; }

const std::string& IceConnection::getLocalPassword() const { return upass_; }

bool IceConnection::removeRemoteCandidates() {
  ELOG_WARN("removeRemoteCandidates NOT implemented");
  return false;
}

std::string IceConnection::iceStateToString(IceState state) const {
  switch (state) {
    case INITIAL:
      return "initial";
    case CANDIDATES_RECEIVED:
      return "cand_received";
    case READY:
      return "ready";
    case FINISHED:
      return "finished";
    case FAILED:
      return "failed";
  }
  return "unknown";
}

}  // namespace ferux
