// The service through which a service that changed a setting the handlers
// read asks the pipeline's owner to let every handler re-read its settings.
#ifndef FERUX_PIPELINE_HANDLERMANAGER_H_
#define FERUX_PIPELINE_HANDLERMANAGER_H_

#include <memory>

#include "pipeline/Service.h"

namespace ferux {

// Implemented by the owner of the pipeline (the media stream), which then
// runs the pipeline's notifyUpdate on its worker.
class HandlerManagerListener {
 public:
  virtual ~HandlerManagerListener() = default;
  virtual void notifyUpdateToHandlers() = 0;
};

class HandlerManager : public Service {
 public:
  explicit HandlerManager(std::weak_ptr<HandlerManagerListener> listener);

  // Forwards to the listener while it exists; nothing once it is gone.
  void notifyUpdateToHandlers();

 private:
  std::weak_ptr<HandlerManagerListener> listener_;
};

}  // namespace ferux

#endif  // FERUX_PIPELINE_HANDLERMANAGER_H_
