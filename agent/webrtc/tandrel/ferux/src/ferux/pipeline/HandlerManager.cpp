#include "pipeline/HandlerManager.h"

#include <utility>

namespace ferux {

HandlerManager::HandlerManager(std::weak_ptr<HandlerManagerListener> listener) : listener_(std::move(listener)) {}

void HandlerManager::notifyUpdateToHandlers() {
  if (std::shared_ptr<HandlerManagerListener> listener = listener_.lock()) {
    listener->notifyUpdateToHandlers();
  }
}

}  // namespace ferux
