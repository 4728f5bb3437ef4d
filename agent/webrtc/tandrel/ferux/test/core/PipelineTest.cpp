/*
 * Drives media pipelines and compares the steps their members log with an exact expected list.
 * Recording handlers and services append to one shared Log, so the order of a whole traversal,
 * fan-out, attach or removal shows as a list of strings. A typical test adds members, calls
 * finalize to link and attach them, empties the log, then makes the calls it is about. Other tests
 * build contexts by hand, watch ownership through weak pointers, or break an invariant on purpose.
 * The Log has to outlive the pipeline, because handlers still write their detach step while the
 * pipeline is destroyed.
 */
#include "pipeline/Pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/HandlerManager.h"

namespace ferux {
namespace {

using Log = std::vector<std::string>;

// Every member writes "<name>.<step>" into one shared log.
class Recorder {
 public:
  // The log is borrowed, not owned: whoever creates the recorder keeps it alive for as long as
  // steps can be noted.
  Recorder(Log *log, std::string name) : log_(log), name_(std::move(name)) {}
  void note(const std::string &step) { log_->push_back(name_ + "." + step); }
  const std::string &name() const { return name_; }

 private:
  Log *log_;
  std::string name_;
};

// Records the steps that every kind of handler has.
template <class Base>
class RecordingHandler : public Base, public Recorder {
 public:
  using Context = typename Base::Context;
  using Recorder::Recorder;
  void enable() override { note("enable"); }
  void disable() override { note("disable"); }
  // This is the name that the pipeline's enable and disable calls are matched against.
  std::string getName() override { return name(); }
  void notifyUpdate() override { note("update"); }
  void notifyEvent(MediaEventPtr) override { note("event"); }
  void attachPipeline(Context *) override { note("attach"); }
  void detachPipeline(Context *) override { note("detach"); }
};

// Passes on what it receives, so that a traversal goes through the whole chain instead of stopping
// at the first handler.
class InHandler : public RecordingHandler<InboundHandler> {
 public:
  using RecordingHandler::RecordingHandler;
  void read(Context *ctx, std::shared_ptr<DataPacket> packet) override {
    // Noted before the packet moves on. The other way round, the handlers further along would log
    // first and the order would appear reversed.
    note("read");
    ctx->fireRead(std::move(packet));
  }
  void readEOF(Context *ctx) override {
    note("readEOF");
    // Goes through the base class instead of the context, so the expected orders also check that
    // the default readEOF forwards.
    InboundHandler::readEOF(ctx);
  }
};

class OutHandler : public RecordingHandler<OutboundHandler> {
 public:
  using RecordingHandler::RecordingHandler;
  void write(Context *ctx, std::shared_ptr<DataPacket> packet) override {
    note("write");
    ctx->fireWrite(std::move(packet));
  }
  void close(Context *ctx) override {
    note("close");
    // As with readEOF, the base class has to carry the close to the next outbound handler.
    OutboundHandler::close(ctx);
  }
};

// Takes part in both directions, so one instance shows up in inbound and in outbound traversals.
class BothHandler : public RecordingHandler<Handler> {
 public:
  using RecordingHandler::RecordingHandler;
  void read(Context *ctx, std::shared_ptr<DataPacket> packet) override {
    note("read");
    ctx->fireRead(std::move(packet));
  }
  void readEOF(Context *ctx) override {
    note("readEOF");
    Handler::readEOF(ctx);
  }
  void write(Context *ctx, std::shared_ptr<DataPacket> packet) override {
    note("write");
    ctx->fireWrite(std::move(packet));
  }
  void close(Context *ctx) override {
    note("close");
    Handler::close(ctx);
  }
};

// Has no update step: the expected logs show that updates go to handlers, while events go to
// services as well.
class RecordingService : public Service, public Recorder {
 public:
  using Recorder::Recorder;
  void attachPipeline(ServiceContext *) override { note("attach"); }
  void detachPipeline(ServiceContext *) override { note("detach"); }
  void notifyEvent(MediaEventPtr) override { note("event"); }
};

// Adds nothing but a type of its own, so that lookup by class can tell it from its base.
class OtherService : public RecordingService {
 public:
  using RecordingService::RecordingService;
};

class TestEvent : public MediaEvent {
 public:
  std::string getType() override { return "TestEvent"; }
};

std::shared_ptr<DataPacket> packet() { return std::make_shared<DataPacket>(); }

// The media stream's own pipeline: five services, then reader, quarlin and
// writer added at the front in that order.
class StreamPipelineTest : public ::testing::Test {
 protected:
  // Stops short of finalize, so that a test can check that adding members alone logs nothing.
  void SetUp() override {
    for (const char *name : {"stream", "manager", "stats", "quality", "buffer"}) {
      // The vector keeps each service alive. The pipeline does not: once the last outside share is
      // gone, its context yields nothing.
      services_.push_back(std::make_shared<RecordingService>(&log_, name));
      pipeline_->addService(services_.back());
    }
    pipeline_->addFront(std::make_shared<InHandler>(&log_, "reader"));
    pipeline_->addFront(std::make_shared<BothHandler>(&log_, "quarlin"));
    pipeline_->addFront(OutHandler(&log_, "writer"));  // the by-value form
  }

  // Hands out the steps since the last call and leaves the log empty, so each expectation covers
  // one action.
  Log take() { return std::exchange(log_, {}); }

  // Declared before the pipeline and so destroyed after it; detach steps noted during the
  // pipeline's destruction still need a live log.
  Log log_;
  std::vector<std::shared_ptr<RecordingService>> services_;
  Pipeline::Ptr pipeline_ = Pipeline::create();
};

TEST_F(StreamPipelineTest, FinalizeAttachesAndNotifiesInOrder) {
  EXPECT_TRUE(log_.empty());  // nothing happens before finalize
  pipeline_->finalize();
  // Handlers attach from back to front, which is the order they were added in, since each went to
  // the front. Services follow in the reverse of their adding order: buffer was added last and
  // attaches first. The updates come after all attaching is done.
  EXPECT_EQ(take(),
            (Log{"reader.attach", "quarlin.attach", "writer.attach", "buffer.attach", "quality.attach", "stats.attach",
                 "manager.attach", "stream.attach", "reader.update", "quarlin.update", "writer.update"}));
  // A second finalize attaches nothing new, but notifies again.
  pipeline_->finalize();
  EXPECT_EQ(take(), (Log{"reader.update", "quarlin.update", "writer.update"}));
}

// From the front the order is writer, quarlin, reader. Inbound calls run front to back and
// outbound calls back to front, each passing over handlers of the other direction, so both start
// at quarlin. Updates and events visit the handlers back to front, and events then go on to the
// services.
TEST_F(StreamPipelineTest, TraversalAndFanOutOrders) {
  pipeline_->finalize();
  take();
  struct Case {
    const char *what;
    std::function<void(Pipeline &)> run;
    Log expected;
  } cases[] = {
      {"read", [](Pipeline &p) { p.read(packet()); }, {"quarlin.read", "reader.read"}},
      {"write", [](Pipeline &p) { p.write(packet()); }, {"quarlin.write", "writer.write"}},
      {"readEOF", [](Pipeline &p) { p.readEOF(); }, {"quarlin.readEOF", "reader.readEOF"}},
      {"close", [](Pipeline &p) { p.close(); }, {"quarlin.close", "writer.close"}},
      {"update", [](Pipeline &p) { p.notifyUpdate(); }, {"reader.update", "quarlin.update", "writer.update"}},
      {"event",
       [](Pipeline &p) { p.notifyEvent(std::make_shared<TestEvent>()); },
       {"reader.event", "quarlin.event", "writer.event", "buffer.event", "quality.event", "stats.event",
        "manager.event", "stream.event"}},
      {"enable", [](Pipeline &p) { p.enable("quarlin"); }, {"quarlin.enable"}},
      {"disable", [](Pipeline &p) { p.disable("writer"); }, {"writer.disable"}},
      {"no exact match",
       [](Pipeline &p) {
         // Names are compared whole and with case: "reade" is merely the start of a handler's name
         // and "Writer" differs in its first letter. "stats" is a name in use, but a service's,
         // and enable looks at handlers.
         p.enable("reade");
         p.disable("Writer");
         p.enable("stats");
       },
       {}},
  };
  for (const Case &c : cases) {
    // All cases share one finalized pipeline; take() empties the log between them, so no case sees
    // the steps of another.
    c.run(*pipeline_);
    EXPECT_EQ(take(), c.expected) << c.what;
  }
}

TEST_F(StreamPipelineTest, EventPointerIsSharedNotKept) {
  pipeline_->finalize();
  auto event = std::make_shared<TestEvent>();
  pipeline_->notifyEvent(event);
  // The event went through three handlers and five services. A count of 1 means that every share
  // made on the way is gone and just the local one is left.
  EXPECT_EQ(event.use_count(), 1);
}

// Mixed directions: added A(in) B(out) C(both) D(in) E(out), so the pipeline
// order is E D C B A; inbound D C A; outbound runs B C E.
TEST(PipelineTest, MixedDirectionsFollowTheirOwnLists) {
  Log log;
  auto pipeline = Pipeline::create();
  // addFront returns the pipeline, so calls can be chained; the handler added last ends up at the
  // front.
  pipeline->addFront(std::make_shared<InHandler>(&log, "A"))
      .addFront(std::make_shared<OutHandler>(&log, "B"))
      .addFront(std::make_shared<BothHandler>(&log, "C"))
      .addFront(std::make_shared<InHandler>(&log, "D"))
      .addFront(std::make_shared<OutHandler>(&log, "E"));
  pipeline->finalize();
  log.clear();
  pipeline->read(packet());
  pipeline->write(packet());
  pipeline->notifyUpdate();
  // E is at the front but takes no reads, so the read enters at D. The write starts from the back
  // at B, because A is inbound. The update ignores direction and visits all five from the back.
  EXPECT_EQ(log, (Log{"D.read", "C.read", "A.read", "B.write", "C.write", "E.write", "A.update", "B.update", "C.update",
                      "D.update", "E.update"}));
}

TEST(PipelineTest, PacketAtTheEndOfItsDirectionIsDroppedAndReleased) {
  Log log;
  auto pipeline = Pipeline::create();
  pipeline->addFront(std::make_shared<InHandler>(&log, "only"));
  pipeline->finalize();
  auto p = packet();
  std::weak_ptr<DataPacket> watch = p;
  // Moving gives up the test's own share. The handler fires the packet onward, there is no next
  // inbound handler, and the last share ends there, which the weak pointer confirms.
  pipeline->read(std::move(p));
  EXPECT_TRUE(watch.expired());
  log.clear();
  pipeline->write(packet());  // no outbound handler
  pipeline->close();
  EXPECT_TRUE(log.empty());
}

TEST(PipelineTest, EmptyOrUnfinalizedPipelineDoesNothing) {
  Log log;
  auto pipeline = Pipeline::create();
  pipeline->finalize();
  pipeline->read(packet());
  pipeline->write(packet());
  // Removing from an empty pipeline is allowed and still returns the pipeline for chaining.
  pipeline->removeFront().removeBack();
  // The earlier finalize does not cover handlers added later: until the next one, this handler
  // gets neither attach nor packets.
  pipeline->addFront(std::make_shared<BothHandler>(&log, "late"));
  pipeline->read(packet());  // added but not linked yet
  pipeline->write(packet());
  EXPECT_TRUE(log.empty());
}

// Names need not be unique: the search goes on after the first match, and across both directions.
TEST(PipelineTest, EnableReachesEveryHandlerOfThatName) {
  Log log;
  auto pipeline = Pipeline::create();
  pipeline->addFront(std::make_shared<InHandler>(&log, "twin")).addFront(std::make_shared<OutHandler>(&log, "twin"));
  pipeline->finalize();
  log.clear();
  pipeline->enable("twin");
  EXPECT_EQ(log, (Log{"twin.enable", "twin.enable"}));
}

TEST(PipelineTest, ServiceLookupByTheClassItWasAddedAs) {
  Log log;
  auto pipeline = Pipeline::create();
  auto first = std::make_shared<RecordingService>(&log, "first");
  auto second = std::make_shared<RecordingService>(&log, "second");
  auto other = std::make_shared<OtherService>(&log, "other");
  auto manager = std::make_shared<HandlerManager>(std::weak_ptr<HandlerManagerListener>());
  pipeline->addService(other);
  pipeline->addService(first);
  pipeline->addService(second);
  // The pointer's static type decides the class it is filed under, here the base. Nothing else
  // holds this service, so it is gone when the statement ends and never shows up in the log.
  pipeline->addService(std::shared_ptr<RecordingService>(std::make_shared<OtherService>(&log, "as base")));

  // `other` was added earlier but filed under OtherService, so the first RecordingService entry is
  // `first`.
  EXPECT_EQ(pipeline->getService<RecordingService>(), first);  // a subclass added as itself does not match
  EXPECT_EQ(pipeline->getService<OtherService>(), other);
  EXPECT_EQ(pipeline->getService<HandlerManager>(), nullptr);
  EXPECT_EQ(pipeline->getServiceContext<HandlerManager>(), nullptr);
  pipeline->addService(manager);
  EXPECT_EQ(pipeline->getService<HandlerManager>(), manager);

  // Gone services: the context remains but yields nothing and is skipped.
  first.reset();
  EXPECT_NE(pipeline->getServiceContext<RecordingService>(), nullptr);
  // `second` is alive and of the same class, yet the result is null: the lookup settles on the
  // first context of that class, even when its service is gone.
  EXPECT_EQ(pipeline->getService<RecordingService>(), nullptr);
  pipeline->finalize();
  pipeline->notifyEvent(std::make_shared<TestEvent>());
  // Reverse adding order again, with the two expired services left out. The manager is in the
  // pipeline too but does not write to this log.
  EXPECT_EQ(log, (Log{"second.attach", "other.attach", "second.event", "other.event"}));
}

TEST(PipelineTest, ServiceReachesItsPipelineAndTheHandlerManager) {
  struct Listener : HandlerManagerListener {
    int calls = 0;
    void notifyUpdateToHandlers() override { ++calls; }
  };
  Log log;
  auto listener = std::make_shared<Listener>();
  auto manager = std::make_shared<HandlerManager>(listener);
  auto service = std::make_shared<RecordingService>(&log, "quality");
  auto pipeline = Pipeline::create();
  pipeline->addService(manager);
  pipeline->addService(service);
  EXPECT_EQ(service->getContext(), nullptr);  // not attached yet
  pipeline->finalize();

  ServiceContext *ctx = service->getContext();
  // A fatal check, because the next lines dereference the context.
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->getPipeline(), pipeline.get());
  // The whole way from a service to the listener: own context, shared pipeline, lookup by class,
  // then the manager, which calls the listener once.
  ctx->getPipelineShared()->getService<HandlerManager>()->notifyUpdateToHandlers();
  EXPECT_EQ(listener->calls, 1);

  // The manager does not keep its listener alive, so this reset ends it and the next notification
  // has nobody to reach.
  listener.reset();
  manager->notifyUpdateToHandlers();  // listener gone: nothing

  // A context that outlives its pipeline (the pipeline's own are gone with it).
  ServiceContextImpl<RecordingService> standalone(pipeline, service);
  pipeline.reset();
  EXPECT_EQ(standalone.getPipelineShared(), nullptr);
}

// With two contexts attached there is no single right answer to getContext, so both members report
// none.
TEST(PipelineTest, MemberInTwoPipelinesKeepsNoContext) {
  Log log;
  auto handler = std::make_shared<BothHandler>(&log, "shared");
  auto service = std::make_shared<RecordingService>(&log, "svc");
  auto one = Pipeline::create();
  auto two = Pipeline::create();
  for (auto &pipeline : {one, two}) {
    pipeline->addFront(handler);
    pipeline->addService(service);
    pipeline->finalize();
    pipeline->finalize();  // attaching twice through one context counts once
  }
  EXPECT_EQ(handler->getContext(), nullptr);
  EXPECT_EQ(service->getContext(), nullptr);
  // Finalize ran four times in all, twice for each pipeline. Two attach steps mean one for each
  // pipeline, with the repeats ignored.
  EXPECT_EQ(std::count(log.begin(), log.end(), "shared.attach"), 2);
}

TEST(PipelineTest, LinkOfTheWrongKindIsIgnored) {
  Log log;
  auto pipeline = Pipeline::create();
  // These contexts are in no pipeline's list and finalize never runs, so the test sets the links
  // itself.
  InboundContextImpl<InHandler> first(pipeline, std::make_shared<InHandler>(&log, "first"));
  InboundContextImpl<InHandler> next(pipeline, std::make_shared<InHandler>(&log, "next"));
  OutboundContextImpl<OutHandler> outbound(pipeline, std::make_shared<OutHandler>(&log, "out"));
  first.setNextIn(&next);
  first.setNextIn(&outbound);  // not an inbound link: keeps `next`
  first.read(packet());
  EXPECT_EQ(log, (Log{"first.read", "next.read"}));
  // Null, unlike a link of the wrong kind, does take effect: it clears the link, and the read ends
  // at the first handler.
  first.setNextIn(nullptr);
  log.clear();
  first.read(packet());
  EXPECT_EQ(log, (Log{"first.read"}));
}

// Under ASan: a neighbour or an entry still linked to a removed (freed)
// context would be a use after free.
TEST(PipelineTest, RemovingAHandlerRelinksAtOnce) {
  Log log;
  auto pipeline = Pipeline::create();
  auto middle = std::make_shared<BothHandler>(&log, "middle");
  std::weak_ptr<BothHandler> watch = middle;
  pipeline->addFront(std::make_shared<BothHandler>(&log, "last"))
      .addFront(std::move(middle))
      .addFront(std::make_shared<BothHandler>(&log, "first"));
  pipeline->finalize();
  log.clear();

  // Counted from the front: first is 0, middle is 1, last is 2. The result is the number of
  // handlers removed.
  EXPECT_EQ(pipeline->removeAt(1), 1u);
  EXPECT_TRUE(watch.expired());  // the pipeline held the only share
  pipeline->read(packet());
  pipeline->write(packet());
  // Both directions skip the removed handler without another finalize; the write starts from the
  // back, so last comes before first.
  EXPECT_EQ(log, (Log{"middle.detach", "first.read", "last.read", "last.write", "first.write"}));

  // Removing the entry contexts themselves.
  log.clear();
  // The front handler is where reads enter and the back one is where writes enter, so each removal
  // has to move an entry. After both, the pipeline is empty and the last read and write log
  // nothing.
  pipeline->removeFront();
  pipeline->read(packet());
  pipeline->removeBack();
  pipeline->read(packet());
  pipeline->write(packet());
  EXPECT_EQ(log, (Log{"first.detach", "last.read", "last.detach"}));
  EXPECT_EQ(pipeline->removeAt(5), 0u);  // out of range: nothing
}

TEST(PipelineTest, DestructionDetachesHandlersOnly) {
  Log log;
  auto service = std::make_shared<RecordingService>(&log, "svc");
  auto handler = std::make_shared<InHandler>(&log, "in");
  std::weak_ptr<InHandler> watch = handler;
  {
    auto pipeline = Pipeline::create();
    pipeline->addService(service);
    // Moved in, so that the pipeline is the sole owner and its end must also free the handler.
    pipeline->addFront(std::move(handler)).addFront(std::make_shared<OutHandler>(&log, "out"));
    pipeline->finalize();
    log.clear();
  }
  // Handlers detach from front to back. The service is still held by the test, so its missing
  // detach step is not a matter of it being gone.
  EXPECT_EQ(log, (Log{"out.detach", "in.detach"}));
  EXPECT_TRUE(watch.expired());
}

// The hard stops hold in release builds too (RelWithDebInfo defines NDEBUG).
class BrokenServiceContext : public PipelineServiceContext {
 public:
  void attachPipeline() override {}
  void detachPipeline() override {}
  void notifyEvent(MediaEventPtr) override {}
  // Attaches a service with a null context. The cast gives the null pointer the context type,
  // which a bare nullptr does not carry.
  void attachWithoutContext(Service *service) { attachContext(service, static_cast<ServiceContext *>(nullptr)); }
};

class InspectablePipeline : public Pipeline {
 public:
  static std::shared_ptr<InspectablePipeline> make() {
    return std::shared_ptr<InspectablePipeline>(new InspectablePipeline);
  }
  // Empties the inbound list alone; the handler stays in the pipeline, so the two no longer agree.
  void forgetInbound() { inCtxs_.clear(); }
};

TEST(PipelineDeathTest, BrokenInvariantsStopTheProgram) {
  Log log;
  RecordingService service(&log, "svc");
  BrokenServiceContext broken;
  broken.attachWithoutContext(&service);
  // The statement runs in a child process whose error output must match the pattern, so the test
  // itself carries on afterwards.
  EXPECT_DEATH(service.getContext(), "service_ctx_");

  auto pipeline = InspectablePipeline::make();
  pipeline->addFront(std::make_shared<InHandler>(&log, "in"));
  pipeline->forgetInbound();
  // Removal looks the handler up in its direction's list, which was just emptied, and has to stop
  // there.
  EXPECT_DEATH(pipeline->removeFront(), "missing from the list");
}

}  // namespace
}  // namespace ferux
