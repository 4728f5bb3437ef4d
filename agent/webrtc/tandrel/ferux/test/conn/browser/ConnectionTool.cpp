// One peer connection towards a browser, over stdin/stdout, for the browser
// test. Answering (default): reads an offer (lines up to "end"), applies it
// to a connection with one publishing stream and prints the answer between
// "sdp-begin" and "sdp-end" once the connection has gathered. Offering
// (--offer): a connection with one subscribing stream makes a bundled audio
// and video offer, prints it the same way once gathered, then reads the
// answer (lines up to "end") and applies it. Prints every event as
// "event: <code>", the outcome as "state: ready" or "state: failed", and at
// the end the names of its transports. Ends on "quit" or after --seconds.
//   connection-tool [--offer] [--seconds N]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "../ConnTestSupport.h"

namespace {

class Printer : public ferux::WebRtcConnectionEventListener {
 public:
  void notifyEvent(ferux::WebRTCEvent event, const std::string& message, const std::string& stream_id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::printf("event: %d %s\n", static_cast<int>(event), stream_id.c_str());
    if (event == ferux::CONN_GATHERED) {
      std::printf("sdp-begin\n%ssdp-end\n", message.c_str());
    } else if (event == ferux::CONN_READY) {
      std::printf("state: ready\n");
      ready = true;
    } else if (event == ferux::CONN_FAILED) {
      std::printf("state: failed\n");
    }
    std::fflush(stdout);
  }
  std::mutex mutex_;
  bool ready = false;
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  bool offering = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--offer") offering = true;
    if (std::string(argv[i]) == "--seconds" && i + 1 < argc) seconds = std::stoi(argv[i + 1]);
  }
  auto readSdp = [] {
    std::string sdp;
    std::string line;
    while (std::getline(std::cin, line) && line != "end") {
      sdp += line + "\r\n";
    }
    return sdp;
  };
  Printer printer;
  int code = 1;
  {
    ferux_test::Pools pools;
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
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return quit; });
    }
    // Which transports carry the connection: "transports: video" when bundled.
    std::string names;
    for (const auto& transport : {connection->getVideoTransport(), connection->getAudioTransport()}) {
      if (transport) names += " " + transport->transport_name;
    }
    {
      std::lock_guard<std::mutex> lock(printer.mutex_);
      std::printf("transports:%s\n", names.c_str());
      std::fflush(stdout);
    }
    connection->setWebRtcConnectionEventListener(nullptr);
    stream->close();
    connection->close();
    std::lock_guard<std::mutex> lock(printer.mutex_);
    code = printer.ready ? 0 : 1;
  }
  return code;
}
