// One peer connection towards a browser, over stdin/stdout, for the browser
// test: reads an offer (lines up to "end"), applies it to a connection with
// one publishing stream and prints the answer between "sdp-begin" and
// "sdp-end" once the connection has gathered; prints every event as
// "event: <code>" and the outcome as "state: ready" or "state: failed".
// Ends on "quit" or after --seconds.
//   connection-tool [--seconds N]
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
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--seconds") seconds = std::stoi(argv[i + 1]);
  }
  std::string offer;
  std::string line;
  while (std::getline(std::cin, line) && line != "end") {
    offer += line + "\r\n";
  }
  Printer printer;
  int code = 1;
  {
    ferux_test::Pools pools;
    auto connection = pools.connection("browser", false, &printer);
    auto stream = std::make_shared<ferux::MediaStream>(connection->getWorker(), connection, "pub", "pub", true);
    connection->addMediaStream(stream);
    connection->setRemoteSdp(offer, "pub");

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
    connection->setWebRtcConnectionEventListener(nullptr);
    stream->close();
    connection->close();
    std::lock_guard<std::mutex> lock(printer.mutex_);
    code = printer.ready ? 0 : 1;
  }
  return code;
}
