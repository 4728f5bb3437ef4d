// The pipeline in which a media stream assembles its handlers and services.
//
// Received packets enter at the front of the inbound chain (read), packets to
// send enter at the back of the outbound chain (write); settings changes and
// media events fan out to every member. The path of a packet is fixed by
// finalize(): read and write make one call into the front or back link and
// follow the stored next links, moving the packet's shared pointer.
//
// Order: addFront puts each handler ahead of those added before it. Inbound
// packets run through the IN/BOTH handlers from the first to the last, and
// outbound packets through the OUT/BOTH handlers from the last to the first.
// Attaching and every fan-out visit the handlers from the last to the first,
// then the services from the last added to the first.
//
// Threading: built and used only on the owning stream's worker; no lock.
// Always owned by a shared pointer (create()).
#ifndef FERUX_PIPELINE_PIPELINE_H_
#define FERUX_PIPELINE_PIPELINE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pipeline/HandlerContext.h"
#include "pipeline/ServiceContext.h"

namespace ferux {

class PipelineBase : public std::enable_shared_from_this<PipelineBase> {
 public:
  virtual ~PipelineBase();

  // Links and attaches every member; called once all are added.
  virtual void finalize() = 0;

  // Appends a service. The pipeline does not keep it alive: its owner does.
  template <class S>
  void addService(std::shared_ptr<S> service);

  // The context of the first service added as class S, or null.
  template <class S>
  typename ServiceContextType<S>::type *getServiceContext();

  // The first service added as class S; empty when there is none or it is gone.
  template <class S>
  std::shared_ptr<S> getService();

  // Detaches every handler context but `owner_`.
  void detachHandlers();

 protected:
  PipelineBase() = default;

  template <class H>
  void addHelper(std::shared_ptr<H> handler);

  // Invariant: every context of inCtxs_ and outCtxs_ is in ctxs_; each one of
  // ctxs_ is in inCtxs_ exactly when it is IN or BOTH, and in outCtxs_
  // exactly when it is OUT or BOTH. Declared in the reverse of the order of
  // release.
  std::vector<std::shared_ptr<PipelineContext>> ctxs_;  // owned, pipeline order
  std::vector<PipelineContext *> inCtxs_;
  std::vector<PipelineContext *> outCtxs_;
  std::vector<std::shared_ptr<PipelineServiceContext>> service_ctxs_;  // owned, order of adding
  std::shared_ptr<PipelineContext> owner_;  // left attached by detachHandlers; never set here
};

class Pipeline : public PipelineBase {
  template <class T>
  struct IsSharedPtr : std::false_type {};
  template <class T>
  struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

 public:
  using Ptr = std::shared_ptr<Pipeline>;

  static Ptr create();
  ~Pipeline() override;

  Pipeline(const Pipeline &) = delete;
  Pipeline &operator=(const Pipeline &) = delete;

  // Puts the handler at the front of the pipeline; nothing is linked or
  // attached until finalize().
  template <class H>
  Pipeline &addFront(std::shared_ptr<H> handler) {
    addHelper(std::move(handler));
    return *this;
  }
  template <class H, class = std::enable_if_t<!std::is_lvalue_reference<H>::value && !IsSharedPtr<H>::value>>
  Pipeline &addFront(H &&handler) {
    return addFront(std::make_shared<std::decay_t<H>>(std::move(handler)));
  }

  // Links both directions, attaches what is not attached yet (handlers, then
  // services, each from the last to the first) and sends notifyUpdate().
  void finalize() override;

  // Inbound entry; dropped when no handler reads.
  void read(std::shared_ptr<DataPacket> packet);
  void readEOF();
  // Outbound entry; dropped when no handler writes.
  void write(std::shared_ptr<DataPacket> packet);
  void close();

  void notifyUpdate();
  void notifyEvent(MediaEventPtr event);
  // Every handler whose getName() equals `name` exactly; services are not searched.
  void enable(const std::string &name);
  void disable(const std::string &name);

  // Removal detaches the context, releases the pipeline's share of it and
  // relinks both directions at once, so no neighbour is left linked to a
  // freed context. The owner calls finalize() to attach and notify again.
  // Not to be called from inside a traversal of the removed handler.
  Pipeline &removeFront();
  Pipeline &removeBack();
  // Returns the position that now holds the following context.
  std::size_t removeAt(std::size_t position);

 protected:
  Pipeline() = default;

 private:
  void link();

  InboundLink *front_ = nullptr;  // where read enters; null without inbound handlers
  OutboundLink *back_ = nullptr;  // where write enters; null without outbound handlers
};

template <class S>
void PipelineBase::addService(std::shared_ptr<S> service) {
  std::shared_ptr<PipelineBase> self = shared_from_this();
  service_ctxs_.push_back(std::make_shared<typename ServiceContextType<S>::type>(std::weak_ptr<PipelineBase>(self),
                                                                                 std::weak_ptr<S>(service)));
}

template <class S>
typename ServiceContextType<S>::type *PipelineBase::getServiceContext() {
  using Ctx = typename ServiceContextType<S>::type;
  for (const auto &ctx : service_ctxs_) {
    if (auto *match = dynamic_cast<Ctx *>(ctx.get())) return match;
  }
  return nullptr;
}

template <class S>
std::shared_ptr<S> PipelineBase::getService() {
  auto *ctx = getServiceContext<S>();
  return ctx ? ctx->getService().lock() : std::shared_ptr<S>();
}

template <class H>
void PipelineBase::addHelper(std::shared_ptr<H> handler) {
  std::shared_ptr<PipelineBase> self = shared_from_this();
  auto ctx = std::make_shared<typename ContextType<H>::type>(std::weak_ptr<PipelineBase>(self), std::move(handler));
  PipelineContext *raw = ctx.get();
  ctxs_.insert(ctxs_.begin(), std::move(ctx));
  if (H::dir == HandlerDir::IN || H::dir == HandlerDir::BOTH) inCtxs_.insert(inCtxs_.begin(), raw);
  if (H::dir == HandlerDir::OUT || H::dir == HandlerDir::BOTH) outCtxs_.insert(outCtxs_.begin(), raw);
}

}  // namespace ferux

#endif  // FERUX_PIPELINE_PIPELINE_H_
