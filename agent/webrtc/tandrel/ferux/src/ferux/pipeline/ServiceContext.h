// The context in which the pipeline wraps a service. It does not own its
// service: a context whose service is gone skips it.
#ifndef FERUX_PIPELINE_SERVICECONTEXT_H_
#define FERUX_PIPELINE_SERVICECONTEXT_H_

#include <memory>
#include <utility>

#include "pipeline/Service.h"

namespace ferux {

template <class S, class Context>
class ServiceContextImplBase : public PipelineServiceContext {
 public:
  ~ServiceContextImplBase() override = default;

  std::weak_ptr<S> getService() { return service_; }

  void initialize(std::weak_ptr<PipelineBase> pipeline, std::weak_ptr<S> service) {
    impl_ = dynamic_cast<Context *>(this);
    pipeline_weak_ = std::move(pipeline);
    pipeline_raw_ = pipeline_weak_.lock().get();
    service_ = std::move(service);
    attached_ = false;
  }

  void attachPipeline() override {
    if (attached_) return;
    std::shared_ptr<S> service = service_.lock();
    if (!service) return;  // stays unattached
    this->attachContext(service.get(), impl_);
    service->attachPipeline(impl_);
    attached_ = true;
  }

  void detachPipeline() override {
    if (std::shared_ptr<S> service = service_.lock()) {
      service->detachPipeline(impl_);
      attached_ = false;
    }
  }

  void notifyEvent(MediaEventPtr event) override {
    if (std::shared_ptr<S> service = service_.lock()) service->notifyEvent(std::move(event));
  }

 protected:
  Context *impl_ = nullptr;  // this same object, as the service sees it
  std::weak_ptr<PipelineBase> pipeline_weak_;
  PipelineBase *pipeline_raw_ = nullptr;  // stays set after the pipeline is gone
  std::weak_ptr<S> service_;              // not owned
  bool attached_ = false;
};

template <class S>
class ServiceContextImpl : public ServiceContext, public ServiceContextImplBase<S, ServiceContext> {
 public:
  ServiceContextImpl(std::weak_ptr<PipelineBase> pipeline, std::weak_ptr<S> service) {
    this->initialize(std::move(pipeline), std::move(service));
  }

  PipelineBase *getPipeline() override { return this->pipeline_raw_; }
  std::shared_ptr<PipelineBase> getPipelineShared() override { return this->pipeline_weak_.lock(); }
};

// The context class of a service class; the typed service lookup matches on it.
template <class S>
struct ServiceContextType {
  using type = ServiceContextImpl<S>;
};

}  // namespace ferux

#endif  // FERUX_PIPELINE_SERVICECONTEXT_H_
