// The contexts in which the pipeline wraps its handlers: one per handler
// direction. A context co-owns its handler, keeps direct pointers to the next
// link in each direction (fixed by the pipeline's finalize), and moves each
// packet on without a copy: one handler-to-handler step is two virtual calls.
#ifndef FERUX_PIPELINE_HANDLERCONTEXT_H_
#define FERUX_PIPELINE_HANDLERCONTEXT_H_

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "pipeline/Handler.h"

namespace ferux {

template <class H, class Context>
class ContextImplBase : public PipelineContext {
 public:
  ~ContextImplBase() override = default;

  H *getHandler() { return handler_.get(); }

  void initialize(std::weak_ptr<PipelineBase> pipeline, std::shared_ptr<H> handler) {
    impl_ = dynamic_cast<Context *>(this);
    pipelineWeak_ = std::move(pipeline);
    pipelineRaw_ = pipelineWeak_.lock().get();
    handler_ = std::move(handler);
    nextIn_ = nullptr;
    nextOut_ = nullptr;
    attached_ = false;
  }

  void attachPipeline() override {
    if (attached_) return;
    this->attachContext(handler_.get(), impl_);
    handler_->attachPipeline(impl_);
    attached_ = true;
  }

  // Leaves the handler's attachment count and stored context as they are.
  void detachPipeline() override {
    handler_->detachPipeline(impl_);
    attached_ = false;
  }

  void notifyUpdate() override { handler_->notifyUpdate(); }
  void notifyEvent(MediaEventPtr event) override { handler_->notifyEvent(std::move(event)); }
  std::string getName() override { return handler_->getName(); }
  void enable() override { handler_->enable(); }
  void disable() override { handler_->disable(); }

  void setNextIn(PipelineContext *ctx) override {
    if (ctx == nullptr) {
      nextIn_ = nullptr;
    } else if (auto *link = dynamic_cast<InboundLink *>(ctx)) {
      nextIn_ = link;
    }
  }

  void setNextOut(PipelineContext *ctx) override {
    if (ctx == nullptr) {
      nextOut_ = nullptr;
    } else if (auto *link = dynamic_cast<OutboundLink *>(ctx)) {
      nextOut_ = link;
    }
  }

 protected:
  // The steps shared by the three context classes. Each locks the weak
  // pipeline pointer for the duration of the call; the call goes ahead also
  // when the pipeline is gone. Only the ones a context's handler supports
  // are instantiated.
  void forwardRead(std::shared_ptr<DataPacket> packet) {
    auto guard = pipelineWeak_.lock();
    if (nextIn_) nextIn_->read(std::move(packet));  // else dropped: end of the chain
  }
  void forwardReadEOF() {
    auto guard = pipelineWeak_.lock();
    if (nextIn_) nextIn_->readEOF();
  }
  void forwardTransportActive() {
    auto guard = pipelineWeak_.lock();
    if (nextIn_) nextIn_->transportActive();
  }
  void forwardTransportInactive() {
    auto guard = pipelineWeak_.lock();
    if (nextIn_) nextIn_->transportInactive();
  }
  void forwardWrite(std::shared_ptr<DataPacket> packet) {
    auto guard = pipelineWeak_.lock();
    if (nextOut_) nextOut_->write(std::move(packet));  // else dropped: end of the chain
  }
  void forwardClose() {
    auto guard = pipelineWeak_.lock();
    if (nextOut_) nextOut_->close();
  }
  void handleRead(std::shared_ptr<DataPacket> packet) {
    auto guard = pipelineWeak_.lock();
    handler_->read(impl_, std::move(packet));
  }
  void handleReadEOF() {
    auto guard = pipelineWeak_.lock();
    handler_->readEOF(impl_);
  }
  void handleTransportActive() {
    auto guard = pipelineWeak_.lock();
    handler_->transportActive(impl_);
  }
  void handleTransportInactive() {
    auto guard = pipelineWeak_.lock();
    handler_->transportInactive(impl_);
  }
  void handleWrite(std::shared_ptr<DataPacket> packet) {
    auto guard = pipelineWeak_.lock();
    handler_->write(impl_, std::move(packet));
  }
  void handleClose() {
    auto guard = pipelineWeak_.lock();
    handler_->close(impl_);
  }

  Context *impl_ = nullptr;                   // this same object, as the handler sees it
  std::weak_ptr<PipelineBase> pipelineWeak_;  // locked for each call so the pipeline outlives it
  PipelineBase *pipelineRaw_ = nullptr;       // stays set after the pipeline is gone
  std::shared_ptr<H> handler_;                // co-owned
  InboundLink *nextIn_ = nullptr;             // next handler inbound; null at the end
  OutboundLink *nextOut_ = nullptr;           // next handler outbound; null at the end
  bool attached_ = false;
};

// Context of a handler of both directions.
template <class H>
class ContextImpl : public HandlerContext,
                    public InboundLink,
                    public OutboundLink,
                    public ContextImplBase<H, HandlerContext> {
 public:
  static constexpr HandlerDir dir = HandlerDir::BOTH;

  ContextImpl(std::weak_ptr<PipelineBase> pipeline, std::shared_ptr<H> handler) {
    this->initialize(std::move(pipeline), std::move(handler));
  }

  void fireRead(std::shared_ptr<DataPacket> packet) override { this->forwardRead(std::move(packet)); }
  void fireReadEOF() override { this->forwardReadEOF(); }
  void fireTransportActive() override { this->forwardTransportActive(); }
  void fireTransportInactive() override { this->forwardTransportInactive(); }
  void fireWrite(std::shared_ptr<DataPacket> packet) override { this->forwardWrite(std::move(packet)); }
  void fireClose() override { this->forwardClose(); }
  PipelineBase *getPipeline() override { return this->pipelineRaw_; }
  std::shared_ptr<PipelineBase> getPipelineShared() override { return this->pipelineWeak_.lock(); }

  void read(std::shared_ptr<DataPacket> packet) override { this->handleRead(std::move(packet)); }
  void readEOF() override { this->handleReadEOF(); }
  void transportActive() override { this->handleTransportActive(); }
  void transportInactive() override { this->handleTransportInactive(); }
  void write(std::shared_ptr<DataPacket> packet) override { this->handleWrite(std::move(packet)); }
  void close() override { this->handleClose(); }

  HandlerDir getDirection() override { return dir; }
};

// Context of an inbound handler.
template <class H>
class InboundContextImpl : public InboundHandlerContext,
                           public InboundLink,
                           public ContextImplBase<H, InboundHandlerContext> {
 public:
  static constexpr HandlerDir dir = HandlerDir::IN;

  InboundContextImpl(std::weak_ptr<PipelineBase> pipeline, std::shared_ptr<H> handler) {
    this->initialize(std::move(pipeline), std::move(handler));
  }

  void fireRead(std::shared_ptr<DataPacket> packet) override { this->forwardRead(std::move(packet)); }
  void fireReadEOF() override { this->forwardReadEOF(); }
  void fireTransportActive() override { this->forwardTransportActive(); }
  void fireTransportInactive() override { this->forwardTransportInactive(); }
  PipelineBase *getPipeline() override { return this->pipelineRaw_; }
  std::shared_ptr<PipelineBase> getPipelineShared() override { return this->pipelineWeak_.lock(); }

  void read(std::shared_ptr<DataPacket> packet) override { this->handleRead(std::move(packet)); }
  void readEOF() override { this->handleReadEOF(); }
  void transportActive() override { this->handleTransportActive(); }
  void transportInactive() override { this->handleTransportInactive(); }

  HandlerDir getDirection() override { return dir; }
};

// Context of an outbound handler.
template <class H>
class OutboundContextImpl : public OutboundHandlerContext,
                            public OutboundLink,
                            public ContextImplBase<H, OutboundHandlerContext> {
 public:
  static constexpr HandlerDir dir = HandlerDir::OUT;

  OutboundContextImpl(std::weak_ptr<PipelineBase> pipeline, std::shared_ptr<H> handler) {
    this->initialize(std::move(pipeline), std::move(handler));
  }

  void fireWrite(std::shared_ptr<DataPacket> packet) override { this->forwardWrite(std::move(packet)); }
  void fireClose() override { this->forwardClose(); }
  PipelineBase *getPipeline() override { return this->pipelineRaw_; }
  std::shared_ptr<PipelineBase> getPipelineShared() override { return this->pipelineWeak_.lock(); }

  void write(std::shared_ptr<DataPacket> packet) override { this->handleWrite(std::move(packet)); }
  void close() override { this->handleClose(); }

  HandlerDir getDirection() override { return dir; }
};

// The context class of a handler class, chosen by the handler's direction.
template <class H>
struct ContextType {
  using type =
      std::conditional_t<H::dir == HandlerDir::BOTH, ContextImpl<H>,
                         std::conditional_t<H::dir == HandlerDir::IN, InboundContextImpl<H>, OutboundContextImpl<H>>>;
};

}  // namespace ferux

#endif  // FERUX_PIPELINE_HANDLERCONTEXT_H_
