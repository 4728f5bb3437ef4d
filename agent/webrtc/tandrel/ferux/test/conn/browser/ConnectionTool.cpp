// One peer connection towards a browser, over stdin/stdout, for the browser
// test. Answering (default): reads an offer (lines up to "end"), applies it
// to a connection with one publishing stream and prints the answer between
// "sdp-begin" and "sdp-end" once the connection has gathered. Offering
// (--offer): a connection with one subscribing stream makes a bundled audio
// and video offer, prints it the same way once gathered, then reads the
// answer (lines up to "end") and applies it. Relaying (--relay): first a
// publishing connection answers an offer as in the default mode, its lines
// prefixed "pub "; then a subscribing connection offers as with --offer, and
// the publisher's media goes to the subscriber's stream, with a key-frame
// request to the publisher every second (the relay has no feedback path).
// Prints every event as "event: <code>", the outcome as "state: ready" or
// "state: failed", and at the end the names of the (subscribing, when
// offering) connection's transports. Ends on "quit" or after --seconds.
//   connection-tool [--offer | --relay] [--seconds N]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "../ConnTestSupport.h"

namespace {

// One lock for all output, so the lines of two connections never mix.
std::mutex print_mutex;

class Printer : public ferux::WebRtcConnectionEventListener {
 public:
  explicit Printer(std::string prefix = "") : prefix_(std::move(prefix)) {}
  void notifyEvent(ferux::WebRTCEvent event, const std::string& message, const std::string& stream_id) override {
    std::lock_guard<std::mutex> lock(print_mutex);
    const char* p = prefix_.c_str();
    std::printf("%sevent: %d %s\n", p, static_cast<int>(event), stream_id.c_str());
    if (event == ferux::CONN_GATHERED) {
      std::printf("%ssdp-begin\n%s%ssdp-end\n", p, message.c_str(), p);
    } else if (event == ferux::CONN_READY) {
      std::printf("%sstate: ready\n", p);
      ready = true;
    } else if (event == ferux::CONN_FAILED) {
      std::printf("%sstate: failed\n", p);
    }
    std::fflush(stdout);
  }
  bool ready = false;  // print_mutex

 private:
  const std::string prefix_;
};

std::string readSdp() {
  std::string sdp;
  std::string line;
  while (std::getline(std::cin, line) && line != "end") {
    sdp += line + "\r\n";
  }
  return sdp;
}

// The first SSRC of the audio and of the video section of an offer: the
// sources the script layer would name with setAudioSsrc and setVideoSsrcList.
void sourceSsrcs(const std::string& sdp, uint32_t& audio, uint32_t& video) {
  std::istringstream lines(sdp);
  std::string line;
  uint32_t* current = nullptr;
  while (std::getline(lines, line)) {
    if (line.rfind("m=", 0) == 0) {
      current = line.rfind("m=audio", 0) == 0 ? &audio : line.rfind("m=video", 0) == 0 ? &video : nullptr;
    } else if (current && *current == 0 && line.rfind("a=ssrc:", 0) == 0) {
      *current = static_cast<uint32_t>(std::stoul(line.substr(7)));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  bool relaying = false;
  bool offering = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--offer") offering = true;
    if (arg == "--relay") relaying = offering = true;
    if (arg == "--seconds" && i + 1 < argc) seconds = std::stoi(argv[i + 1]);
  }
  Printer printer;
  Printer pub_printer("pub ");
  int code = 1;
  {
    ferux_test::Pools pools;
    std::shared_ptr<ferux::WebRtcConnection> pub_connection;
    std::shared_ptr<ferux::MediaStream> pub;
    if (relaying) {
      pub_connection = pools.connection("publisher", false, &pub_printer);
      pub = std::make_shared<ferux::MediaStream>(pub_connection->getWorker(), pub_connection, "pub", "pub", true);
      pub_connection->addMediaStream(pub);
      const std::string offer = readSdp();
      uint32_t audio_ssrc = 0;
      uint32_t video_ssrc = 0;
      sourceSsrcs(offer, audio_ssrc, video_ssrc);
      pub_connection->withLocalSdpInfo([&](ferux::SdpInfo& local) {
        local.audio_ssrc_map["pub"] = audio_ssrc;
        local.video_ssrc_map["pub"] = {video_ssrc};
      });
      pub_connection->setRemoteSdp(offer, "pub");
    }
    auto connection = pools.connection("browser", false, &printer);
    const std::string stream_id = offering ? "sub" : "pub";
    auto stream =
        std::make_shared<ferux::MediaStream>(connection->getWorker(), connection, stream_id, stream_id, !offering);
    connection->addMediaStream(stream);
    if (offering) {
      // The stream is added on the worker; the offer reads the list here.
      ferux_test::onWorker(connection->getWorker(), [] {});
      connection->createOffer(true, true, true);
    }
    if (pub) {
      pub->setVideoSink(stream.get());
      pub->setAudioSink(stream.get());
    }
    // Offering, the answer is read after the gathered offer has been printed.
    connection->setRemoteSdp(readSdp(), stream_id);

    // Waits for "quit" on another thread, so the time limit still holds.
    std::mutex mutex;
    std::condition_variable cv;
    bool quit = false;
    std::thread reader([&] {
      std::string l;
      while (std::getline(std::cin, l) && l != "quit") {
      }
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
      cv.notify_all();
    });
    reader.detach();
    {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      std::unique_lock<std::mutex> lock(mutex);
      while (!quit && std::chrono::steady_clock::now() < deadline) {
        cv.wait_for(lock, std::chrono::seconds(1), [&] { return quit; });
        if (pub) pub->sendPLI();
      }
    }
    // Which transports carry the connection: "transports: video" when bundled.
    std::string names;
    for (const auto& transport : {connection->getVideoTransport(), connection->getAudioTransport()}) {
      if (transport) names += " " + transport->transport_name;
    }
    {
      std::lock_guard<std::mutex> lock(print_mutex);
      std::printf("transports:%s\n", names.c_str());
      std::fflush(stdout);
    }
    if (pub) {
      pub->setVideoSink(nullptr);
      pub->setAudioSink(nullptr);
      pub_connection->setWebRtcConnectionEventListener(nullptr);
      pub->close();
      pub_connection->close();
    }
    connection->setWebRtcConnectionEventListener(nullptr);
    stream->close();
    connection->close();
    std::lock_guard<std::mutex> lock(print_mutex);
    code = printer.ready ? 0 : 1;
  }
  return code;
}
