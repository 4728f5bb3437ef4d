// The calls the ICE connection makes into libnice, behind an interface so
// that the agent can be replaced (by a test double, or another library).
// LibNiceInterfaceImpl forwards each to the libnice function of that name.
#ifndef FERUX_LIB_LIBNICEINTERFACE_H_
#define FERUX_LIB_LIBNICEINTERFACE_H_

#include <nice/nice.h>

namespace ferux {

class LibNiceInterface {
 public:
  virtual NiceAgent* NiceAgentNew(GMainContext* context) = 0;
  // The interface's address as text (the caller frees it), or null.
  virtual char* NiceInterfacesGetIpForInterface(const char* interface_name) = 0;
  virtual int NiceAgentAddStream(NiceAgent* agent, unsigned int n_components) = 0;
  // The two texts are the caller's to free.
  virtual bool NiceAgentGetLocalCredentials(NiceAgent* agent, unsigned int stream_id, char** ufrag, char** pass) = 0;
  virtual bool NiceAgentAddLocalAddress(NiceAgent* agent, const char* ip) = 0;
  virtual void NiceAgentSetPortRange(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                     unsigned int min_port, unsigned int max_port) = 0;
  virtual bool NiceAgentGetSelectedPair(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                        NiceCandidate** local, NiceCandidate** remote) = 0;
  virtual bool NiceAgentSetRelayInfo(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                     const char* server_ip, unsigned int server_port, const char* username,
                                     const char* password) = 0;
  virtual bool NiceAgentAttachRecv(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                   GMainContext* ctx, void* func, void* data) = 0;
  virtual bool NiceAgentGatherCandidates(NiceAgent* agent, unsigned int stream_id) = 0;
  virtual bool NiceAgentSetRemoteCredentials(NiceAgent* agent, unsigned int stream_id, const char* ufrag,
                                             const char* pass) = 0;
  virtual int NiceAgentSetRemoteCandidates(NiceAgent* agent, unsigned int stream_id, unsigned int component_id,
                                           const GSList* candidates) = 0;
  // A copy of the list, owned by the caller.
  virtual GSList* NiceAgentGetLocalCandidates(NiceAgent* agent, unsigned int stream_id, unsigned int component_id) = 0;
  virtual int NiceAgentSend(NiceAgent* agent, unsigned int stream_id, unsigned int component_id, unsigned int len,
                            const char* buf) = 0;

 protected:
  ~LibNiceInterface() = default;
};

}  // namespace ferux

#endif  // FERUX_LIB_LIBNICEINTERFACE_H_
