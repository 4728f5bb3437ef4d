// The ICE connection over libnice: one agent with one stream of one or two
// components, always the controlled side, living on the GLib main context of
// an IO worker.
//
// Threads: every libnice callback, hence onData, getCandidate, gatheringDone,
// updateComponentState and the listener calls they make, runs on the IO
// worker's thread (checked). The owner (a transport) calls the rest from the
// connection's worker, but for three calls that the connection makes on the
// script thread: start (when it makes the offer, before the transport is
// shared), setRemoteCandidates and setReceivedLastCandidate (candidates that
// the script adds). start, close and setRemoteCandidates hold close_mutex_,
// so the agent they use is never released under them. After close() has
// returned no packet, candidate or state change reaches the listener, and
// the connection may be destroyed at once.
#ifndef FERUX_LIBNICECONNECTION_H_
#define FERUX_LIBNICECONNECTION_H_

#include <nice/nice.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IceConnection.h"
#include "lib/LibNiceInterface.h"
#include "thread/IOWorker.h"

namespace ferux {

std::string getHostTypeFromCandidate(NiceCandidate* candidate);

class LibNiceConnection : public IceConnection {
  DECLARE_LOGGER();

 public:
  // The caller owns the result.
  static LibNiceConnection* create(const IceConfig& ice_config, std::shared_ptr<IOWorker> worker);

  LibNiceConnection(std::shared_ptr<LibNiceInterface> libnice, const IceConfig& ice_config,
                    std::shared_ptr<IOWorker> worker);
  ~LibNiceConnection() override;

  void start() override;
  bool setRemoteCandidates(const std::vector<CandidateInfo>& candidates, bool is_bundle) override;
  void setRemoteCredentials(const std::string& username, const std::string& password) override;
  int sendData(unsigned int component_id, const void* buf, int len) override;
  void onData(unsigned int component_id, char* buf, int len) override;
  CandidatePair getSelectedPair() override;
  void setReceivedLastCandidate(bool hasReceived) override;
  void close() override;

  // Called by the libnice callbacks, on the IO worker's thread.
  void getCandidate(unsigned int stream_id, unsigned int component_id, const std::string& foundation);
  void gatheringDone(unsigned int stream_id);
  void updateComponentState(unsigned int component_id, IceState state);

  // What the libnice callbacks reach the connection through. It outlives
  // the connection (the agent and pending sources hold it), so a callback
  // that is already running when close() starts finds `connection` null
  // instead of a freed object.
  struct CallbackGate {
    std::recursive_mutex mutex;
    LibNiceConnection* connection = nullptr;
  };

 private:
  void gatherOnIoThread();
  bool allComponentsIn(IceState state) const;

  // not owned
  GMainContext* context_ = nullptr;  // a reference is held, see the constructor

  // owned
  std::shared_ptr<LibNiceInterface> lib_nice_;
  std::shared_ptr<IOWorker> io_worker_;
  NiceAgent* agent_ = nullptr;  // from start() to close()
  std::shared_ptr<CallbackGate> gate_;

  // state
  std::map<unsigned int, unsigned int> cands_delivered_;  // per component; IO thread only
  std::mutex close_mutex_;                                // serialises start(), close() and setRemoteCandidates()
  std::atomic<bool> receivedLastCandidate_{false};
};

}  // namespace ferux

#endif  // FERUX_LIBNICECONNECTION_H_
