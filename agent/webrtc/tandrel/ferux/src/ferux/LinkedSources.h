// The sources that linked a sink to themselves (MediaSink::onLinkedBy), as
// the sink keeps them: each is shared until it lets the sink go
// (onUnlinkedBy), or until the sink leaves them all before it goes, so a
// source that names the sink stays valid for the sink's leaving whatever
// else let go of it. Each add-on keeps its own: only the shared pointers
// and the source's interface cross.
#ifndef FERUX_LINKEDSOURCES_H_
#define FERUX_LINKEDSOURCES_H_

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "MediaDefinitions.h"

namespace ferux {

// Not thread-safe: the thread that sets the links (the script thread) only,
// holding no lock that a source's delivery takes. Never touched by a
// delivery.
class LinkedSources {
 public:
  // Keeps `source` (once, however many of its links name the sink).
  void add(std::shared_ptr<MediaSource> source) {
    if (!source || std::find(sources_.begin(), sources_.end(), source) != sources_.end()) return;
    sources_.push_back(std::move(source));
  }

  // Lets go of `source` without waiting: it has let the sink go.
  void remove(const MediaSource* source) {
    sources_.erase(std::remove_if(sources_.begin(), sources_.end(),
                                  [source](const std::shared_ptr<MediaSource>& kept) { return kept.get() == source; }),
                   sources_.end());
  }

  // Takes `sink` out of every kept source's links, waits until none of
  // their calls into it is under way, and lets go of them: afterwards no
  // kept source calls `sink` again.
  void leaveAll(const MediaSink* sink) {
    std::vector<std::shared_ptr<MediaSource>> leaving;
    leaving.swap(sources_);
    for (const auto& source : leaving) source->unlinkSink(sink);
    for (const auto& source : leaving) source->awaitSinkCalls();
  }

 private:
  std::vector<std::shared_ptr<MediaSource>> sources_;
};

}  // namespace ferux

#endif  // FERUX_LINKEDSOURCES_H_
