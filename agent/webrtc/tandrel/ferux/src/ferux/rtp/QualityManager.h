// Chooses the spatial and temporal layer of a simulcast or SVC stream that is
// forwarded to a subscriber. A pipeline service of the media stream.
//
// Threads: the stream's worker runs every operation.
#ifndef FERUX_RTP_QUALITYMANAGER_H_
#define FERUX_RTP_QUALITYMANAGER_H_

#include <memory>

#include "lib/Clock.h"
#include "logger.h"
#include "pipeline/Service.h"

namespace ferux {

class QualityManager : public Service, public std::enable_shared_from_this<QualityManager> {
  DECLARE_LOGGER();

 public:
  explicit QualityManager(std::shared_ptr<Clock> the_clock = std::make_shared<SteadyClock>());

 private:
  std::shared_ptr<Clock> clock_;
};

}  // namespace ferux

#endif  // FERUX_RTP_QUALITYMANAGER_H_
