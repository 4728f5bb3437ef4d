// What every ICE connection has in common, whatever ICE library runs under
// it: the settings of one transport, the forward-only connection state, the
// selected pair of component 1, the listener that hears of packets, local
// candidates and state changes, and the abstract connection.
//
// Threads: state changes come from the IO worker (the ICE library's
// callbacks) and from the owner's worker (close). The listener is called on
// the thread that made the change, never with a lock held.
#ifndef FERUX_ICECONNECTION_H_
#define FERUX_ICECONNECTION_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaDefinitions.h"
#include "SdpInfo.h"
#include "logger.h"

namespace ferux {

using packetPtr = std::shared_ptr<DataPacket>;

// ICE settings of one transport. The script layer's settings are shared by
// all transports of a connection; the transport fills in the first six.
struct IceConfig {
  MediaType media_type = OTHER;
  std::string transport_name;
  std::string connection_id;
  uint32_t ice_components = 0;
  std::string username;  // remote ICE user fragment
  std::string password;  // remote ICE password: secret, never logged
  std::string turn_server;
  std::string turn_username;
  std::string turn_pass;  // secret, never logged
  std::string stun_server;
  std::string network_interface;
  std::vector<std::string> ip_addresses;
  uint16_t stun_port = 0;
  uint16_t turn_port = 0;
  uint16_t min_port = 0;
  uint16_t max_port = 0;
  bool should_trickle = false;
  bool use_nicer = false;
};

// The numeric order matters: a connection's state only rises.
enum IceState : int32_t {
  INITIAL = 0,              // local gathering not done yet
  CANDIDATES_RECEIVED = 1,  // local gathering done
  READY = 2,                // every component has a selected pair
  FINISHED = 3,             // closed
  FAILED = 4,               // every component failed
};

// The selected pair of component 1.
struct CandidatePair {
  std::string feruxCandidateIp;
  int feruxCandidatePort = 0;
  std::string clientCandidateIp;
  int clientCandidatePort = 0;
  std::string feruxHostType;  // "host", "serverReflexive", "peerReflexive", "relayed", "unknown"
  std::string clientHostType;
};

class IceConnection;

class IceConnectionListener {
 public:
  virtual void onPacketReceived(packetPtr packet) = 0;
  virtual void onCandidate(const CandidateInfo& candidate, IceConnection* conn) = 0;
  virtual void updateIceState(IceState state, IceConnection* conn) = 0;
};

class IceConnection : public LogContext {
  DECLARE_LOGGER();

 public:
  explicit IceConnection(const IceConfig& ice_config);
  virtual ~IceConnection();

  // Creates the ICE agent, configures it and begins gathering.
  virtual void start() = 0;
  virtual bool setRemoteCandidates(const std::vector<CandidateInfo>& candidates, bool is_bundle) = 0;
  virtual void setRemoteCredentials(const std::string& username, const std::string& password) = 0;
  // Bytes sent, or a negative value when nothing was sent.
  virtual int sendData(unsigned int component_id, const void* buf, int len) = 0;
  virtual void onData(unsigned int component_id, char* buf, int len) = 0;
  virtual CandidatePair getSelectedPair() = 0;
  virtual void setReceivedLastCandidate(bool hasReceived) = 0;
  virtual void close() = 0;

  // Takes `state` only when it is above the current one, then tells the
  // listener (not for FINISHED). READY at or below is ignored silently; any
  // other refused change is logged.
  virtual void updateIceState(IceState state);
  virtual IceState checkIceState();
  virtual void setIceListener(std::weak_ptr<IceConnectionListener> listener);
  virtual std::weak_ptr<IceConnectionListener> getIceListener();
  virtual const std::string& getLocalUsername() const;
  virtual const std::string& getLocalPassword() const;
  // Drops the remote candidates given so far. The base (and libnice 0.1.21,
  // which has no call for it) cannot: it logs and returns false.
  virtual bool removeRemoteCandidates();
  virtual std::string iceStateToString(IceState state) const;

  std::string toLog() const { return "id: " + ice_config_.connection_id + ", " + printLogContext(); }

 protected:
  // Clears the listener link: after it returns, updateIceState tells nobody.
  void clearIceListener();

  IceConfig ice_config_;
  std::string ufrag_;
  std::string upass_;
  // Per-component state; used by the concrete connection.
  std::map<unsigned int, IceState> comp_state_list_;

 private:
  // Guards listener_ and the transitions of ice_state_: the test and store
  // of a transition are one step, and the listener is read consistently with
  // close(). checkIceState, which every packet sent asks, reads the state
  // without it.
  mutable std::mutex state_mutex_;
  std::weak_ptr<IceConnectionListener> listener_;
  std::atomic<IceState> ice_state_{INITIAL};
};

}  // namespace ferux

#endif  // FERUX_ICECONNECTION_H_
