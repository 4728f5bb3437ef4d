/*
 * Runs the ICE of one transport on a libnice agent bound to the IO worker's main context. start
 * sets up the agent and queues gathering there; from then on libnice's signals and packets come in
 * through the cb_ functions, which reach the connection only through its CallbackGate, and go on
 * to the listener as candidates, packets or state changes. close cuts the listener and the gate
 * first, then queues the agent's release on the same context. close_mutex_ keeps start,
 * setRemoteCandidates and close apart.
 */
#include "LibNiceConnection.h"

#include <cstring>

#include "PacketPool.h"
#include "lib/LibNiceInterfaceImpl.h"
#include "lib/TsanAnnotations.h"
#include "thread/ThreadCheck.h"

namespace ferux {

DEFINE_LOGGER(LibNiceConnection, "LibNiceConnection");

namespace {

constexpr unsigned int kStream = 1;  // the agent's only stream
constexpr size_t kMaxFoundation = 32;

using Gate = LibNiceConnection::CallbackGate;

// Runs `f` on the gate's connection unless it has been closed.
template <typename F>
void withConnection(gpointer user_data, F&& f) {
  auto* gate = static_cast<Gate*>(user_data);
  FERUX_HANDOFF_ACQUIRE(gate);
  // Held for the whole of `f`, so close cannot empty the gate in the middle of it. Recursive
  // because gathering runs inside `f` and emits signals synchronously, which enter here again on
  // the same thread.
  std::lock_guard<std::recursive_mutex> lock(gate->mutex);
  if (gate->connection) {
    f(gate->connection);
  }
}

void cb_nice_recv(NiceAgent*, guint, guint component_id, guint len, gchar* buf, gpointer user_data) {
  if (user_data == nullptr || len == 0) {
    return;
  }
  withConnection(user_data, [&](LibNiceConnection* conn) { conn->onData(component_id, buf, static_cast<int>(len)); });
}

void cb_new_candidate(NiceAgent*, guint stream_id, guint component_id, gchar* foundation, gpointer user_data) {
  withConnection(user_data, [&](LibNiceConnection* conn) {
    conn->getCandidate(stream_id, component_id, foundation ? foundation : "");
  });
}

void cb_candidate_gathering_done(NiceAgent*, guint stream_id, gpointer user_data) {
  withConnection(user_data, [&](LibNiceConnection* conn) { conn->gatheringDone(stream_id); });
}

void cb_component_state_changed(NiceAgent*, guint, guint component_id, guint state, gpointer user_data) {
  // The other libnice states are left out: a component becomes READY through cb_new_selected_pair,
  // not through this signal.
  if (state != NICE_COMPONENT_STATE_FAILED) {
    return;
  }
  withConnection(user_data, [&](LibNiceConnection* conn) { conn->updateComponentState(component_id, FAILED); });
}

void cb_new_selected_pair(NiceAgent*, guint, guint component_id, gchar*, gchar*, gpointer user_data) {
  withConnection(user_data, [&](LibNiceConnection* conn) { conn->updateComponentState(component_id, READY); });
}

// Drops one heap-held reference to the gate. The agent and the idle source in start each own one,
// so the gate can outlive the connection and a late callback still finds it, empty.
void deleteGateRef(gpointer data) {
  FERUX_HANDOFF_ACQUIRE(data);
  auto* ref = static_cast<std::shared_ptr<Gate>*>(data);
  delete ref;
}

std::string addressText(const NiceAddress& address) {
  char text[NICE_ADDRESS_STRING_LEN];
  nice_address_to_string(&address, text);
  return text;
}

NiceCandidateType toNiceType(HostType type) {
  switch (type) {
    case SRFLX:
      return NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE;
    case PRFLX:
      return NICE_CANDIDATE_TYPE_PEER_REFLEXIVE;
    case RELAY:
      return NICE_CANDIDATE_TYPE_RELAYED;
    default:
      return NICE_CANDIDATE_TYPE_HOST;
  }
}

HostType fromNiceType(NiceCandidateType type) {
  switch (type) {
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
      return SRFLX;
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
      return PRFLX;
    case NICE_CANDIDATE_TYPE_RELAYED:
      return RELAY;
    default:
      return HOST;
  }
}

}  // namespace

std::string getHostTypeFromCandidate(NiceCandidate* candidate) {
  switch (candidate->type) {
    case NICE_CANDIDATE_TYPE_HOST:
      return "host";
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
      return "serverReflexive";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
      return "peerReflexive";
    case NICE_CANDIDATE_TYPE_RELAYED:
      return "relayed";
  }
  return "unknown";
}

LibNiceConnection* LibNiceConnection::create(const IceConfig& ice_config, std::shared_ptr<IOWorker> worker) {
  return new LibNiceConnection(std::make_shared<LibNiceInterfaceImpl>(), ice_config, std::move(worker));
}

LibNiceConnection::LibNiceConnection(std::shared_ptr<LibNiceInterface> libnice, const IceConfig& ice_config,
                                     std::shared_ptr<IOWorker> worker)
    : IceConnection(ice_config),
      lib_nice_(std::move(libnice)),
      io_worker_(std::move(worker)),
      gate_(std::make_shared<CallbackGate>()) {
  gate_->connection = this;
  // Our own reference: the agent's release is queued on this context and
  // must find it even after the IO worker has let go of it. Taken in one
  // step, since the pool may be closing the IO worker meanwhile.
  context_ = io_worker_ ? io_worker_->refMainContext() : nullptr;
}

// close may queue the agent's release on context_, so our reference to the context goes only after
// it.
LibNiceConnection::~LibNiceConnection() {
  close();
  if (context_) {
    g_main_context_unref(context_);
  }
}

void LibNiceConnection::start() {
  std::unique_lock<std::mutex> lock(close_mutex_);
  if (checkIceState() != INITIAL || agent_ != nullptr) {
    return;
  }
  if (context_ == nullptr || !io_worker_->isRunning()) {
    // No loop would ever dispatch the agent: fail now instead of never.
    ELOG_ERROR("%s message: cannot start without a running IO worker", toLog());
    // updateIceState calls the listener on this thread; one that answers with close would block on
    // close_mutex_ if it were still held.
    lock.unlock();
    updateIceState(FAILED);
    return;
  }
  // libnice's own debug output stays off: it prints ICE and TURN passwords.
  agent_ = lib_nice_->NiceAgentNew(context_);
  // The server is always the controlled side. UPnP would announce mappings
  // to the local network, and TCP candidates are not spoken here.
  g_object_set(G_OBJECT(agent_), "controlling-mode", FALSE, "max-connectivity-checks", 100u, "upnp", FALSE, "ice-tcp",
               FALSE, nullptr);
  if (!ice_config_.stun_server.empty() && ice_config_.stun_port != 0) {
    g_object_set(G_OBJECT(agent_), "stun-server", ice_config_.stun_server.c_str(), "stun-server-port",
                 static_cast<guint>(ice_config_.stun_port), nullptr);
  }
  // The agent keeps the gate alive for as long as it can call back.
  auto* agent_gate_ref = new std::shared_ptr<Gate>(gate_);
  g_object_set_data_full(G_OBJECT(agent_), "ferux-callback-gate", agent_gate_ref, deleteGateRef);
  // The callbacks get this bare pointer. The reference tied to the agent just above keeps it
  // valid, so that must be set before a signal is connected.
  Gate* gate = gate_.get();
  g_signal_connect(G_OBJECT(agent_), "candidate-gathering-done", G_CALLBACK(cb_candidate_gathering_done), gate);
  g_signal_connect(G_OBJECT(agent_), "component-state-changed", G_CALLBACK(cb_component_state_changed), gate);
  g_signal_connect(G_OBJECT(agent_), "new-selected-pair", G_CALLBACK(cb_new_selected_pair), gate);
  g_signal_connect(G_OBJECT(agent_), "new-candidate", G_CALLBACK(cb_new_candidate), gate);

  lib_nice_->NiceAgentAddStream(agent_, ice_config_.ice_components);
  char* ufrag = nullptr;
  char* upass = nullptr;
  // Read before gathering starts, because getCandidate copies ufrag_ and upass_ into each
  // candidate it reports. The two strings are ours to free.
  lib_nice_->NiceAgentGetLocalCredentials(agent_, kStream, &ufrag, &upass);
  ufrag_ = ufrag ? ufrag : "";
  upass_ = upass ? upass : "";
  g_free(ufrag);
  g_free(upass);

  if (!ice_config_.username.empty() && !ice_config_.password.empty()) {
    // This method must not take close_mutex_, which is held here and is not recursive. With either
    // part empty, the credentials have to come later through the same method.
    setRemoteCredentials(ice_config_.username, ice_config_.password);
  }
  if (ice_config_.min_port != 0 && ice_config_.max_port != 0) {
    lib_nice_->NiceAgentSetPortRange(agent_, kStream, 1, ice_config_.min_port, ice_config_.max_port);
  }
  if (!ice_config_.network_interface.empty()) {
    char* ip = lib_nice_->NiceInterfacesGetIpForInterface(ice_config_.network_interface.c_str());
    // An interface without an address adds none. If ip_addresses adds none either, libnice gathers
    // on the local addresses it finds itself.
    if (ip != nullptr) {
      lib_nice_->NiceAgentAddLocalAddress(agent_, ip);
      g_free(ip);
    }
  }
  for (const std::string& ip : ice_config_.ip_addresses) {
    if (!lib_nice_->NiceAgentAddLocalAddress(agent_, ip.c_str())) {
      ELOG_WARN("%s message: local address is not a numeric address, address: %s", toLog(), ip);
    }
  }
  if (!ice_config_.turn_server.empty() && ice_config_.turn_port != 0) {
    for (unsigned int component = 1; component <= ice_config_.ice_components; ++component) {
      lib_nice_->NiceAgentSetRelayInfo(agent_, kStream, component, ice_config_.turn_server.c_str(),
                                       ice_config_.turn_port, ice_config_.turn_username.c_str(),
                                       ice_config_.turn_pass.c_str());
    }
  }
  for (unsigned int component = 1; component <= ice_config_.ice_components; ++component) {
    lib_nice_->NiceAgentAttachRecv(agent_, kStream, component, context_, reinterpret_cast<void*>(cb_nice_recv), gate);
  }
  // Gathering emits its first signals synchronously; starting it from the
  // IO worker keeps every callback on that thread.
  auto* gate_ref = new std::shared_ptr<Gate>(gate_);
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        FERUX_HANDOFF_ACQUIRE(data);
        // If close came before the loop got here, the gate is empty and no gathering starts.
        // Returning G_SOURCE_REMOVE makes this run once and passes gate_ref to deleteGateRef.
        withConnection(static_cast<std::shared_ptr<Gate>*>(data)->get(),
                       [](LibNiceConnection* conn) { conn->gatherOnIoThread(); });
        return G_SOURCE_REMOVE;
      },
      gate_ref, deleteGateRef);
  // Has to stand before the attach: once attached, the source may run on the IO worker while start
  // is still returning.
  FERUX_HANDOFF_RELEASE(gate);
  FERUX_HANDOFF_RELEASE(gate_ref);
  FERUX_HANDOFF_RELEASE(agent_gate_ref);
  g_source_attach(source, context_);
  g_source_unref(source);
}

void LibNiceConnection::gatherOnIoThread() {
  FERUX_ON_IO_WORKER(io_worker_, "LibNiceConnection::gatherOnIoThread");
  // agent_ is valid here without close_mutex_: the caller holds the gate, and close empties the
  // gate before it clears agent_.
  lib_nice_->NiceAgentGatherCandidates(agent_, kStream);
}

bool LibNiceConnection::setRemoteCandidates(const std::vector<CandidateInfo>& candidates, bool is_bundle) {
  std::unique_lock<std::mutex> lock(close_mutex_);
  // Needs a started connection. Without an agent the connection is closed for good, since start
  // refuses any state but INITIAL. The lock is released first because close takes it too.
  if (agent_ == nullptr) {
    lock.unlock();
    close();
    return false;
  }
  GSList* list = nullptr;
  for (const CandidateInfo& info : candidates) {
    // Skips components other than 1, IPv6 (a colon in the address), port 0 and, without bundle,
    // candidates of another media type. With bundle the media type does not matter.
    if (info.componentId != 1 || (!is_bundle && info.mediaType != ice_config_.media_type) ||
        info.hostAddress.find(':') != std::string::npos || info.hostPort == 0) {
      continue;
    }
    NiceCandidate* candidate = nice_candidate_new(toNiceType(info.hostType));
    if (!nice_address_set_from_string(&candidate->addr, info.hostAddress.c_str())) {
      // E.g. a browser's ".local" host name: libnice resolves no names.
      ELOG_WARN("%s message: skipping remote candidate without a numeric address, address: %s", toLog(),
                info.hostAddress);
      nice_candidate_free(candidate);
      continue;
    }
    nice_address_set_port(&candidate->addr, static_cast<guint>(info.hostPort));
    // The related address is taken for these two types only. If rAddress does not parse, the
    // candidate is still added, without a base address.
    if (candidate->type == NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE || candidate->type == NICE_CANDIDATE_TYPE_RELAYED) {
      if (nice_address_set_from_string(&candidate->base_addr, info.rAddress.c_str())) {
        nice_address_set_port(&candidate->base_addr, static_cast<guint>(info.rPort));
      }
    }
    // A foundation of 40 characters is cut to its first 32, and g_strlcpy ends the text within the
    // fixed field.
    g_strlcpy(candidate->foundation, info.foundation.substr(0, kMaxFoundation).c_str(), NICE_CANDIDATE_MAX_FOUNDATION);
    candidate->username = g_strdup(info.username.c_str());
    candidate->password = g_strdup(info.password.c_str());
    candidate->stream_id = kStream;
    candidate->component_id = info.componentId;
    candidate->transport = NICE_CANDIDATE_TRANSPORT_UDP;
    candidate->priority = info.priority;
    list = g_slist_prepend(list, candidate);
  }
  // Called even when each candidate was skipped and the list is null. A true result therefore says
  // that there was an agent, not that a candidate was accepted.
  lib_nice_->NiceAgentSetRemoteCandidates(agent_, kStream, 1, list);
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  return true;
}

void LibNiceConnection::setRemoteCredentials(const std::string& username, const std::string& password) {
  if (agent_ == nullptr) {
    return;
  }
  lib_nice_->NiceAgentSetRemoteCredentials(agent_, kStream, username.c_str(), password.c_str());
}

int LibNiceConnection::sendData(unsigned int component_id, const void* buf, int len) {
  if (checkIceState() != READY || agent_ == nullptr || len < 0) {
    return -1;
  }
  int sent = lib_nice_->NiceAgentSend(agent_, kStream, component_id, static_cast<unsigned int>(len),
                                      static_cast<const char*>(buf));
  if (sent != len) {
    ELOG_DEBUG("%s message: sendData incomplete, componentId: %u, len: %d, sent: %d", toLog(), component_id, len, sent);
  }
  return sent;
}

void LibNiceConnection::onData(unsigned int component_id, char* buf, int len) {
  FERUX_ON_IO_WORKER(io_worker_, "LibNiceConnection::onData");
  // READY needs a pair on every component, so with two of them, packets of the first are dropped
  // until the second has its pair as well.
  if (checkIceState() != READY || len <= 0 || len > DataPacket::kMaxLength) {
    return;
  }
  auto packet = makePacket(static_cast<int>(component_id), buf, len, VIDEO_PACKET);
  if (auto listener = getIceListener().lock()) {
    listener->onPacketReceived(std::move(packet));
  }
}

// libnice hands out the complete list of local candidates each time, so cands_delivered_ counts
// per component how many entries were gone through. With 2 counted and 3 in the list, start is 2,
// only the third is handled and the count becomes 3. A list shorter than the count is read from
// its beginning.
void LibNiceConnection::getCandidate(unsigned int stream_id, unsigned int component_id, const std::string&) {
  FERUX_ON_IO_WORKER(io_worker_, "LibNiceConnection::getCandidate");
  GSList* candidates = lib_nice_->NiceAgentGetLocalCandidates(agent_, stream_id, component_id);
  unsigned int& delivered = cands_delivered_[component_id];
  unsigned int index = 0;
  unsigned int start = static_cast<unsigned int>(g_slist_length(candidates)) >= delivered ? delivered : 0;
  for (GSList* it = candidates; it != nullptr; it = it->next, ++index) {
    if (index < start) {
      continue;
    }
    auto* cand = static_cast<NiceCandidate*>(it->data);
    std::string address = addressText(cand->addr);
    // Counted before the filters below, since the count is a position in the list: a skipped IPv6
    // entry must count too, or the next call would report later entries again.
    ++delivered;
    if (address.find(':') != std::string::npos) {
      continue;  // IPv6
    }
    CandidateInfo info;
    info.priority = cand->priority;
    info.componentId = cand->component_id;
    info.foundation = cand->foundation;
    info.hostAddress = address;
    info.hostPort = static_cast<int>(nice_address_get_port(&cand->addr));
    info.hostType = fromNiceType(cand->type);
    if (info.hostType == SRFLX || info.hostType == RELAY) {
      info.rAddress = addressText(cand->base_addr);
      info.rPort = static_cast<int>(nice_address_get_port(&cand->base_addr));
    }
    info.mediaType = ice_config_.media_type;
    info.netProtocol = "udp";
    info.transProtocol = ice_config_.transport_name;
    info.username = ufrag_;
    info.password = upass_;
    if (info.hostPort == 0) {
      continue;
    }
    // Looked up for each candidate: if the listener closes the connection during one call, the
    // link is empty and the rest go unreported.
    if (auto listener = getIceListener().lock()) {
      listener->onCandidate(info, this);
    }
  }
  g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
}

void LibNiceConnection::gatheringDone(unsigned int) {
  FERUX_ON_IO_WORKER(io_worker_, "LibNiceConnection::gatheringDone");
  // Refused by the base class, with a warning, when every component had a pair before gathering
  // ended: READY (2) is above CANDIDATES_RECEIVED (1).
  updateIceState(CANDIDATES_RECEIVED);
}

bool LibNiceConnection::allComponentsIn(IceState state) const {
  for (unsigned int component = 1; component <= ice_config_.ice_components; ++component) {
    auto it = comp_state_list_.find(component);
    if (it == comp_state_list_.end() || it->second != state) {
      return false;
    }
  }
  return true;
}

void LibNiceConnection::updateComponentState(unsigned int component_id, IceState state) {
  FERUX_ON_IO_WORKER(io_worker_, "LibNiceConnection::updateComponentState");
  // Stored before the tests, so a failure ignored below still counts later: component 1 fails
  // early, the last candidate arrives, component 2 fails, and allComponentsIn(FAILED) holds. A new
  // pair overwrites the entry with READY.
  comp_state_list_[component_id] = state;
  if (state == READY) {
    if (allComponentsIn(READY)) {
      updateIceState(READY);
    }
    return;
  }
  if (state != FAILED) {
    return;
  }
  // While more remote candidates may come, a failure is not final, since a later one can still
  // give the component a pair.
  if (!receivedLastCandidate_ && checkIceState() != READY) {
    ELOG_WARN("%s message: failed and not received all candidates, newComponentState:%u", toLog(),
              static_cast<unsigned int>(FAILED));
    return;
  }
  ELOG_WARN("%s message: component failed, ice_config_.transport_name: %s, componentId: %u", toLog(),
            ice_config_.transport_name, component_id);
  if (allComponentsIn(FAILED)) {
    updateIceState(FAILED);
  }
}

CandidatePair LibNiceConnection::getSelectedPair() {
  CandidatePair pair;
  NiceCandidate* local = nullptr;
  NiceCandidate* remote = nullptr;
  // Without a pair the result keeps its empty strings and zero ports. local and remote belong to
  // the agent: they are read here, not freed.
  if (agent_ == nullptr || !lib_nice_->NiceAgentGetSelectedPair(agent_, kStream, 1, &local, &remote) ||
      local == nullptr || remote == nullptr) {
    return pair;
  }
  pair.feruxCandidateIp = addressText(local->addr);
  pair.feruxCandidatePort = static_cast<int>(nice_address_get_port(&local->addr));
  pair.feruxHostType = getHostTypeFromCandidate(local);
  pair.clientCandidateIp = addressText(remote->addr);
  pair.clientCandidatePort = static_cast<int>(nice_address_get_port(&remote->addr));
  pair.clientHostType = getHostTypeFromCandidate(remote);
  ELOG_INFO("%s message: selected pair, remote_addr: %s, remote_port: %d, remote_type: %s", toLog(),
            pair.clientCandidateIp, pair.clientCandidatePort, pair.clientHostType);
  return pair;
}

void LibNiceConnection::setReceivedLastCandidate(bool hasReceived) { receivedLastCandidate_ = hasReceived; }

void LibNiceConnection::close() {
  std::lock_guard<std::mutex> lock(close_mutex_);
  // A connection that failed stays at FAILED, above FINISHED, so this test does not stop a second
  // close; the agent_ test further down does.
  if (checkIceState() == FINISHED) {
    return;
  }
  updateIceState(FINISHED);
  clearIceListener();
  {
    // Waits for a callback that is running now; later ones find no connection.
    std::lock_guard<std::recursive_mutex> gate_lock(gate_->mutex);
    gate_->connection = nullptr;
  }
  if (agent_ == nullptr) {
    return;
  }
  // The agent is released on its own thread, never under a running libnice
  // call, after it has let go of its TURN allocations. A context that no
  // loop runs any more releases it when the context goes.
  struct Release {
    NiceAgent* agent;
    bool closing = false;
  };
  // One of two paths drops the agent reference. If the source runs, the end of
  // nice_agent_close_async does it; if the context goes first, the destroy function finds closing
  // still false and does it. The async callback is given no `release`, which is deleted as soon as
  // the source is removed.
  auto* release = new Release{agent_};
  FERUX_HANDOFF_RELEASE(release);
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        FERUX_HANDOFF_ACQUIRE(data);
        auto* release = static_cast<Release*>(data);
        release->closing = true;
        nice_agent_close_async(
            release->agent, [](GObject* agent, GAsyncResult*, gpointer) { g_object_unref(agent); }, nullptr);
        return G_SOURCE_REMOVE;
      },
      release,
      [](gpointer data) {
        auto* release = static_cast<Release*>(data);
        if (!release->closing) {
          g_object_unref(release->agent);
        }
        delete release;
      });
  g_source_attach(source, context_);
  g_source_unref(source);
  agent_ = nullptr;
}

}  // namespace ferux
