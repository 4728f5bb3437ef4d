// One browser peer connection: it owns the DTLS-SRTP transports (one for
// video and one for audio, or with BUNDLE one "video" transport for both),
// the local and the remote SDP model, the header-extension processor and its
// list of media streams. It folds the transport states into one connection
// state, reports states and events to one listener, makes the offer, applies
// remote SDPs and hands each one to the stream it names.
//
// Threads: init, createOffer, getLocalSdp, getLocalSdpInfo, getCurrentState
// and the candidate operations run on the caller's (script) thread; every
// other change is posted to the worker, where the transports report their
// states and data; local candidates arrive on the IO worker. The operations
// marked worker (or IO worker) below check their thread at their entry.
// model_mutex_ serialises every access to the two SDP models and the
// transport pointers across those three threads.
//
// Locks, in the order they are taken (none is taken while one below it is
// held):
//   1. update_state_mutex_: updateState, createOffer, getLocalSdpInfo,
//      failConnection, the stream-list tasks and syncClose's first step.
//      Held while createOffer makes and starts transports, while updateState
//      calls the transports' ICE connections (remote candidates, the
//      selected pair), and while either raises its event.
//   2. model_mutex_: held while getLocalSdpLocked calls the transports'
//      processLocalSdp, while createOffer and getLocalSdpInfo read the
//      streams' sink SSRCs (which take each stream's Monitor lock), and while
//      removeMediaStream reads the ids and labels of the streams it removes.
//   3. event_listener_mutex_: held while the listener is called; the
//      listener must only queue.
// The IO worker's candidate path comes in holding the ICE connection's
// callback lock and takes 2, then 3, never 1. No lock of the connection is
// held while a transport is closed.
//
// Ownership: always held by a shared pointer (posted work takes weak
// references from it). Owns its transports, which hold it weakly; shares
// its streams with their script objects.
#ifndef FERUX_WEBRTCCONNECTION_H_
#define FERUX_WEBRTCCONNECTION_H_

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IceConnection.h"
#include "MediaDefinitions.h"
#include "SdpInfo.h"
#include "Stats.h"
#include "Transport.h"
#include "logger.h"
#include "rtp/RtpExtensionProcessor.h"
#include "rtp/RtpHeaders.h"
#include "thread/IOWorker.h"
#include "thread/Worker.h"

namespace ferux {

class MediaStream;

// Connection states (1xx, 500) and events (2xx), as reported to the listener.
enum WebRTCEvent : int {
  CONN_INITIAL = 101,
  CONN_STARTED = 102,
  CONN_GATHERED = 103,
  CONN_READY = 104,
  CONN_FINISHED = 105,
  CONN_CANDIDATE = 201,
  CONN_SDP = 202,
  CONN_SDP_PROCESSED = 203,
  CONN_FAILED = 500,
};

class WebRtcConnectionEventListener {
 public:
  virtual ~WebRtcConnectionEventListener() = default;
  virtual void notifyEvent(WebRTCEvent event, const std::string& message, const std::string& stream_id = "") = 0;
};

// Sends the connection's answer to a REMB; never set in this system.
class BandwidthDistributionAlgorithm {
 public:
  virtual ~BandwidthDistributionAlgorithm() = default;
  virtual void distribute(uint32_t remb, uint32_t ssrc, std::vector<std::shared_ptr<MediaStream>> streams,
                          Transport* transport) = 0;
};

class WebRtcConnection : public TransportListener,
                         public LogContext,
                         public std::enable_shared_from_this<WebRtcConnection> {
  DECLARE_LOGGER();

 public:
  // Bounds on what the peer sends, far above what a browser sends. Over one,
  // the text or candidate is dropped whole with a warning naming the bound.
  static constexpr size_t kMaxRemoteSdpSize = 512 * 1024;        // bytes of a remote SDP
  static constexpr size_t kMaxRemoteCandidates = 256;            // remote candidates per connection
  static constexpr size_t kMaxRemoteCandidateLineLength = 1024;  // bytes of one candidate line

  // Script thread. listener: not owned, may be null.
  WebRtcConnection(std::shared_ptr<Worker> worker, std::shared_ptr<IOWorker> io_worker,
                   const std::string& connection_id, const IceConfig& ice_config, std::vector<RtpMap> rtp_mappings,
                   std::vector<ExtMap> ext_mappings, WebRtcConnectionEventListener* listener);

  // TransportListener (worker, worker, IO worker; checked).
  void onTransportData(std::shared_ptr<DataPacket> packet, Transport* transport) override;
  void updateState(TransportState state, Transport* transport) override;
  void onCandidate(const CandidateInfo& cand, Transport* transport) override;

  virtual ~WebRtcConnection();

  // Reports the current state with an empty message; true.
  bool init();
  // Makes the local SDP an offer and starts the transports as DTLS servers;
  // raises the current state with the offer text. True.
  bool createOffer(bool video_enabled, bool audio_enabled, bool bundle);
  // Posted; true at once. A text that does not parse fails the connection.
  // A text over kMaxRemoteSdpSize is dropped: false, nothing posted. Of its
  // candidates, lines over kMaxRemoteCandidateLineLength and those past
  // kMaxRemoteCandidates are dropped.
  bool setRemoteSdp(const std::string& sdp, const std::string& stream_id);
  bool setRemoteSdpInfo(std::shared_ptr<SdpInfo> sdp, std::string stream_id);

  // The local SDP text (the offer or the answer).
  std::string getLocalSdp();
  // Refreshes the SSRC maps from the streams and the media directions, and
  // returns the local model. Its fields change on the worker and the IO
  // worker: read or change them only inside withLocalSdpInfo.
  std::shared_ptr<SdpInfo> getLocalSdpInfo();
  // Runs f on the local model under the model lock: the way for other
  // threads to read or change its SSRC maps without racing the worker and
  // the IO worker. f must not call back into the connection.
  void withLocalSdpInfo(const std::function<void(SdpInfo&)>& f);

  // Script thread. False without a transport, when the line does not parse,
  // is longer than kMaxRemoteCandidateLineLength or would take the
  // connection past kMaxRemoteCandidates (then nothing of it is applied), or
  // when the ICE agent refuses the candidates.
  bool addRemoteCandidate(const std::string& mid, int mLineIndex, const std::string& sdp);
  // Script thread. Removes the line's candidates (with -1: none) from the
  // ICE agents, which are then given the remaining ones, and from the remote
  // model. False, with nothing changed, when an ICE agent cannot remove
  // candidates (libnice 0.1.21 cannot) or the line yields none.
  bool removeRemoteCandidate(const std::string& mid, int mLineIndex, const std::string& sdp);

  // Posted to the worker.
  void addMediaStream(std::shared_ptr<MediaStream> media_stream);
  void removeMediaStream(const std::string& stream_id);
  // Calls f on every stream in list order, on the caller's thread.
  void forEachMediaStream(std::function<void(const std::shared_ptr<MediaStream>&)> func);
  // Posts f to each stream's worker.
  void forEachMediaStreamAsync(std::function<void(const std::shared_ptr<MediaStream>&)> func);

  // Posted: closes the transports, empties the stream list; CONN_FINISHED
  // without an event (a failed connection stays CONN_FAILED).
  void close();
  // Worker.
  void syncClose();

  // Any thread: the worker sends the packet on a transport, at once when
  // called on the worker, else in a posted task.
  void write(std::shared_ptr<DataPacket> packet);
  // Worker.
  void syncWrite(std::shared_ptr<DataPacket> packet);

  void setMetadata(std::map<std::string, std::string> metadata);
  void setTransport(std::shared_ptr<Transport> transport);

  WebRTCEvent getCurrentState() const { return global_state_; }
  void setWebRtcConnectionEventListener(WebRtcConnectionEventListener* listener);
  void maybeNotifyWebRtcConnectionEvent(const WebRTCEvent& event, const std::string& message,
                                        const std::string& stream_id = "");

  // Posts f with a weak reference; skipped once the connection is gone.
  void asyncTask(std::function<void(std::shared_ptr<WebRtcConnection>)> f);

  std::string getJSONCandidate(const std::string& mid, const std::string& sdp);
  std::string toLog() const { return "id: " + connection_id_ + ", " + printLogContext(); }

  const std::string& getId() const { return connection_id_; }
  std::shared_ptr<Worker> getWorker() const { return worker_; }
  std::shared_ptr<Stats> getStatsService() const { return stats_; }
  bool isBundle() const { return bundle_ != 0; }
  std::shared_ptr<Transport> getVideoTransport() const;
  std::shared_ptr<Transport> getAudioTransport() const;
  // A copy of the remote model, taken under the model lock.
  std::shared_ptr<SdpInfo> getRemoteSdpInfoCopy() const;

  // Packet routing (worker; checked).
  void onRtcpFromTransport(std::shared_ptr<DataPacket> packet, Transport* transport);
  void onREMBFromTransport(RtcpHeader* chead, Transport* transport);

 private:
  struct Transports {
    std::shared_ptr<Transport> video;
    std::shared_ptr<Transport> audio;
  };

  // Worker.
  bool processRemoteSdp(std::string stream_id);
  // Drops the candidates of a parsed remote SDP whose line is too long and
  // those past kMaxRemoteCandidates, with one warning for each kind.
  void boundRemoteCandidates(SdpInfo& sdp);
  // True, with a warning, for a candidate line over kMaxRemoteCandidateLineLength.
  bool isCandidateLineTooLong(const std::string& line) const;
  void setRemoteSdpsToMediaStreams(std::string stream_id);
  void onRemoteSdpsSetToMediaStreams(std::string stream_id);
  void trackTransportInfo();
  // The candidate JSON; the caller holds model_mutex_.
  std::string jsonCandidateLocked(const std::string& mid, const std::string& sdp);
  // The local SDP text; the caller holds model_mutex_.
  std::string getLocalSdpLocked();
  // The remote fingerprint without the reader's trailing CR, to every
  // transport given; nothing without a remote fingerprint.
  void handRemoteFingerprint(const std::vector<std::shared_ptr<Transport>>& transports);
  // Creates and starts a transport; isServer: the DTLS server role.
  std::shared_ptr<Transport> makeTransport(MediaType media, const std::string& name, bool bundle, bool rtcp_mux,
                                           const std::string& username, const std::string& password, bool isServer);
  Transports transports() const;
  // Posts the update of worker_transports_ after the pointers changed.
  void refreshWorkerTransports();
  // CONN_FAILED with `message`, unless already failed. Caller holds no lock.
  void failConnection(const std::string& message);
  // Stores and reports a new state; the caller holds update_state_mutex_.
  void setGlobalStateLocked(WebRTCEvent state, const std::string& message);

  const std::string connection_id_;
  std::atomic<bool> audio_enabled_{false};
  std::atomic<bool> video_enabled_{false};
  const bool trickle_enabled_;
  bool slide_show_mode_ = false;
  std::atomic<bool> sending_{true};
  std::atomic<int> bundle_{0};
  WebRtcConnectionEventListener* conn_event_listener_;  // not owned; event_listener_mutex_
  const IceConfig ice_config_;
  const std::vector<RtpMap> rtp_mappings_;
  RtpExtensionProcessor extension_processor_;  // worker
  boost::condition_variable cond_;

  // owned; pointers guarded by model_mutex_
  std::shared_ptr<Transport> video_transport_;
  std::shared_ptr<Transport> audio_transport_;
  std::shared_ptr<Stats> stats_;
  std::atomic<WebRTCEvent> global_state_{CONN_INITIAL};
  boost::mutex update_state_mutex_;
  boost::mutex event_listener_mutex_;
  const std::shared_ptr<Worker> worker_;
  const std::shared_ptr<IOWorker> io_worker_;
  // Changed on the worker under update_state_mutex_; read on the worker, or
  // under update_state_mutex_ elsewhere.
  std::vector<std::shared_ptr<MediaStream>> media_streams_;
  // Both models: model_mutex_.
  std::shared_ptr<SdpInfo> remote_sdp_;
  std::shared_ptr<SdpInfo> local_sdp_;
  mutable std::mutex model_mutex_;
  bool audio_muted_ = false;
  bool video_muted_ = false;
  std::atomic<bool> first_remote_sdp_processed_{false};
  std::unique_ptr<BandwidthDistributionAlgorithm> distributor_;
  std::map<std::string, uint32_t> mapping_ssrcs_;      // worker
  bool closed_ = false;                                // syncClose has run; update_state_mutex_
  std::atomic<bool> candidate_bound_reported_{false};  // the warning of addRemoteCandidate's bound was written
  // The worker's own copy of the transport pointers, so the per-packet path
  // takes no lock.
  Transports worker_transports_;
};

}  // namespace ferux

#endif  // FERUX_WEBRTCCONNECTION_H_
