// The packets that senders' threads hand a stream, waiting for its worker:
// one posted task takes all that came meanwhile (a frame's packets from its
// packetizer come in one burst), so a burst costs one hand-off, not one per
// packet. Two buffers trade places, so once both have grown to the largest
// burst nothing is allocated.
//
// Threads: push from any thread; takeAll and clear on the worker. mutex_
// guards the waiting packets; no other lock is taken under it.
#ifndef FERUX_PACKETQUEUE_H_
#define FERUX_PACKETQUEUE_H_

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "MediaDefinitions.h"

namespace ferux {

class PacketQueue {
 public:
  using Packets = std::vector<std::shared_ptr<DataPacket>>;

  // Appends the packet; true when the queue was empty, so that no task to
  // take it is pending yet and the caller must post one.
  bool push(std::shared_ptr<DataPacket> packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(packet));
    return waiting_.size() == 1;
  }

  // Moves every waiting packet, in arrival order, into `out`, which must be
  // empty; the queue keeps out's former buffer.
  void takeAll(Packets& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.swap(out);
  }

  // Drops every waiting packet.
  void clear() {
    Packets dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dropped.swap(waiting_);
    }
  }

 private:
  std::mutex mutex_;
  Packets waiting_;
};

}  // namespace ferux

#endif  // FERUX_PACKETQUEUE_H_
