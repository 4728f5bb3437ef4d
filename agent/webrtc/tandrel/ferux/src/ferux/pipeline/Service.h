// Pipeline services: members that handlers and other services look up by
// type (statistics, quality manager, packet buffer, handler manager, the
// stream itself). A service is owned by whoever created it (the stream), not
// by the pipeline.
#ifndef FERUX_PIPELINE_SERVICE_H_
#define FERUX_PIPELINE_SERVICE_H_

#include <cstdint>

#include "logger.h"
#include "pipeline/Handler.h"

namespace ferux {

template <class Context>
class ServiceBase {
 public:
  virtual ~ServiceBase() = default;

  virtual void attachPipeline(Context * /*ctx*/) {}
  virtual void detachPipeline(Context * /*ctx*/) {}
  virtual void notifyEvent(MediaEventPtr /*event*/) {}

  // The context of the one attachment; null when never attached or attached
  // through more than one context. Stays set after detaching: a service must
  // not use it once its pipeline is released.
  Context *getContext() {
    if (attach_count_ != 1) return nullptr;
    // Attaching sets the count and the context together.
    FERUX_CHECK(service_ctx_ != nullptr, "service_ctx_");
    return service_ctx_;
  }

 private:
  friend class PipelineServiceContext;

  uint64_t attach_count_ = 0;
  Context *service_ctx_ = nullptr;
};

// The base of every service of the system.
class Service : public ServiceBase<ServiceContext> {
 public:
  ~Service() override = default;
};

}  // namespace ferux

#endif  // FERUX_PIPELINE_SERVICE_H_
