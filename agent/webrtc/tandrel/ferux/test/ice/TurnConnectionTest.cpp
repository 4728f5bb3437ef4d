// test-labels: tsan
// Gathering a relayed candidate from a real TURN server (coturn, started by
// the test on 127.0.0.1 with a test user) and connecting through it; with
// every logger at TRACE, no message carries the TURN or an ICE password.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../LogCapture.h"
#include "IceTestSupport.h"
#include "LibNiceConnection.h"
#include "lib/LibNiceInterfaceImpl.h"

namespace {

using namespace ice_test;
using ferux::CandidateInfo;

// A free UDP port on 127.0.0.1 (free when asked; the server binds it next).
uint16_t freeUdpPort() {
  // The port in addr stays 0, which makes the kernel choose a free one at bind().
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  // Reads back the address with the port the kernel chose.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Releases the port so that the server can bind it.
  close(fd);
  return ntohs(addr.sin_port);
}

// True once a STUN binding request to 127.0.0.1:port is answered.
bool stunAnswers(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // No seconds and 100000 microseconds: each recv() gives up after 100 ms.
  timeval timeout{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding request: type 0x0001, length 0, magic cookie, transaction id.
  const uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  bool answered = false;
  // Sends again on every attempt, since requests sent before the server listens are lost. With no
  // answer at all the loop ends after about 50 x 100 ms = 5 seconds.
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    sendto(fd, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    uint8_t reply[512];
    // A STUN header is 20 bytes long, so a shorter reply does not count, nor does the -1 of a
    // timeout.
    answered = recv(fd, reply, sizeof(reply), 0) >= 20;
  }
  close(fd);
  return answered;
}

// Runs turnserver as a child process for as long as the object lives. The port is chosen before
// the fork, so both processes know it. The constructor does not wait for the server; ready() must
// be true before the port is used.
class TurnServer {
 public:
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "turn-test-secret";

  TurnServer() : port_(freeUdpPort()) {
    // Gives 0 in the child, the child's id in the parent and -1 on failure, in which case ready()
    // is false and the destructor does nothing.
    pid_ = fork();
    if (pid_ == 0) {
      // The server's own log stays out of the test output.
      int null_fd = open("/dev/null", O_WRONLY);
      // Descriptors 1 and 2 stay redirected across the exec.
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      const std::string port = std::to_string(port_);
      const std::string user = std::string(kUser) + ":" + kPassword;
      execlp("turnserver", "turnserver", "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
             ("--listening-port=" + port).c_str(), "--lt-cred-mech", ("--user=" + user).c_str(), "--realm=test",
             "--no-tls", "--no-dtls", "--no-cli", "--allow-loopback-peers", "--no-multicast-peers",
             "--log-file=/dev/null", "--min-port=40000", "--max-port=40100", nullptr);
      // Ends the child at once, without running the exit handlers or flushing the stdio buffers it
      // copied from the test process.
      _exit(127);
    }
  }
  ~TurnServer() {
    // kill() with -1 would signal every process it may reach, so a failed fork must not get there.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Collects the child, so no zombie is left and the server is gone when the destructor
      // returns.
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return pid_ > 0 && stunAnswers(port_); }
  uint16_t port() const { return port_; }

 private:
  uint16_t port_;
  pid_t pid_ = -1;
};

// Relayed candidates only, so the checks cannot bypass the server.
class RelayOnlyLibNice : public ferux::LibNiceInterfaceImpl {
 public:
  NiceAgent* NiceAgentNew(GMainContext* context) override {
    NiceAgent* agent = LibNiceInterfaceImpl::NiceAgentNew(context);
    // Set on the new agent before gathering starts.
    g_object_set(G_OBJECT(agent), "force-relay", TRUE, nullptr);
    return agent;
  }
};

TEST(TurnConnectionTest, GathersARelayedCandidateAndConnectsThroughIt) {
  // Declared first and so destroyed last, after the connection and the peer that use it.
  TurnServer server;
  ASSERT_TRUE(server.ready()) << "turnserver did not answer on 127.0.0.1:" << server.port();
  // In place before the configuration with the password is built, so it covers the whole life of
  // the connection.
  const ferux::EveryLogCapture logs;
  auto ours_worker = startedIoWorker();
  auto peer_worker = startedIoWorker();
  auto listener = std::make_shared<RecordingListener>();

  ferux::IceConfig config = loopbackConfig(1);
  config.turn_server = "127.0.0.1";
  config.turn_port = server.port();
  config.turn_username = TurnServer::kUser;
  config.turn_pass = TurnServer::kPassword;
  auto conn = std::make_unique<ferux::LibNiceConnection>(std::make_shared<RelayOnlyLibNice>(), config, ours_worker);
  conn->setIceListener(listener);
  conn->start();
  auto peer = std::make_unique<NicePeer>(peer_worker->getMainContext(), 1);
  ASSERT_TRUE(listener->waitFor([&] { return listener->hasState(ferux::CANDIDATES_RECEIVED); }));
  ASSERT_TRUE(peer->waitFor([&] { return peer->gathered; }));

  std::vector<CandidateInfo> ours;
  {
    std::lock_guard<std::mutex> lock(listener->mutex);
    ours = listener->candidates;
  }
  // One component and relayed candidates only leave exactly one; a host candidate would make it
  // more.
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].hostType, ferux::RELAY);
  EXPECT_EQ(ours[0].hostAddress, "127.0.0.1");
  EXPECT_FALSE(ours[0].rAddress.empty());  // the base address of the allocation
  EXPECT_NE(ours[0].rPort, 0);

  conn->setRemoteCredentials(peer->ufrag_, peer->pwd_);
  ASSERT_TRUE(conn->setRemoteCandidates(peer->candidates(ferux::VIDEO_TYPE), false));
  // The peer learns only the relayed address, so its checks have to go through the server.
  peer->connectTo(conn->getLocalUsername(), conn->getLocalPassword(), ours);
  ASSERT_TRUE(listener->waitFor([&] { return listener->hasState(ferux::READY); }));
  EXPECT_EQ(conn->getSelectedPair().feruxHostType, "relayed");

  const std::string hello(300, 'h');
  EXPECT_EQ(conn->sendData(1, hello.data(), static_cast<int>(hello.size())), static_cast<int>(hello.size()));
  ASSERT_TRUE(peer->waitFor([&] { return !peer->received.empty(); }));
  // The second member is the datagram's length, 300 here.
  EXPECT_EQ(peer->received[0].second, hello.size());
  // Now the other way: the peer sends to the relayed address and the server passes it on to us.
  ASSERT_EQ(peer->send(1, std::string(200, 'p')), 200);
  ASSERT_TRUE(listener->waitFor([&] { return !listener->packets.empty(); }));

  EXPECT_FALSE(logs.containing("selected pair").empty());  // the capture works
  for (const std::string& password : {std::string(TurnServer::kPassword), conn->getLocalPassword(), peer->pwd_}) {
    // An empty string is contained in every message, so the search below would say nothing about
    // the password.
    ASSERT_FALSE(password.empty());
    EXPECT_EQ(logs.containing(password), std::vector<std::string>{}) << password;
  }
  // Connection and peer go before the workers they run on.
  conn.reset();
  peer.reset();
  ours_worker->close();
  peer_worker->close();
}

}  // namespace
