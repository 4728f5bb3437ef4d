// OpenSSL's own command-line tool as an independent DTLS peer on loopback:
// certificates made by `openssl req`, fingerprints by `openssl x509`, and
// `openssl s_server` / `s_client` processes whose output is read from a file.
// Each process is ended by its pid when the test is done with it.
#ifndef FERUX_TEST_DTLS_OPENSSLTOOLPEER_H_
#define FERUX_TEST_DTLS_OPENSSLTOOLPEER_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dtlstest {

// A scratch folder, removed with its files at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/ferux-dtls-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a command line to completion and returns its standard output.
inline std::string runCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[512];
  while (std::fgets(buf, sizeof(buf), pipe) != nullptr) out += buf;
  pclose(pipe);
  return out;
}

// A self-signed RSA-2048 certificate and key in PEM files.
inline bool makeCertificate(const TempDir& dir, const std::string& name) {
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + name + " -keyout '" +
                          dir.file(name + ".key") + "' -out '" + dir.file(name + ".pem") + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// The SHA-256 fingerprint text that `openssl x509` prints for a PEM file.
inline std::string toolFingerprint(const std::string& pem) {
  std::string out = runCommand("openssl x509 -noout -fingerprint -sha256 -in '" + pem + "'");
  auto eq = out.find('=');
  if (eq == std::string::npos) return "";
  std::string text = out.substr(eq + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// An `openssl` process with stdout+stderr in a file and stdin on a pipe that
// stays open until the end (s_server ends at the end of its input).
class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string>& args, const std::string& logFile) : log_(logFile) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("openssl"));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
      stdin_ = fds[1];
    }
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (fds[0] >= 0) ::close(fds[0]);
  }
  ~ToolProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) ::close(stdin_);
  }
  bool running() const { return pid_ > 0; }
  std::string output() const {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The hex after "Keying material: " once the tool has printed it.
  std::string keyingMaterial() const {
    const std::string out = output();
    const std::string tag = "Keying material: ";
    auto at = out.find(tag);
    if (at == std::string::npos) return "";
    auto end = out.find_first_of("\r\n", at);
    if (end == std::string::npos) return "";
    return out.substr(at + tag.size(), end - at - tag.size());
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

// A UDP socket on 127.0.0.1 with an ephemeral port.
class LoopbackUdp {
 public:
  LoopbackUdp() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackUdp() { ::close(fd_); }
  int port() const { return port_; }
  // Sends to 127.0.0.1:port only.
  void sendTo(int port, const unsigned char* data, std::size_t len) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd_, data, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  // One datagram within `timeoutMs`; empty when none came. `fromPort` gets
  // the sender's port.
  std::vector<unsigned char> receive(int timeoutMs, int* fromPort) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return {};
    std::vector<unsigned char> buf(65536);
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
    return buf;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A free UDP port on loopback for a tool to listen on.
inline int freeUdpPort() {
  LoopbackUdp probe;
  return probe.port();
}

}  // namespace dtlstest

#endif  // FERUX_TEST_DTLS_OPENSSLTOOLPEER_H_
