#include "rtp/QualityManager.h"

#include <utility>

namespace ferux {

DEFINE_LOGGER(QualityManager, "rtp.QualityManager");

QualityManager::QualityManager(std::shared_ptr<Clock> the_clock) : clock_(std::move(the_clock)) {}

}  // namespace ferux
