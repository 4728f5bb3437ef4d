// Pipeline members and the contexts they see.
//
// A media stream's pipeline is a chain of handlers for the inbound direction
// (packets read from the peer) and the outbound direction (packets written to
// the peer), beside a set of services that handlers and services look up.
// The pipeline wraps each member in a context: a handler context links its
// handler to the next handler in each direction; a service context gives its
// service access to the pipeline.
//
// Threading: a pipeline, its contexts, handlers and services are used only on
// the worker of the stream that owns the pipeline. Nothing here locks.
#ifndef FERUX_PIPELINE_HANDLER_H_
#define FERUX_PIPELINE_HANDLER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "MediaDefinitions.h"

namespace ferux {

class PipelineBase;

enum class HandlerDir { IN = 0, OUT = 1, BOTH = 2 };

// A handler context as the pipeline sees it.
class PipelineContext {
 public:
  virtual ~PipelineContext() = default;

  virtual void attachPipeline() = 0;
  virtual void detachPipeline() = 0;
  virtual void notifyUpdate() = 0;
  virtual void notifyEvent(MediaEventPtr event) = 0;
  virtual std::string getName() = 0;
  virtual void enable() = 0;
  virtual void disable() = 0;
  // A context that is not a link of the matching direction is ignored; null clears.
  virtual void setNextIn(PipelineContext *ctx) = 0;
  virtual void setNextOut(PipelineContext *ctx) = 0;
  virtual HandlerDir getDirection() = 0;

 protected:
  // Records one attachment in `member`: it keeps `ctx` only while this is
  // its sole attachment.
  template <class Member, class Context>
  void attachContext(Member *member, Context *ctx) {
    member->attachCount_++;
    member->ctx_ = member->attachCount_ == 1 ? ctx : nullptr;
  }
};

// A service context as the pipeline sees it.
class PipelineServiceContext {
 public:
  virtual ~PipelineServiceContext() = default;

  virtual void attachPipeline() = 0;
  virtual void detachPipeline() = 0;
  virtual void notifyEvent(MediaEventPtr event) = 0;

 protected:
  template <class Member, class Context>
  void attachContext(Member *member, Context *ctx) {
    member->attach_count_++;
    member->service_ctx_ = member->attach_count_ == 1 ? ctx : nullptr;
  }
};

// What a two-way handler sees.
class HandlerContext {
 public:
  virtual ~HandlerContext() = default;

  virtual void fireRead(std::shared_ptr<DataPacket> packet) = 0;
  virtual void fireReadEOF() = 0;
  virtual void fireTransportActive() = 0;
  virtual void fireTransportInactive() = 0;
  virtual void fireWrite(std::shared_ptr<DataPacket> packet) = 0;
  virtual void fireClose() = 0;
  virtual PipelineBase *getPipeline() = 0;
  virtual std::shared_ptr<PipelineBase> getPipelineShared() = 0;
};

// What an inbound handler sees.
class InboundHandlerContext {
 public:
  virtual ~InboundHandlerContext() = default;

  virtual void fireRead(std::shared_ptr<DataPacket> packet) = 0;
  virtual void fireReadEOF() = 0;
  virtual void fireTransportActive() = 0;
  virtual void fireTransportInactive() = 0;
  virtual PipelineBase *getPipeline() = 0;
  virtual std::shared_ptr<PipelineBase> getPipelineShared() = 0;
};

// What an outbound handler sees.
class OutboundHandlerContext {
 public:
  virtual ~OutboundHandlerContext() = default;

  virtual void fireWrite(std::shared_ptr<DataPacket> packet) = 0;
  virtual void fireClose() = 0;
  virtual PipelineBase *getPipeline() = 0;
  virtual std::shared_ptr<PipelineBase> getPipelineShared() = 0;
};

// What a service sees.
class ServiceContext {
 public:
  virtual ~ServiceContext() = default;

  virtual PipelineBase *getPipeline() = 0;
  virtual std::shared_ptr<PipelineBase> getPipelineShared() = 0;
};

// Entry of a handler context for the inbound direction.
class InboundLink {
 public:
  virtual ~InboundLink() = default;

  virtual void read(std::shared_ptr<DataPacket> packet) = 0;
  virtual void readEOF() = 0;
  virtual void transportActive() = 0;
  virtual void transportInactive() = 0;
};

// Entry of a handler context for the outbound direction.
class OutboundLink {
 public:
  virtual ~OutboundLink() = default;

  virtual void write(std::shared_ptr<DataPacket> packet) = 0;
  virtual void close() = 0;
};

template <class Context>
class HandlerBase {
 public:
  virtual ~HandlerBase() = default;

  // Hooks called when a context attaches or detaches this handler.
  virtual void attachPipeline(Context * /*ctx*/) {}
  virtual void detachPipeline(Context * /*ctx*/) {}

  // The context of the one attachment; null when never attached or attached
  // through more than one context. Stays set after detaching: a handler must
  // not use it once its pipeline is released.
  Context *getContext() { return attachCount_ == 1 ? ctx_ : nullptr; }

 private:
  friend class PipelineContext;

  uint64_t attachCount_ = 0;
  Context *ctx_ = nullptr;
};

// A handler of both directions.
class Handler : public HandlerBase<HandlerContext> {
 public:
  using Context = HandlerContext;
  static constexpr HandlerDir dir = HandlerDir::BOTH;

  virtual void enable() = 0;
  virtual void disable() = 0;
  // The name by which the pipeline enables and disables the handler.
  virtual std::string getName() = 0;
  // Passes the packet on with ctx->fireRead, or keeps it.
  virtual void read(Context *ctx, std::shared_ptr<DataPacket> packet) = 0;
  virtual void readEOF(Context *ctx) { ctx->fireReadEOF(); }
  virtual void transportActive(Context *ctx) { ctx->fireTransportActive(); }
  virtual void transportInactive(Context *ctx) { ctx->fireTransportInactive(); }
  // Passes the packet on with ctx->fireWrite, or keeps it.
  virtual void write(Context *ctx, std::shared_ptr<DataPacket> packet) = 0;
  virtual void close(Context *ctx) { ctx->fireClose(); }
  // Re-reads the settings that the handler depends on.
  virtual void notifyUpdate() = 0;
  virtual void notifyEvent(MediaEventPtr /*event*/) {}
};

// A handler of the inbound direction only.
class InboundHandler : public HandlerBase<InboundHandlerContext> {
 public:
  using Context = InboundHandlerContext;
  static constexpr HandlerDir dir = HandlerDir::IN;

  virtual void enable() = 0;
  virtual void disable() = 0;
  virtual std::string getName() = 0;
  virtual void read(Context *ctx, std::shared_ptr<DataPacket> packet) = 0;
  virtual void readEOF(Context *ctx) { ctx->fireReadEOF(); }
  virtual void transportActive(Context *ctx) { ctx->fireTransportActive(); }
  virtual void transportInactive(Context *ctx) { ctx->fireTransportInactive(); }
  virtual void notifyUpdate() = 0;
  virtual void notifyEvent(MediaEventPtr /*event*/) {}
};

// A handler of the outbound direction only.
class OutboundHandler : public HandlerBase<OutboundHandlerContext> {
 public:
  using Context = OutboundHandlerContext;
  static constexpr HandlerDir dir = HandlerDir::OUT;

  virtual void enable() = 0;
  virtual void disable() = 0;
  virtual std::string getName() = 0;
  virtual void write(Context *ctx, std::shared_ptr<DataPacket> packet) = 0;
  virtual void close(Context *ctx) { ctx->fireClose(); }
  virtual void notifyUpdate() = 0;
  virtual void notifyEvent(MediaEventPtr /*event*/) {}
};

}  // namespace ferux

#endif  // FERUX_PIPELINE_HANDLER_H_
