// test-labels: tsan
#include "thread/EpollPoll.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Watchdog.h"

namespace {

using ferux::EpollPoller;
using namespace std::chrono_literals;

class EpollPollTest : public ferux_test::WatchdogTest {
 protected:
  // A connected datagram pair: [0] is polled, [1] is the peer.
  struct Pair {
    int fd[2] = {-1, -1};
  };

  Pair makePair() {
    Pair pair;
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair.fd), 0);
    opened_.push_back(pair.fd[0]);
    opened_.push_back(pair.fd[1]);
    return pair;
  }

  static void send(int fd) { ASSERT_EQ(::write(fd, "x", 1), 1); }
  static void drain(int fd) {
    char byte;
    ASSERT_EQ(::read(fd, &byte, 1), 1);
  }
  void closeFd(int fd) {
    ::close(fd);
    for (int& open : opened_) {
      if (open == fd) open = -1;
    }
  }

  void TearDown() override {
    for (int fd : opened_) {
      if (fd >= 0) ::close(fd);
    }
  }

  std::vector<int> opened_;
};

// Each step changes the descriptors or the array, then both the poller and
// g_poll look at the same array without waiting: they must agree on every
// entry and on the count. The poller keeps its set between steps.
TEST_F(EpollPollTest, ReportsWhatPollReports) {
  EpollPoller poller;
  const Pair a = makePair(), b = makePair(), c = makePair();
  std::vector<GPollFD> fds = {{a.fd[0], G_IO_IN, 0}, {b.fd[0], G_IO_IN, 0}, {c.fd[0], G_IO_IN | G_IO_OUT, 0}};
  struct Step {
    std::string name;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"only c writable", [] {}},
      {"b readable", [&] { send(b.fd[1]); }},
      {"b drained", [&] { drain(b.fd[0]); }},
      {"a asked for output too (array changed)", [&] { fds[0].events = G_IO_IN | G_IO_OUT; }},
      {"b twice, the second entry for output",
       [&] {
         fds.push_back({b.fd[0], G_IO_OUT, 0});
       }},
      {"b readable with two entries", [&] { send(b.fd[1]); }},
      {"c's peer gone", [&] { closeFd(c.fd[1]); }},
      {"a left the array", [&] { fds.erase(fds.begin()); }},
      {"a back, readable",
       [&] {
         send(a.fd[1]);
         fds.push_back({a.fd[0], G_IO_IN, 0});
       }},
      {"an entry asking nothing",
       [&] {
         fds.push_back({c.fd[0], 0, 0});
       }},
      {"no entries", [&] { fds.clear(); }},
  };
  for (const Step& step : steps) {
    step.change();
    std::vector<GPollFD> expected = fds;
    const gint expected_count = g_poll(expected.data(), static_cast<guint>(expected.size()), 0);
    const gint count = poller.poll(fds.data(), static_cast<guint>(fds.size()), 0);
    EXPECT_EQ(count, expected_count) << step.name;
    for (size_t i = 0; i < fds.size(); ++i) {
      EXPECT_EQ(fds[i].revents, expected[i].revents) << step.name << ", entry " << i;
    }
  }
}

// A descriptor closed while the array stays the same is no longer in the
// epoll set; its number, reused by another socket, is watched again once a
// period has passed, and a closed one is then reported as poll(2) does.
TEST_F(EpollPollTest, AfterAPeriodTheSetFollowsDescriptorsReplacedUnderTheSameNumber) {
  EpollPoller poller(30ms);
  const Pair old_pair = makePair(), other = makePair();
  // Above the numbers that new descriptors take, the poller's own included.
  const int high = fcntl(other.fd[0], F_DUPFD_CLOEXEC, 500);
  ASSERT_GE(high, 500);
  opened_.push_back(high);
  GPollFD fds[] = {{old_pair.fd[0], G_IO_IN, 0}, {high, G_IO_IN, 0}};
  EXPECT_EQ(poller.poll(fds, 2, 0), 0);

  const Pair fresh = makePair();
  ASSERT_EQ(dup2(fresh.fd[0], old_pair.fd[0]), old_pair.fd[0]);  // the old socket closed, its number reused
  send(fresh.fd[1]);
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(poller.poll(fds, 2, 0), 1);
  EXPECT_EQ(fds[0].revents, G_IO_IN);
  EXPECT_EQ(fds[1].revents, 0);

  closeFd(high);
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(poller.poll(fds, 2, 0), 2);
  EXPECT_EQ(fds[0].revents, G_IO_IN);
  EXPECT_EQ(fds[1].revents, G_IO_NVAL);
}

TEST_F(EpollPollTest, AWaitEndsWithWhatBecomesReadyOrAtTheLatestAfterAPeriod) {
  EpollPoller poller(50ms);
  const Pair pair = makePair();
  GPollFD fds[] = {{pair.fd[0], G_IO_IN, 0}};
  // Nothing ready and no timeout: back after the period, for a rebuild.
  EXPECT_EQ(poller.poll(fds, 1, -1), 0);

  EpollPoller blocking(std::chrono::hours(1));
  std::thread writer([&pair] {
    std::this_thread::sleep_for(20ms);
    send(pair.fd[1]);
  });
  EXPECT_EQ(blocking.poll(fds, 1, -1), 1);
  EXPECT_EQ(fds[0].revents, G_IO_IN);
  writer.join();
}

}  // namespace
