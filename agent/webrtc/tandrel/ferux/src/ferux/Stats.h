// The statistics service of a media stream: the root of its statistics tree,
// serialised as JSON text on request, and the listener that periodic
// statistics would go to.
//
// Threads: the tree has no lock and is used on the stream's worker only;
// listener_mutex_ guards listener_ alone, which the script thread sets and
// clears.
#ifndef FERUX_STATS_H_
#define FERUX_STATS_H_

#include <mutex>
#include <string>

#include "logger.h"
#include "pipeline/Service.h"
#include "stats/StatNode.h"

namespace ferux {

// Receives a stream's statistics as JSON text. Implemented by the script
// stream; declared here beside the service that calls it.
class MediaStreamStatsListener {
 public:
  virtual ~MediaStreamStatsListener() = default;
  virtual void notifyStats(const std::string& message) = 0;
};

class Stats : public Service {
  DECLARE_LOGGER();

 public:
  Stats() = default;
  ~Stats() override = default;

  // The root, for reading and writing the tree; never null.
  StatNode& getNode() { return root_; }
  // The whole tree as JSON text (a copy that may go to other threads).
  std::string getStats() { return root_.toString(); }

  // Stores the listener (null detaches).
  void setStatsListener(MediaStreamStatsListener* listener);
  // Hands getStats() to the listener, if any. The mutex stays held during
  // notifyStats, so a listener must not call setStatsListener from there.
  void sendStats();

 private:
  std::mutex listener_mutex_;
  MediaStreamStatsListener* listener_ = nullptr;  // not owned
  StatNode root_;
};

}  // namespace ferux

#endif  // FERUX_STATS_H_
