/*
 * Passes the ICE connection's calls on to libnice and keeps no state: agent, stream and component
 * ids come from the caller each time. What it adds is conversion, such as gboolean to bool,
 * address text to a NiceAddress, and an untyped pointer to a callback type. The caller keeps the
 * order, adding a stream before using its id and finishing the local setup before gathering.
 */
#include "lib/LibNiceInterfaceImpl.h"

namespace ferux {

NiceAgent* LibNiceInterfaceImpl::NiceAgentNew(GMainContext* context) {
  return nice_agent_new(context, NICE_COMPATIBILITY_RFC5245);
}

char* LibNiceInterfaceImpl::NiceInterfacesGetIpForInterface(const char* interface_name) {
  // The cast only satisfies libnice's non-const parameter; the name is not modified.
  return nice_interfaces_get_ip_for_interface(const_cast<char*>(interface_name));
}

int LibNiceInterfaceImpl::NiceAgentAddStream(NiceAgent* agent, unsigned int n_components) {
  // Stream ids start at 1 and 0 means failure, so callers test for 0 and not for a negative value.
  return static_cast<int>(nice_agent_add_stream(agent, n_components));
}

bool LibNiceInterfaceImpl::NiceAgentGetLocalCredentials(NiceAgent* agent, unsigned int stream_id, char** ufrag,
                                                        char** pass) {
  return nice_agent_get_local_credentials(agent, stream_id, ufrag, pass) != 0;
}

bool LibNiceInterfaceImpl::NiceAgentAddLocalAddress(NiceAgent* agent, const char* ip) {
  NiceAddress address;
  nice_address_init(&address);
  if (!nice_address_set_from_string(&address, ip)) {
    return false;
  }
  // Once an address has been added, gathering uses the added addresses instead of all local
  // interfaces.
  return nice_agent_add_local_address(agent, &address) != 0;
}

void LibNiceInterfaceImpl::NiceAgentSetPortRange(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                                 unsigned int min_port, unsigned int max_port) {
  // Has to precede gathering, which is when the ports of host candidates are allocated.
  nice_agent_set_port_range(agent, stream_id, component_id, min_port, max_port);
}

bool LibNiceInterfaceImpl::NiceAgentGetSelectedPair(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                                    NiceCandidate** local, NiceCandidate** remote) {
  // False as long as the component has no selected pair.
  return nice_agent_get_selected_pair(agent, stream_id, component_id, local, remote) != 0;
}

bool LibNiceInterfaceImpl::NiceAgentSetRelayInfo(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                                 const char* server_ip, unsigned int server_port, const char* username,
                                                 const char* password) {
  // The relay type is fixed, so a TURN server that accepts only TCP or TLS cannot be used through
  // this call.
  return nice_agent_set_relay_info(agent, stream_id, component_id, server_ip, server_port, username, password,
                                   NICE_RELAY_TYPE_TURN_UDP) != 0;
}

bool LibNiceInterfaceImpl::NiceAgentAttachRecv(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                               GMainContext* ctx, void* func, void* data) {
  // The compiler cannot check the pointer, so it must really point to a function with the
  // NiceAgentRecvFunc signature. A null function detaches the current callback.
  return nice_agent_attach_recv(agent, stream_id, component_id, ctx, reinterpret_cast<NiceAgentRecvFunc>(func), data) !=
         0;
}

bool LibNiceInterfaceImpl::NiceAgentGatherCandidates(NiceAgent* agent, unsigned int stream_id) {
  // True means that gathering has started; the candidates arrive later, while the agent's main
  // context runs.
  return nice_agent_gather_candidates(agent, stream_id) != 0;
}

bool LibNiceInterfaceImpl::NiceAgentSetRemoteCredentials(NiceAgent* agent, unsigned int stream_id, const char* ufrag,
                                                         const char* pass) {
  return nice_agent_set_remote_credentials(agent, stream_id, ufrag, pass) != 0;
}

int LibNiceInterfaceImpl::NiceAgentSetRemoteCandidates(NiceAgent* agent, unsigned int stream_id,
                                                       unsigned int component_id, const GSList* candidates) {
  // Returns the number of candidates added, or a negative value on error.
  return nice_agent_set_remote_candidates(agent, stream_id, component_id, candidates);
}

GSList* LibNiceInterfaceImpl::NiceAgentGetLocalCandidates(NiceAgent* agent, unsigned int stream_id,
                                                          unsigned int component_id) {
  // Freeing the result takes both the candidates and the list nodes.
  return nice_agent_get_local_candidates(agent, stream_id, component_id);
}

int LibNiceInterfaceImpl::NiceAgentSend(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                        unsigned int len, const char* buf) {
  // The length comes before the buffer, which needs no terminator. The result is the number of
  // bytes sent, negative on failure.
  return nice_agent_send(agent, stream_id, component_id, len, buf);
}

}  // namespace ferux
