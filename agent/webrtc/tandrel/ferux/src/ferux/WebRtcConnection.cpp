/*
 * Ties together the SDP model, the transports and the media streams of one peer connection, and
 * reports its progress to an event listener. An offer or a remote SDP creates transports; their
 * candidates come back through onCandidate on the IO worker and their states through updateState
 * on the worker, which derives the connection's own state from them. Outbound packets go from
 * write through syncWrite to a transport. Three locks guard shared state: update_state_mutex_ for
 * state changes and the stream list, model_mutex_ for both SDPs and the transport pointers,
 * event_listener_mutex_ for the listener. Where they nest, update_state_mutex_ is taken first.
 */
#include "WebRtcConnection.h"

#include <algorithm>
#include <utility>

#include "DtlsTransport.h"
#include "MediaStream.h"
#include "thread/ThreadCheck.h"

namespace ferux {

DEFINE_LOGGER(WebRtcConnection, "WebRtcConnection");

namespace {

// The SDP reader keeps a line's CR; the transports compare bare text.
std::string withoutTrailingCr(std::string text) {
  // The empty test comes first because back() on an empty string is undefined. "AB:CD\r" becomes
  // "AB:CD"; a text that is only CRs becomes empty.
  while (!text.empty() && text.back() == '\r') {
    text.pop_back();
  }
  return text;
}

bool sameCandidate(const CandidateInfo& a, const CandidateInfo& b) {
  // These five fields alone decide a match, so a removal line still finds its candidate when the
  // two differ in anything else.
  return a.componentId == b.componentId && a.netProtocol == b.netProtocol && a.hostAddress == b.hostAddress &&
         a.hostPort == b.hostPort && a.hostType == b.hostType;
}

// Our role answers the peer's so that the two ends never take the same one.
DtlsRole answeringRole(DtlsRole remote) { return remote == ACTIVE ? PASSIVE : ACTIVE; }

}  // namespace

// Both SDPs are built from the member rtp_mappings_, since the parameter of that mapping has been
// moved from by then. Members are initialized in their declaration order, so rtp_mappings_ must
// stay declared before remote_sdp_ and local_sdp_.
WebRtcConnection::WebRtcConnection(std::shared_ptr<Worker> worker, std::shared_ptr<IOWorker> io_worker,
                                   const std::string& connection_id, const IceConfig& ice_config,
                                   std::vector<RtpMap> rtp_mappings, std::vector<ExtMap> ext_mappings,
                                   WebRtcConnectionEventListener* listener)
    : connection_id_(connection_id),
      trickle_enabled_(ice_config.should_trickle),
      conn_event_listener_(listener),
      ice_config_(ice_config),
      rtp_mappings_(std::move(rtp_mappings)),
      extension_processor_(std::move(ext_mappings)),
      worker_(std::move(worker)),
      io_worker_(std::move(io_worker)),
      remote_sdp_(std::make_shared<SdpInfo>(rtp_mappings_)),
      local_sdp_(std::make_shared<SdpInfo>(rtp_mappings_)) {
  ELOG_INFO("%s message: constructor, stunserver: %s, stunPort: %d, minPort: %d, maxPort: %d", toLog(),
            ice_config_.stun_server, ice_config_.stun_port, ice_config_.min_port, ice_config_.max_port);
  stats_ = std::make_shared<Stats>();
}

WebRtcConnection::~WebRtcConnection() {
  ELOG_DEBUG("%s message:Destructor called", toLog());
  ELOG_DEBUG("%s message: Destructor ended", toLog());
}

bool WebRtcConnection::init() {
  // Reports the state as it stands, without changing it.
  maybeNotifyWebRtcConnectionEvent(global_state_, "", "");
  return true;
}

// Takes a snapshot of shared pointers, so callers can use a transport after model_mutex_ is
// released, even if createOffer replaces it meanwhile. Callers that hold model_mutex_ already must
// read the members directly, because the mutex is not recursive.
WebRtcConnection::Transports WebRtcConnection::transports() const {
  std::lock_guard<std::mutex> lock(model_mutex_);
  return Transports{video_transport_, audio_transport_};
}

std::shared_ptr<Transport> WebRtcConnection::getVideoTransport() const { return transports().video; }

std::shared_ptr<Transport> WebRtcConnection::getAudioTransport() const { return transports().audio; }

std::shared_ptr<SdpInfo> WebRtcConnection::getRemoteSdpInfoCopy() const {
  std::lock_guard<std::mutex> lock(model_mutex_);
  return std::make_shared<SdpInfo>(*remote_sdp_);
}

// Only builds the transport. The caller still has to start it, store it under model_mutex_ and
// call refreshWorkerTransports, or outbound packets will not find it. shared_from_this needs the
// connection to be owned by a shared_ptr already, so this cannot run from the constructor.
std::shared_ptr<Transport> WebRtcConnection::makeTransport(MediaType media, const std::string& name, bool bundle,
                                                           bool rtcp_mux, const std::string& username,
                                                           const std::string& password, bool isServer) {
  std::weak_ptr<TransportListener> listener = shared_from_this();
  auto transport = std::make_shared<DtlsTransport>(media, name, connection_id_, bundle, rtcp_mux, listener, ice_config_,
                                                   username, password, isServer, worker_, io_worker_);
  transport->copyLogContextFrom(*this);
  if (!io_worker_ || !io_worker_->isRunning()) {
    // Its ICE fails at start, which fails the connection; this says why, and
    // being posted first it is the failure that the listener hears.
    ELOG_ERROR("%s message: ICE cannot start, its IO worker is not running, transportName: %s", toLog(), name);
    asyncTask([](std::shared_ptr<WebRtcConnection> connection) {
      connection->failConnection("ICE cannot start: the IO worker is not running");
    });
  }
  return transport;
}

bool WebRtcConnection::createOffer(bool video_enabled, bool audio_enabled, bool bundle) {
  // Held for the whole call: a state report from a transport started below waits in updateState
  // until the new transports are stored, and so does not find the pointers still null.
  boost::mutex::scoped_lock lock(update_state_mutex_);
  video_enabled_ = video_enabled;
  bundle_ = bundle ? 1 : 0;
  audio_enabled_ = audio_enabled;
  {
    std::lock_guard<std::mutex> model_lock(model_mutex_);
    local_sdp_->createOfferSdp(video_enabled, audio_enabled, bundle);
    // The offer leaves the DTLS role to the peer, while the transports made below are built as
    // servers (last argument true). They therefore fit a peer that answers as the active side.
    local_sdp_->dtlsRole = ACTPASS;
    if (video_enabled) {
      forEachMediaStream([this](const std::shared_ptr<MediaStream>& stream) {
        local_sdp_->video_ssrc_map[stream->getLabel()] = {stream->getVideoSinkSSRC()};
      });
    }
    if (audio_enabled) {
      forEachMediaStream([this](const std::shared_ptr<MediaStream>& stream) {
        local_sdp_->audio_ssrc_map[stream->getLabel()] = stream->getAudioSinkSSRC();
      });
    }
  }

  Transports current = transports();
  std::shared_ptr<Transport> replaced;
  // With bundle a single transport, the video one, carries all media, even for an audio-only
  // offer, and each call replaces it with a new one. Without bundle, transports that exist are
  // kept and only the missing ones are made.
  if (bundle) {
    replaced = current.video;
    current.video = makeTransport(VIDEO_TYPE, "video", true, true, "", "", true);
    // Started without model_mutex_, which onCandidate takes on the IO worker. A candidate found
    // before the pointer is stored is not lost, since onCandidate writes to local_sdp_ and not
    // through video_transport_.
    current.video->start();
  } else {
    if (!current.video && video_enabled) {
      current.video = makeTransport(VIDEO_TYPE, "video", false, true, "", "", true);
      current.video->start();
    }
    if (!current.audio && audio_enabled) {
      current.audio = makeTransport(AUDIO_TYPE, "audio", false, true, "", "", true);
      current.audio->start();
    }
  }
  std::string offer;
  {
    // The pointers are stored and the offer is written under one lock, so the text carries the
    // fingerprint and ICE credentials of exactly these transports.
    std::lock_guard<std::mutex> model_lock(model_mutex_);
    video_transport_ = current.video;
    audio_transport_ = current.audio;
    offer = getLocalSdpLocked();
  }
  refreshWorkerTransports();
  if (replaced) {
    // A transport's state belongs to the worker: it closes there, after the
    // worker has switched to the new transport. A worker that is closed
    // already leaves it to the transport's destructor.
    worker_->task([replaced] { replaced->close(); });
  }
  // The offer text travels as the message of an event that repeats the current state; creating an
  // offer does not itself change global_state_.
  maybeNotifyWebRtcConnectionEvent(global_state_, offer, "");
  return true;
}

// True means only that the text was queued. Parsing happens later on the worker, and a text that
// does not parse shows up as CONN_FAILED. The size test comes first, so an oversized text is not
// copied into the queue.
bool WebRtcConnection::setRemoteSdp(const std::string& sdp, const std::string& stream_id) {
  if (sdp.size() > kMaxRemoteSdpSize) {
    ELOG_WARN("%s message: remote SDP larger than %zu bytes dropped, size: %zu", toLog(), kMaxRemoteSdpSize,
              sdp.size());
    return false;
  }
  asyncTask([sdp, stream_id](std::shared_ptr<WebRtcConnection> connection) {
    ELOG_DEBUG2(logger, "%s message: setting remote SDP", connection->toLog());
    // sending_ is cleared by a failure and by closing, so an SDP that was still queued at that
    // moment is ignored.
    if (!connection->sending_) {
      return;
    }
    // Parsed into a copy, so a text that does not parse leaves the model as it was.
    std::shared_ptr<SdpInfo> parsed = connection->getRemoteSdpInfoCopy();
    if (!parsed->initWithSdp(sdp, "")) {
      ELOG_ERROR2(logger, "%s message: remote SDP could not be parsed, not applied", connection->toLog());
      connection->failConnection("Remote SDP could not be parsed");
      return;
    }
    connection->boundRemoteCandidates(*parsed);
    {
      std::lock_guard<std::mutex> lock(connection->model_mutex_);
      connection->remote_sdp_ = parsed;
    }
    connection->processRemoteSdp(stream_id);
  });
  return true;
}

// The object becomes the remote model itself, not a copy, and processRemoteSdp writes SSRC maps
// into it, so the caller hands it over and must not go on changing it. A null pointer is ignored
// on the worker, although the call has returned true.
bool WebRtcConnection::setRemoteSdpInfo(std::shared_ptr<SdpInfo> sdp, std::string stream_id) {
  asyncTask([sdp, stream_id](std::shared_ptr<WebRtcConnection> connection) {
    ELOG_DEBUG2(logger, "%s message: setting remote SDPInfo", connection->toLog());
    if (!connection->sending_ || !sdp) {
      return;
    }
    {
      std::lock_guard<std::mutex> lock(connection->model_mutex_);
      connection->remote_sdp_ = sdp;
    }
    connection->processRemoteSdp(stream_id);
  });
  return true;
}

bool WebRtcConnection::isCandidateLineTooLong(const std::string& line) const {
  if (line.size() <= kMaxRemoteCandidateLineLength) {
    return false;
  }
  ELOG_WARN("%s message: remote candidate line longer than %zu bytes dropped, length: %zu", toLog(),
            kMaxRemoteCandidateLineLength, line.size());
  return true;
}

// Drops overlong lines first and cuts the count second, so that bad lines use up no places. If the
// limit were 3 and five candidates came, the first two overlong, the other three would all be
// kept; cutting first would leave just one. The cut keeps the earliest candidates.
void WebRtcConnection::boundRemoteCandidates(SdpInfo& sdp) {
  std::vector<CandidateInfo>& candidates = sdp.getCandidateInfos();
  const size_t given = candidates.size();
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [](const CandidateInfo& c) { return c.sdp.size() > kMaxRemoteCandidateLineLength; }),
                   candidates.end());
  if (candidates.size() != given) {
    ELOG_WARN("%s message: remote candidate lines longer than %zu bytes dropped, count: %zu", toLog(),
              kMaxRemoteCandidateLineLength, given - candidates.size());
  }
  if (candidates.size() > kMaxRemoteCandidates) {
    ELOG_WARN("%s message: remote candidates past %zu per connection dropped, count: %zu", toLog(),
              kMaxRemoteCandidates, candidates.size() - kMaxRemoteCandidates);
    candidates.resize(kMaxRemoteCandidates);
  }
}

// The first remote SDP settles bundling, the DTLS role, the enabled media and the transports.
// Later ones only refresh the local model and the extension map, and are passed on to the
// transports' fingerprint check and the stream.
bool WebRtcConnection::processRemoteSdp(std::string stream_id) {
  FERUX_ON_WORKER(worker_, "WebRtcConnection::processRemoteSdp");
  ELOG_DEBUG("%s message: processing remote SDP", toLog());
  // What the transports need, read under the lock and used after it.
  bool remote_video = false;
  bool remote_audio = false;
  bool remote_rtcp_mux = false;
  bool make_transports = false;
  bool local_server = false;
  std::string video_ufrag, video_pass, audio_ufrag, audio_pass;
  const bool first = !first_remote_sdp_processed_;
  {
    // Everything the transports need is copied out here, because creating and starting them below
    // must not happen under this lock: their candidate callbacks take it.
    std::lock_guard<std::mutex> lock(model_mutex_);
    remote_sdp_->audio_ssrc_map = local_sdp_->audio_ssrc_map;
    remote_sdp_->video_ssrc_map = local_sdp_->video_ssrc_map;
    local_sdp_->setOfferSdp(remote_sdp_);
    extension_processor_.setSdpInfo(local_sdp_);
    local_sdp_->updateSupportedExtensionMap(extension_processor_.getSupportedExtensionMap());
    if (first) {
      bundle_ = remote_sdp_->isBundle ? 1 : 0;
      // A peer that is ACTIVE makes us PASSIVE, thus the DTLS server. PASSIVE or ACTPASS makes us
      // ACTIVE, the client, so an ordinary actpass offer gives local_server == false.
      local_sdp_->dtlsRole = answeringRole(remote_sdp_->dtlsRole);
      local_server = local_sdp_->dtlsRole == PASSIVE;
      remote_audio = remote_sdp_->hasAudio;
      remote_video = remote_sdp_->hasVideo;
      remote_rtcp_mux = remote_sdp_->isRtcpMux;
      make_transports = remote_sdp_->profile == SAVPF && remote_sdp_->isFingerprint;
      video_ufrag = remote_sdp_->getUsername(VIDEO_TYPE);
      video_pass = remote_sdp_->getPassword(VIDEO_TYPE);
      audio_ufrag = remote_sdp_->getUsername(AUDIO_TYPE);
      audio_pass = remote_sdp_->getPassword(AUDIO_TYPE);
    }
  }
  if (!first) {
    setRemoteSdpsToMediaStreams(stream_id);
    return true;
  }
  audio_enabled_ = remote_audio;
  video_enabled_ = remote_video;

  Transports current = transports();
  if (make_transports) {
    // The fingerprint reaches every transport in setRemoteSdpsToMediaStreams,
    // later in this same worker task, before any DTLS packet is read.
    auto setUp = [&](std::shared_ptr<Transport>& transport, MediaType media, const std::string& name,
                     const std::string& ufrag, const std::string& pass, const char* update_text,
                     const char* create_text) {
      // After our own offer the transport exists and lacks just the peer's ICE credentials. When
      // the peer made the offer there is none yet, so it is built here with the credentials and
      // the DTLS role in its constructor.
      if (transport) {
        ELOG_DEBUG(update_text, toLog(), ufrag);
        if (!local_server) {
          // The offer's transports are DTLS servers already.
          ELOG_WARN("%s message: peer answered as DTLS server, transportName: %s", toLog(), name);
        }
        transport->getIceConnection()->setRemoteCredentials(ufrag, pass);
      } else {
        ELOG_DEBUG(create_text, toLog(), ufrag);
        transport = makeTransport(media, name, bundle_ != 0, remote_rtcp_mux, ufrag, pass, local_server);
        transport->start();
      }
    };
    // With bundle the video transport is needed even if the peer has audio only, and the audio
    // branch below is skipped.
    if (remote_video || bundle_) {
      setUp(current.video, VIDEO_TYPE, "video", video_ufrag, video_pass,
            "%s message: Updating videoTransport, ufrag: %s", "%s message: Creating videoTransport, ufrag: %s");
    }
    if (!bundle_ && remote_audio) {
      setUp(current.audio, AUDIO_TYPE, "audio", audio_ufrag, audio_pass, "%s message: Update audioTransport, ufrag: %s",
            "%s message: Creating audioTransport, ufrag: %s");
    }
    {
      std::lock_guard<std::mutex> lock(model_mutex_);
      video_transport_ = current.video;
      audio_transport_ = current.audio;
    }
    refreshWorkerTransports();
  }

  // Hands over the candidates that came inside the SDP once the connection is past CONN_STARTED.
  // In a bundle, candidates known earlier are also handed over by updateState when the transport
  // reports that it has gathered.
  if (global_state_ > CONN_STARTED) {
    std::vector<CandidateInfo> candidates;
    {
      std::lock_guard<std::mutex> lock(model_mutex_);
      candidates = remote_sdp_->getCandidateInfos();
    }
    if (!candidates.empty()) {
      ELOG_DEBUG("%s message: Setting remote candidates after gathered", toLog());
      if (remote_video && current.video) {
        current.video->setRemoteCandidates(candidates, bundle_ != 0);
      }
      if (!bundle_ && remote_audio && current.audio) {
        current.audio->setRemoteCandidates(candidates, false);
      }
    }
  }
  setRemoteSdpsToMediaStreams(stream_id);
  // Set last, after the transports and the fingerprint are in place; from here on, another remote
  // SDP takes the short path above.
  first_remote_sdp_processed_ = true;
  return true;
}

// Runs for every remote SDP, not just the first, so a changed fingerprint reaches transports that
// exist already. The text is copied under the lock and handed out after it. An SDP without a
// fingerprint leaves the transports with what they had.
void WebRtcConnection::handRemoteFingerprint(const std::vector<std::shared_ptr<Transport>>& transports) {
  std::string fingerprint;
  {
    std::lock_guard<std::mutex> lock(model_mutex_);
    if (!remote_sdp_->isFingerprint) {
      return;
    }
    fingerprint = withoutTrailingCr(remote_sdp_->fingerprint);
  }
  for (const auto& transport : transports) {
    // Every transport the connection makes is a DtlsTransport; setTransport
    // may have installed another kind, which has no fingerprint to check.
    if (auto dtls = std::dynamic_pointer_cast<DtlsTransport>(transport)) {
      dtls->setRemoteFingerprint(fingerprint);
    }
  }
}

void WebRtcConnection::setRemoteSdpsToMediaStreams(std::string stream_id) {
  FERUX_ON_WORKER(worker_, "WebRtcConnection::setRemoteSdpsToMediaStreams");
  ELOG_DEBUG("%s message: setting remote SDP, stream: %s", toLog(), stream_id);
  Transports current = transports();
  std::vector<std::shared_ptr<Transport>> existing;
  if (current.video) existing.push_back(current.video);
  if (current.audio) existing.push_back(current.audio);
  handRemoteFingerprint(existing);

  auto found = std::find_if(media_streams_.begin(), media_streams_.end(),
                            [&stream_id](const std::shared_ptr<MediaStream>& s) { return s->getId() == stream_id; });
  // No stream with this id is not an error: the SDP still counts as processed, and the listener
  // gets its event at once rather than after a stream's task.
  if (found == media_streams_.end()) {
    onRemoteSdpsSetToMediaStreams(stream_id);
    return;
  }
  // The stream's task holds the connection weakly, so a waiting task does not keep it alive. If
  // the connection is gone by then, neither the stream's SDP nor the event follows.
  std::weak_ptr<WebRtcConnection> weak_this = shared_from_this();
  (*found)->asyncTask([weak_this, stream_id](std::shared_ptr<MediaStream> stream) {
    if (auto connection = weak_this.lock()) {
      // The stream takes a snapshot: the script thread may add candidates to
      // the connection's model meanwhile.
      stream->setRemoteSdp(connection->getRemoteSdpInfoCopy());
      connection->onRemoteSdpsSetToMediaStreams(stream_id);
    }
  });
}

// Called from the stream's task or directly from the worker; posting back to the worker makes both
// cases end the same way. CONN_SDP_PROCESSED is sent as an event only and is not stored in
// global_state_.
void WebRtcConnection::onRemoteSdpsSetToMediaStreams(std::string stream_id) {
  asyncTask([stream_id](std::shared_ptr<WebRtcConnection> connection) {
    ELOG_DEBUG2(logger, "%s message: SDP processed, stream_id: %s", connection->toLog(), stream_id);
    std::string sdp = connection->getLocalSdp();
    connection->maybeNotifyWebRtcConnectionEvent(CONN_SDP_PROCESSED, sdp, stream_id);
  });
}

std::string WebRtcConnection::getLocalSdp() {
  std::lock_guard<std::mutex> lock(model_mutex_);
  return getLocalSdpLocked();
}

// The caller must hold model_mutex_. Until the connection is ready, each call has the transports
// write their fingerprint and credentials into the model again. After that the values written
// earlier stay, and only the profile is taken from the remote SDP before the text is built.
std::string WebRtcConnection::getLocalSdpLocked() {
  if (global_state_ != CONN_READY) {
    if (video_transport_) {
      video_transport_->processLocalSdp(local_sdp_.get());
    }
    if (!bundle_ && audio_transport_) {
      audio_transport_->processLocalSdp(local_sdp_.get());
    }
  }
  local_sdp_->profile = remote_sdp_->profile;
  return local_sdp_->getSdp();
}

std::shared_ptr<SdpInfo> WebRtcConnection::getLocalSdpInfo() {
  boost::mutex::scoped_lock lock(update_state_mutex_);
  ELOG_DEBUG("%s message: getting local SDPInfo", toLog());
  std::lock_guard<std::mutex> model_lock(model_mutex_);
  forEachMediaStream([this](const std::shared_ptr<MediaStream>& stream) {
    if (!stream->isRunning() || stream->isPublisher()) {
      ELOG_DEBUG("%s message: getting local SDPInfo stream not running, stream_id: %s", toLog(), stream->getId());
      return;
    }
    std::vector<uint32_t> video_ssrc_list;
    const uint32_t video_ssrc = stream->getVideoSinkSSRC();
    // Zero and the default sink SSRC mean that no real one is set. They are not recorded, so an
    // entry that the map already has for this label stays.
    if (video_ssrc != kDefaultVideoSinkSSRC && video_ssrc != 0) {
      video_ssrc_list.push_back(video_ssrc);
    }
    const uint32_t audio_ssrc = stream->getAudioSinkSSRC();
    ELOG_DEBUG("%s message: getting local SDPInfo, stream_id: %s, audio_ssrc: %u", toLog(), stream->getId(),
               audio_ssrc);
    if (!video_ssrc_list.empty()) {
      local_sdp_->video_ssrc_map[stream->getLabel()] = video_ssrc_list;
    }
    if (audio_ssrc != kDefaultAudioSinkSSRC && audio_ssrc != 0) {
      local_sdp_->audio_ssrc_map[stream->getLabel()] = audio_ssrc;
    }
  });
  // Direction follows from which SSRC maps are empty. No local entry but a remote one gives
  // RECVONLY, the reverse gives SENDONLY; both filled, or both empty, gives SENDRECV.
  auto direction = [](bool local_empty, bool remote_empty) {
    if (local_empty && !remote_empty) return RECVONLY;
    if (remote_empty && !local_empty) return SENDONLY;
    return SENDRECV;
  };
  local_sdp_->audioDirection = direction(local_sdp_->audio_ssrc_map.empty(), remote_sdp_->audio_ssrc_map.empty());
  local_sdp_->videoDirection = direction(local_sdp_->video_ssrc_map.empty(), remote_sdp_->video_ssrc_map.empty());
  return local_sdp_;
}

// f runs with model_mutex_ held. It must not call methods that take this lock, such as getLocalSdp
// or getVideoTransport, since the mutex is not recursive and the thread would wait for itself.
void WebRtcConnection::withLocalSdpInfo(const std::function<void(SdpInfo&)>& f) {
  std::lock_guard<std::mutex> lock(model_mutex_);
  f(*local_sdp_);
}

std::string WebRtcConnection::getJSONCandidate(const std::string& mid, const std::string& sdp) {
  std::lock_guard<std::mutex> lock(model_mutex_);
  return jsonCandidateLocked(mid, sdp);
}

std::string WebRtcConnection::jsonCandidateLocked(const std::string& mid, const std::string& sdp) {
  std::map<std::string, std::string> object;
  object["sdpMid"] = mid;
  object["candidate"] = sdp;
  object["sdpMLineIndex"] = std::to_string(mid == "video" ? local_sdp_->videoSdpMLine : local_sdp_->audioSdpMLine);
  std::string json = "{";
  for (const auto& entry : object) {
    if (json.size() > 1) json += ",";
    json += "\"" + entry.first + "\":\"" + entry.second + "\"";
  }
  return json + "}";
}

// Every candidate is recorded in the local SDP, but announced by itself only with trickle enabled.
// Without trickle it reaches the listener in the SDP text sent with CONN_GATHERED.
void WebRtcConnection::onCandidate(const CandidateInfo& cand, Transport* transport) {
  FERUX_ON_IO_WORKER(io_worker_, "WebRtcConnection::onCandidate");
  std::string line;
  std::vector<std::string> events;
  {
    std::lock_guard<std::mutex> lock(model_mutex_);
    line = local_sdp_->addCandidate(cand);
    if (trickle_enabled_) {
      // One bundled candidate serves all media, so with audio and video it yields two events with
      // the same line, audio first. Without bundle, the transport's name is the mid.
      if (bundle_) {
        // Before the answer the remote model has no media yet: announce the
        // candidate for the media we offered, so none is lost.
        const SdpInfo& media = (remote_sdp_->hasAudio || remote_sdp_->hasVideo) ? *remote_sdp_ : *local_sdp_;
        if (media.hasAudio) events.push_back(jsonCandidateLocked("audio", line));
        if (media.hasVideo) events.push_back(jsonCandidateLocked("video", line));
      } else {
        events.push_back(jsonCandidateLocked(transport->transport_name, line));
      }
    }
  }
  ELOG_DEBUG("%s message: Discovered New Candidate, candidate: %s", toLog(), line);
  // Sent only after model_mutex_ is released, so a listener may read the SDP from inside its
  // callback.
  for (const auto& json : events) {
    maybeNotifyWebRtcConnectionEvent(CONN_CANDIDATE, json, "");
  }
}

// Adds the candidates of one line to the remote model and then to the ICE agent of their media. An
// index of -1 marks the end of the candidates and carries no line to parse. False means that
// nothing was recorded or that no transport took the candidates.
bool WebRtcConnection::addRemoteCandidate(const std::string& mid, int mLineIndex, const std::string& sdp) {
  ELOG_DEBUG("%s message: Adding remote Candidate, candidate: %s, mid: %s, sdpMLine: %d", toLog(), sdp, mid,
             mLineIndex);
  Transports current = transports();
  if (!current.video && !current.audio) {
    ELOG_WARN("%s message: addRemoteCandidate on NULL transport", toLog());
    return false;
  }
  if (mLineIndex == -1) {
    ELOG_DEBUG("%s message: All candidates received", toLog());
    (current.video ? current.video : current.audio)->getIceConnection()->setReceivedLastCandidate(true);
    return true;
  }
  if (isCandidateLineTooLong(sdp)) {
    return false;
  }
  SdpInfo parsed(rtp_mappings_);
  bool video = false;
  {
    std::lock_guard<std::mutex> lock(model_mutex_);
    // Either sign is enough, so a peer that uses another mid is still matched by its m-line index.
    // Whatever is not video counts as audio.
    video = mid == "video" || mLineIndex == remote_sdp_->videoSdpMLine;
    const MediaType media = video ? VIDEO_TYPE : AUDIO_TYPE;
    // The credentials go in before parsing because the parser's result is relied on here, unlike
    // in removeRemoteCandidate.
    parsed.setCredentials(remote_sdp_->getUsername(media), remote_sdp_->getPassword(media), OTHER);
  }
  // The parser refuses a malformed line and reads nothing from it.
  if (!parsed.initWithSdp(sdp, video ? "video" : "audio") || parsed.getCandidateInfos().empty()) {
    return false;
  }
  const std::vector<CandidateInfo>& candidates = parsed.getCandidateInfos();
  {
    // Counted and recorded in one step, so the bound holds against a remote
    // SDP that the worker applies meanwhile.
    std::lock_guard<std::mutex> lock(model_mutex_);
    const size_t held = remote_sdp_->getCandidateInfos().size();
    // A line is taken whole or not at all: with one place left, a line that yields two candidates
    // is refused and the place stays free.
    if (held + candidates.size() > kMaxRemoteCandidates) {
      // exchange returns the old value, so only the first refusal finds false and logs. Later ones
      // are dropped quietly and cannot flood the log.
      if (!candidate_bound_reported_.exchange(true)) {
        ELOG_WARN("%s message: remote candidates past %zu per connection dropped, further ones without a warning",
                  toLog(), kMaxRemoteCandidates);
      }
      return false;
    }
    for (const CandidateInfo& candidate : candidates) {
      remote_sdp_->addCandidate(candidate);
    }
  }
  if (video || bundle_) {
    return current.video && current.video->setRemoteCandidates(candidates, bundle_ != 0);
  }
  return current.audio && current.audio->setRemoteCandidates(candidates, false);
}

bool WebRtcConnection::removeRemoteCandidate(const std::string& mid, int mLineIndex, const std::string& sdp) {
  ELOG_DEBUG("%s message: Removing remote Candidate, candidate: %s, mid: %s, sdpMLine: %d", toLog(), sdp, mid,
             mLineIndex);
  Transports current = transports();
  if (!current.video && !current.audio) {
    ELOG_WARN("%s message: removeRemoteCandidate on NULL transport", toLog());
    return false;
  }
  std::vector<CandidateInfo> removed;
  // With an index of -1 the list stays empty and the model loses nothing: the agents drop their
  // candidates and are then given the whole recorded list again.
  if (mLineIndex != -1) {
    if (isCandidateLineTooLong(sdp)) {
      return false;
    }
    SdpInfo parsed(rtp_mappings_);
    // No credentials here, so initWithSdp's result says nothing: a line
    // parses when it yields a candidate.
    parsed.initWithSdp(sdp, "whatever");
    removed = parsed.getCandidateInfos();
    if (removed.empty()) {
      return false;
    }
  }
  // The ICE agents keep what they were given: the removal holds only where
  // they drop it. Where they cannot, nothing changes, the model included.
  for (const auto& transport : {current.video, current.audio}) {
    if (transport && !transport->removeRemoteCandidates()) {
      ELOG_WARN("%s message: the ICE agent cannot remove remote candidates, transportName: %s", toLog(),
                transport->transport_name);
      return false;
    }
  }
  std::vector<CandidateInfo> remaining;
  {
    std::lock_guard<std::mutex> lock(model_mutex_);
    std::vector<CandidateInfo>& kept = remote_sdp_->getCandidateInfos();
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&removed](const CandidateInfo& c) {
                                return std::any_of(removed.begin(), removed.end(),
                                                   [&c](const CandidateInfo& r) { return sameCandidate(c, r); });
                              }),
               kept.end());
    remaining = kept;
  }
  // removeRemoteCandidates cannot name a single candidate, so the ones that remain in the model
  // have to be given to the agents again.
  for (const auto& transport : {current.video, current.audio}) {
    if (transport) {
      transport->setRemoteCandidates(remaining, bundle_ != 0);
    }
  }
  return true;
}

void WebRtcConnection::updateState(TransportState state, Transport* transport) {
  FERUX_ON_WORKER(worker_, "WebRtcConnection::updateState");
  boost::mutex::scoped_lock lock(update_state_mutex_);
  WebRTCEvent temp = global_state_;
  std::string message;
  Transports current = transports();
  if (!current.video && !current.audio) {
    ELOG_ERROR("%s message: Updating NULL transport, state: %d", toLog(), state);
    return;
  }
  // CONN_FAILED is final: a late report from a transport can neither revive the connection nor
  // send a second failure event.
  if (global_state_ == CONN_FAILED) {
    return;
  }
  bool remote_audio, remote_video, local_audio, local_video, has_candidates;
  {
    std::lock_guard<std::mutex> model_lock(model_mutex_);
    remote_audio = remote_sdp_->hasAudio;
    remote_video = remote_sdp_->hasVideo;
    local_audio = local_sdp_->hasAudio;
    local_video = local_sdp_->hasVideo;
    has_candidates = !remote_sdp_->getCandidateInfos().empty();
  }
  // Without bundle the connection waits for every transport of the media.
  auto all = [&](bool audio, bool video, TransportState wanted) {
    return (!audio || (current.audio && current.audio->getTransportState() == wanted)) &&
           (!video || (current.video && current.video->getTransportState() == wanted));
  };
  switch (state) {
    case TRANSPORT_STARTED:
      if (bundle_ || all(remote_audio, remote_video, TRANSPORT_STARTED)) {
        temp = CONN_STARTED;
      }
      break;
    case TRANSPORT_GATHERED:
      if (bundle_) {
        if (has_candidates && remote_video && current.video) {
          std::vector<CandidateInfo> candidates;
          {
            std::lock_guard<std::mutex> model_lock(model_mutex_);
            candidates = remote_sdp_->getCandidateInfos();
          }
          current.video->setRemoteCandidates(candidates, true);
        }
        if (!trickle_enabled_) {
          temp = CONN_GATHERED;
          message = getLocalSdp();
        }
      } else if (all(local_audio, local_video, TRANSPORT_GATHERED) && !trickle_enabled_) {
        temp = CONN_GATHERED;
        message = getLocalSdp();
      }
      break;
    case TRANSPORT_READY:
      if (bundle_ || all(remote_audio, remote_video, TRANSPORT_READY)) {
        // Candidate types first, then the key-frame requests, each posted to
        // the streams in this order; then the state.
        trackTransportInfo();
        forEachMediaStreamAsync([](const std::shared_ptr<MediaStream>& stream) { stream->sendPLIToFeedback(); });
        temp = CONN_READY;
      }
      break;
    case TRANSPORT_FAILED:
      sending_ = false;
      temp = CONN_FAILED;
      ELOG_ERROR("%s message: Transport Failed, transportType: %s", toLog(),
                 transport ? transport->transport_name : std::string());
      {
        std::lock_guard<std::mutex> model_lock(model_mutex_);
        // The CONN_FAILED event carries the remote SDP text here, whereas failConnection sends a
        // reason, so the message of that event is not of one fixed kind.
        message = remote_sdp_->getSdp();
      }
      break;
    default:
      ELOG_DEBUG("%s message: Doing nothing on state, state %d", toLog(), state);
      break;
  }
  cond_.notify_all();
  // Only a real change is reported; a repeated READY, for instance, sends no second event, though
  // the stream requests above are posted again.
  if (temp != global_state_) {
    setGlobalStateLocked(temp, message);
  }
}

// The caller must hold update_state_mutex_, so that the change and its event are not interleaved
// with another state change.
void WebRtcConnection::setGlobalStateLocked(WebRTCEvent state, const std::string& message) {
  global_state_ = state;
  ELOG_INFO("%s newGlobalState: %d", toLog(), static_cast<int>(state));
  maybeNotifyWebRtcConnectionEvent(global_state_, message, "");
}

// The first failure wins: later calls return without an event, so the listener hears the earliest
// reason. This takes update_state_mutex_ itself and must not be called with it held.
void WebRtcConnection::failConnection(const std::string& message) {
  boost::mutex::scoped_lock lock(update_state_mutex_);
  if (global_state_ == CONN_FAILED) {
    return;
  }
  sending_ = false;
  setGlobalStateLocked(CONN_FAILED, message);
}

// Reads the selected pairs here and passes the texts by value, so the stream tasks do not touch
// the transports. Media without a transport of its own, such as audio in a bundle, is reported
// with an empty text.
void WebRtcConnection::trackTransportInfo() {
  std::string audio_info;
  std::string video_info;
  Transports current = transports();
  if (video_enabled_ && current.video) {
    video_info = current.video->getIceConnection()->getSelectedPair().clientHostType;
  }
  if (audio_enabled_ && current.audio) {
    audio_info = current.audio->getIceConnection()->getSelectedPair().clientHostType;
  }
  forEachMediaStreamAsync([audio_info, video_info](const std::shared_ptr<MediaStream>& stream) {
    stream->setTransportInfo(audio_info, video_info);
  });
}

void WebRtcConnection::addMediaStream(std::shared_ptr<MediaStream> media_stream) {
  asyncTask([media_stream](std::shared_ptr<WebRtcConnection> connection) {
    boost::mutex::scoped_lock lock(connection->update_state_mutex_);
    ELOG_DEBUG2(logger, "%s message: Adding mediaStream, id: %s", connection->toLog(), media_stream->getId());
    connection->media_streams_.push_back(media_stream);
  });
}

void WebRtcConnection::removeMediaStream(const std::string& stream_id) {
  asyncTask([stream_id](std::shared_ptr<WebRtcConnection> connection) {
    boost::mutex::scoped_lock lock(connection->update_state_mutex_);
    ELOG_DEBUG2(logger, "%s message: removing mediaStream, id: %s", connection->toLog(), stream_id);
    auto& streams = connection->media_streams_;
    // The stream and its SSRC entries go together. getLocalSdpInfo takes the direction from
    // whether the maps are empty, so an entry left behind would still count as media we send.
    std::lock_guard<std::mutex> model_lock(connection->model_mutex_);
    streams.erase(std::remove_if(streams.begin(), streams.end(),
                                 [&](const std::shared_ptr<MediaStream>& stream) {
                                   if (stream->getId() != stream_id) return false;
                                   connection->local_sdp_->audio_ssrc_map.erase(stream->getLabel());
                                   connection->local_sdp_->video_ssrc_map.erase(stream->getLabel());
                                   return true;
                                 }),
                  streams.end());
  });
}

// The caller must be on the worker or hold update_state_mutex_. addMediaStream, removeMediaStream
// and syncClose change the list on the worker with that lock held, so either one keeps it stable
// during the loop.
void WebRtcConnection::forEachMediaStream(std::function<void(const std::shared_ptr<MediaStream>&)> func) {
  for (const auto& stream : media_streams_) {
    func(stream);
  }
}

void WebRtcConnection::forEachMediaStreamAsync(std::function<void(const std::shared_ptr<MediaStream>&)> func) {
  for (const auto& stream : media_streams_) {
    stream->asyncTask([func](const std::shared_ptr<MediaStream>& s) { func(s); });
  }
}

// A queued task holds the connection weakly and does nothing if it has been destroyed before its
// turn. While f runs, the locked pointer keeps the connection alive.
void WebRtcConnection::asyncTask(std::function<void(std::shared_ptr<WebRtcConnection>)> f) {
  std::weak_ptr<WebRtcConnection> weak_this = shared_from_this();
  worker_->task([weak_this, f] {
    if (auto connection = weak_this.lock()) {
      f(connection);
    }
  });
}

void WebRtcConnection::close() {
  ELOG_DEBUG("%s message: Async close called", toLog());
  // A strong reference, unlike in asyncTask: the close still runs when the caller drops its last
  // pointer right after this call.
  std::shared_ptr<WebRtcConnection> shared_this = shared_from_this();
  worker_->task([shared_this] { shared_this->syncClose(); });
}

void WebRtcConnection::syncClose() {
  FERUX_ON_WORKER(worker_, "WebRtcConnection::syncClose");
  ELOG_DEBUG("%s message: Close called", toLog());
  Transports current;
  {
    boost::mutex::scoped_lock lock(update_state_mutex_);
    // A failed connection has stopped sending already, yet still lets go of
    // its streams and transports here; it stays CONN_FAILED.
    if (closed_) {
      return;
    }
    // Set under the lock together with sending_, so a second close does nothing and packets or
    // remote SDPs that are still queued are ignored when their turn comes.
    closed_ = true;
    sending_ = false;
    media_streams_.clear();
    current = transports();
    if (global_state_ != CONN_FAILED) {
      // Assigned directly and not through setGlobalStateLocked, so this change sends no event.
      global_state_ = CONN_FINISHED;
    }
  }
  // Not under our locks: closing waits for a candidate callback under way,
  // which takes them.
  if (current.video) current.video->close();
  if (current.audio) current.audio->close();
  {
    // Notifications hold this same lock, so taking it waits for one under way. Once the pointer is
    // null, no further event reaches the listener, which is held only as a raw pointer.
    boost::mutex::scoped_lock lock(event_listener_mutex_);
    conn_event_listener_ = nullptr;
  }
  ELOG_DEBUG("%s message: Close ended", toLog());
}

void WebRtcConnection::write(std::shared_ptr<DataPacket> packet) {
  // The streams' outbound pipelines end here on this worker already: no
  // second hand-off, the packet goes out in the task that brought it.
  if (worker_->isCurrent()) {
    syncWrite(std::move(packet));
    return;
  }
  asyncTask([packet](std::shared_ptr<WebRtcConnection> connection) { connection->syncWrite(packet); });
}

// Uses worker_transports_, the worker's own copy of the pointers, so sending a packet does not
// take model_mutex_. In a bundle all packets go to the video transport; otherwise everything that
// is not video goes to audio.
void WebRtcConnection::syncWrite(std::shared_ptr<DataPacket> packet) {
  FERUX_ON_WORKER(worker_, "WebRtcConnection::syncWrite");
  if (!sending_) {
    return;
  }
  Transport* transport =
      (bundle_ || packet->type == VIDEO_PACKET) ? worker_transports_.video.get() : worker_transports_.audio.get();
  if (transport == nullptr) {
    return;
  }
  // Has to come before the write, which protects the packet: header extensions must have their
  // final form by then.
  extension_processor_.processRtpExtensions(packet);
  transport->write(packet->data, packet->length);
}

void WebRtcConnection::setMetadata(std::map<std::string, std::string> metadata) { setLogContext(metadata); }

// The installed transport takes the video place and turns bundling on, so it carries audio as
// well. Packets reach it once the worker has run the refresh task.
void WebRtcConnection::setTransport(std::shared_ptr<Transport> transport) {
  {
    std::lock_guard<std::mutex> lock(model_mutex_);
    video_transport_ = std::move(transport);
    bundle_ = 1;
  }
  refreshWorkerTransports();
}

// The copy is made when the task runs, not when it is posted, so after several quick changes the
// worker ends up with the latest transports. createOffer relies on this being queued before the
// close of the replaced transport.
void WebRtcConnection::refreshWorkerTransports() {
  asyncTask(
      [](std::shared_ptr<WebRtcConnection> connection) { connection->worker_transports_ = connection->transports(); });
}

void WebRtcConnection::setWebRtcConnectionEventListener(WebRtcConnectionEventListener* listener) {
  boost::mutex::scoped_lock lock(event_listener_mutex_);
  conn_event_listener_ = listener;
}

void WebRtcConnection::maybeNotifyWebRtcConnectionEvent(const WebRTCEvent& event, const std::string& message,
                                                        const std::string& stream_id) {
  // Held during the callback, so notifyEvent must not change the listener on the same thread.
  // State changes and createOffer also hold update_state_mutex_ here, so the callback must not
  // directly call methods that take it either, such as getLocalSdpInfo.
  boost::mutex::scoped_lock lock(event_listener_mutex_);
  if (conn_event_listener_ == nullptr) {
    return;
  }
  conn_event_listener_->notifyEvent(event, message, stream_id);
}

}  // namespace ferux
