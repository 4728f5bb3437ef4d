// The production LibNiceInterface: each operation forwards to libnice.
#ifndef FERUX_LIB_LIBNICEINTERFACEIMPL_H_
#define FERUX_LIB_LIBNICEINTERFACEIMPL_H_

#include "lib/LibNiceInterface.h"

namespace ferux {

class LibNiceInterfaceImpl : public LibNiceInterface {
 public:
  virtual ~LibNiceInterfaceImpl() = default;

  NiceAgent* NiceAgentNew(GMainContext* context) override;
  char* NiceInterfacesGetIpForInterface(const char* interface_name) override;
  int NiceAgentAddStream(NiceAgent* agent, unsigned int n_components) override;
  bool NiceAgentGetLocalCredentials(NiceAgent* agent, unsigned int stream_id, char** ufrag, char** pass) override;
  // False, adding nothing, when `ip` is no numeric address.
  bool NiceAgentAddLocalAddress(NiceAgent* agent, const char* ip) override;
  void NiceAgentSetPortRange(NiceAgent* agent, unsigned int stream_id, unsigned int component_id, unsigned int min_port,
                             unsigned int max_port) override;
  bool NiceAgentGetSelectedPair(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                NiceCandidate** local, NiceCandidate** remote) override;
  bool NiceAgentSetRelayInfo(NiceAgent* agent, unsigned int stream_id, unsigned int component_id, const char* server_ip,
                             unsigned int server_port, const char* username, const char* password) override;
  bool NiceAgentAttachRecv(NiceAgent* agent, unsigned int stream_id, unsigned int component_id, GMainContext* ctx,
                           void* func, void* data) override;
  bool NiceAgentGatherCandidates(NiceAgent* agent, unsigned int stream_id) override;
  bool NiceAgentSetRemoteCredentials(NiceAgent* agent, unsigned int stream_id, const char* ufrag,
                                     const char* pass) override;
  int NiceAgentSetRemoteCandidates(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                   const GSList* candidates) override;
  GSList* NiceAgentGetLocalCandidates(NiceAgent* agent, unsigned int stream_id, unsigned int component_id) override;
  int NiceAgentSend(NiceAgent* agent, unsigned int stream_id, unsigned int component_id, unsigned int len,
                    const char* buf) override;
};

}  // namespace ferux

#endif  // FERUX_LIB_LIBNICEINTERFACEIMPL_H_
