// transport-tool: one DTLS-SRTP transport towards a browser, driven over
// stdin and stdout, playing the part a peer connection plays.
//
//   transport-tool answer [--seconds N]   reads an offer, prints the answer
//   transport-tool offer  [--seconds N]   prints an offer, reads the answer
//
// Input (stdin): an SDP text ended by a line "end"; then any number of lines
// "candidate <audio|video> a=candidate:..." and a line "end" after the last
// candidate; "quit" or the end of input stops the run. The run also stops
// after N seconds (default 60).
// Output (stdout), one item a line:
//   sdp-begin / the SDP lines / sdp-end
//   state: gathered | ready | failed
//   pli: ssrc <n>                      (a PLI sent for the first video SSRC)
//   rtp: ssrc <n> pt <n> count <n>     (the summary, one line per stream)
//   rtcp: ssrc <n> type <n> count <n>  (first block of each compound packet)
//   total: rtp <n> rtcp <n>
// Exit status 0 when the transport became ready, 1 otherwise, 2 on bad use.
// Only 127.0.0.1 is gathered. Warnings of the core go to stderr.
#include <log4cxx/basicconfigurator.h>
#include <log4cxx/consoleappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DtlsTransport.h"
#include "SdpInfo.h"
#include "rtp/RtpHeaders.h"
#include "rtp/RtpUtils.h"
#include "thread/IOThreadPool.h"
#include "thread/ThreadPool.h"

namespace {

using namespace std::chrono_literals;
using ferux::MediaType;
using ferux::RtpMap;

constexpr uint32_t kToolSsrc = 0x5eed0001;  // the sender SSRC of our PLI

// The media configuration the tool answers and offers with.
std::vector<RtpMap> toolCodecs() {
  struct Row {
    uint32_t pt;
    const char* name;
    uint32_t clock;
    MediaType media;
    uint32_t channels;
  };
  const Row rows[] = {{100, "VP8", 90000, ferux::VIDEO_TYPE, 0},
                      {127, "H264", 90000, ferux::VIDEO_TYPE, 0},
                      {96, "rtx", 90000, ferux::VIDEO_TYPE, 0},
                      {111, "opus", 48000, ferux::AUDIO_TYPE, 2},
                      {0, "PCMU", 8000, ferux::AUDIO_TYPE, 1}};
  std::vector<RtpMap> codecs;
  for (const Row& row : rows) {
    RtpMap map;
    map.payload_type = row.pt;
    map.encoding_name = row.name;
    map.clock_rate = row.clock;
    map.media_type = row.media;
    map.channels = row.channels;
    if (row.media == ferux::VIDEO_TYPE && row.pt != 96)
      map.feedback_types = {"ccm fir", "nack", "nack pli", "goog-remb"};
    codecs.push_back(std::move(map));
  }
  codecs[1].format_parameters = {
      {"level-asymmetry-allowed", "1"}, {"packetization-mode", "1"}, {"profile-level-id", "42e01f"}};
  codecs[2].format_parameters = {{"apt", "100"}};
  return codecs;
}

std::vector<ferux::ExtMap> toolExtensions() {
  return {ferux::ExtMap(1, "urn:ietf:params:rtp-hdrext:ssrc-audio-level"),
          ferux::ExtMap(2, "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"),
          ferux::ExtMap(3, "urn:ietf:params:rtp-hdrext:sdes:mid")};
}

const char* stateWord(TransportState state) {
  switch (state) {
    case TRANSPORT_INITIAL:
      return "initial";
    case TRANSPORT_STARTED:
      return "started";
    case TRANSPORT_GATHERED:
      return "gathered";
    case TRANSPORT_READY:
      return "ready";
    case TRANSPORT_FINISHED:
      return "finished";
    case TRANSPORT_FAILED:
      return "failed";
  }
  return "unknown";
}

// Prints whole lines from any thread.
void say(const std::string& line) {
  static std::mutex out;
  std::lock_guard<std::mutex> lock(out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Stdin lines, read on a thread of their own so that the run can end on time.
class LineReader {
 public:
  LineReader() {
    std::thread([this] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        push(line, false);
      }
      push("", true);
    }).detach();
  }
  // False at the end of input or when `until` passed.
  bool next(std::string& line, std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_until(lock, until, [this] { return !lines_.empty() || eof_; })) return false;
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
  }

 private:
  void push(std::string line, bool eof) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (eof) {
      eof_ = true;
    } else {
      lines_.push_back(std::move(line));
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  bool eof_ = false;
};

// The transport's listener: reports states, counts what was unprotected and
// asks for a key frame on the first video SSRC. Called on the worker (states,
// data) and the IO worker (candidates).
class ToolListener : public ferux::TransportListener {
 public:
  // `remote` maps the peer's payload types to codecs; not changed afterwards.
  void setRemote(std::shared_ptr<ferux::SdpInfo> remote) {
    std::lock_guard<std::mutex> lock(mutex_);
    remote_ = std::move(remote);
  }

  void onTransportData(std::shared_ptr<ferux::DataPacket> packet, ferux::Transport* transport) override {
    const auto* head = reinterpret_cast<const ferux::RtcpHeader*>(packet->data);
    const auto type = static_cast<unsigned char>(packet->data[1]);
    uint32_t pli_ssrc = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (type >= 194 && type <= 223) {
        ++rtcp_[{head->getSSRC(), type}];
        return;
      }
      const auto* rtp = reinterpret_cast<const ferux::RtpHeader*>(packet->data);
      const uint32_t ssrc = rtp->getSSRC();
      const uint32_t pt = rtp->getPayloadType();
      ++rtp_[{ssrc, pt}];
      if (!pli_sent_ && isVideoMedia(pt)) {
        pli_sent_ = true;
        pli_ssrc = ssrc;
      }
    }
    if (pli_ssrc != 0) {
      auto pli = ferux::RtpUtils::createPLI(pli_ssrc, kToolSsrc);
      transport->write(pli->data, pli->length);
      say("pli: ssrc " + std::to_string(pli_ssrc));
    }
  }

  void updateState(TransportState state, ferux::Transport*) override {
    say(std::string("state: ") + stateWord(state));
    std::lock_guard<std::mutex> lock(mutex_);
    if (state == TRANSPORT_READY) ready_ = true;
    if (state == TRANSPORT_GATHERED) gathered_ = true;
    if (state == TRANSPORT_FAILED) failed_ = true;
    cv_.notify_all();
  }

  void onCandidate(const ferux::CandidateInfo& candidate, ferux::Transport*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    candidates_.push_back(candidate);
  }

  // The local candidates once gathering is done, or nothing after 10 s.
  bool waitGathered(std::vector<ferux::CandidateInfo>& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, 10s, [this] { return gathered_ || failed_; }) || failed_) return false;
    out = candidates_;
    return true;
  }

  bool ready() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_;
  }

  void printSummary() {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t rtp_total = 0, rtcp_total = 0;
    for (const auto& [key, count] : rtp_) {
      say("rtp: ssrc " + std::to_string(key.first) + " pt " + std::to_string(key.second) + " count " +
          std::to_string(count));
      rtp_total += count;
    }
    for (const auto& [key, count] : rtcp_) {
      say("rtcp: ssrc " + std::to_string(key.first) + " type " + std::to_string(key.second) + " count " +
          std::to_string(count));
      rtcp_total += count;
    }
    say("total: rtp " + std::to_string(rtp_total) + " rtcp " + std::to_string(rtcp_total));
  }

 private:
  // A payload type of a video codec that carries pictures (not a repair or
  // redundancy format).
  bool isVideoMedia(uint32_t pt) const {
    if (!remote_) return false;
    auto it = remote_->payload_parsed_map_.find(pt);
    if (it == remote_->payload_parsed_map_.end() || it->second.media_type != ferux::VIDEO_TYPE) return false;
    const std::string& name = it->second.encoding_name;
    return name != "rtx" && name != "red" && name != "ulpfec" && name != "flexfec-03";
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::shared_ptr<ferux::SdpInfo> remote_;
  std::vector<ferux::CandidateInfo> candidates_;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> rtp_;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> rtcp_;
  bool pli_sent_ = false;
  bool gathered_ = false;
  bool ready_ = false;
  bool failed_ = false;
};

// Reads lines up to "end"; false when the input ended first.
bool readBlock(LineReader& reader, std::chrono::steady_clock::time_point until, std::string& text) {
  std::string line;
  while (reader.next(line, until)) {
    if (line == "end") return true;
    text += line;
    text += "\r\n";
  }
  return false;
}

// Reads an SDP text up to its "end" line; null (after saying why) when the
// input ended first or the text does not parse.
std::shared_ptr<ferux::SdpInfo> readSdp(LineReader& reader, std::chrono::steady_clock::time_point until,
                                        const char* what) {
  std::string text;
  auto sdp = std::make_shared<ferux::SdpInfo>(toolCodecs());
  if (!readBlock(reader, until, text) || !sdp->initWithSdp(text, "")) {
    std::fprintf(stderr, "transport-tool: no %s could be read\n", what);
    return nullptr;
  }
  return sdp;
}

void printSdp(ferux::SdpInfo& sdp) {
  say("sdp-begin");
  std::string text = sdp.getSdp();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    say(text.substr(start, end - start));
    start = end + 1;
  }
  say("sdp-end");
}

int usage() {
  std::fprintf(stderr, "usage: transport-tool answer|offer [--seconds N]\n");
  return 2;
}

void configureLogging() {
  auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%p %c: %m%n"));
  auto appender = std::make_shared<log4cxx::ConsoleAppender>(layout, LOG4CXX_STR("System.err"));
  log4cxx::BasicConfigurator::configure(appender);
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode != "answer" && mode != "offer") return usage();
  int seconds = 60;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (seconds <= 0) return usage();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

  configureLogging();
  dtls::DtlsSocketContext::Init();
  ferux::ThreadPool pool(1);
  ferux::IOThreadPool io_pool(1);
  pool.start();
  io_pool.start();
  LineReader reader;
  auto listener = std::make_shared<ToolListener>();

  // The peer's offer first, when we answer.
  auto local = std::make_shared<ferux::SdpInfo>(toolCodecs());
  local->updateSupportedExtensionMap(toolExtensions());
  std::shared_ptr<ferux::SdpInfo> remote;
  bool isServer = true;
  if (mode == "answer") {
    remote = readSdp(reader, until, "offer");
    if (!remote) return 1;
    local->setOfferSdp(remote);
    // An actpass or passive offerer leaves us the active (client) role.
    isServer = remote->dtlsRole == ferux::ACTIVE;
    local->dtlsRole = isServer ? ferux::PASSIVE : ferux::ACTIVE;
    listener->setRemote(remote);
  } else {
    local->createOfferSdp(true, true, true);
    local->dtlsRole = ferux::ACTPASS;
  }

  const bool bundle = local->isBundle;
  const MediaType media = (mode == "offer" || local->hasVideo) ? ferux::VIDEO_TYPE : ferux::AUDIO_TYPE;
  ferux::IceConfig config;
  config.ip_addresses = {"127.0.0.1"};
  auto transport = std::make_shared<ferux::DtlsTransport>(
      media, media == ferux::VIDEO_TYPE ? "video" : "audio", "transport-tool", bundle, local->isRtcpMux, listener,
      config, remote ? remote->getUsername(media) : "", remote ? remote->getPassword(media) : "", isServer,
      pool.getLessUsedWorker(), io_pool.getLessUsedIOWorker());
  if (remote) transport->setRemoteFingerprint(remote->fingerprint);
  transport->start();

  std::vector<ferux::CandidateInfo> candidates;
  if (!listener->waitGathered(candidates)) {
    std::fprintf(stderr, "transport-tool: gathering did not complete\n");
    return 1;
  }
  for (const auto& candidate : candidates) local->addCandidate(candidate);
  transport->processLocalSdp(local.get());
  printSdp(*local);

  if (mode == "offer") {
    remote = readSdp(reader, until, "answer");
    if (!remote) return 1;
    if (remote->dtlsRole == ferux::PASSIVE) {
      std::fprintf(stderr, "transport-tool: the answer takes the passive role; this offer is the DTLS server\n");
      return 1;
    }
    listener->setRemote(remote);
    transport->setRemoteFingerprint(remote->fingerprint);
    transport->getIceConnection()->setRemoteCredentials(remote->getUsername(media), remote->getPassword(media));
  }
  transport->setRemoteCandidates(remote->getCandidateInfos(), bundle);

  // Trickled candidates, then wait for "quit", the end of input or the time.
  std::string line;
  while (reader.next(line, until)) {
    if (line == "quit") break;
    if (line == "end") {
      transport->getIceConnection()->setReceivedLastCandidate(true);
      continue;
    }
    const std::string prefix = "candidate ";
    if (line.compare(0, prefix.size(), prefix) == 0) {
      const size_t space = line.find(' ', prefix.size());
      if (space == std::string::npos) continue;
      ferux::SdpInfo one(toolCodecs());
      if (one.initWithSdp(line.substr(space + 1), line.substr(prefix.size(), space - prefix.size()))) {
        transport->setRemoteCandidates(one.getCandidateInfos(), bundle);
      }
    }
  }

  // Close on the worker, where the transport lives, then report.
  auto worker = transport->getWorker();
  std::promise<void> closed;
  worker->task([&] {
    transport->close();
    closed.set_value();
  });
  closed.get_future().wait();
  listener->printSummary();
  const bool ready = listener->ready();
  transport.reset();
  pool.close();
  io_pool.close();
  return ready ? 0 : 1;
}
