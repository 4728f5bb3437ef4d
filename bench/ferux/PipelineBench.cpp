// One packet read and written through a five-handler pipeline: a reader, a
// writer and three two-way handlers between them, so each direction takes
// four handler steps. One iteration is one packet in each direction; the
// packet is handed back at both ends, so no iteration allocates.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

#include "pipeline/Pipeline.h"

namespace {

using Packet = std::shared_ptr<ferux::DataPacket>;

class PassThrough : public ferux::Handler {
 public:
  void enable() override {}
  void disable() override {}
  std::string getName() override { return "pass"; }
  void read(Context *ctx, Packet packet) override { ctx->fireRead(std::move(packet)); }
  void write(Context *ctx, Packet packet) override { ctx->fireWrite(std::move(packet)); }
  void notifyUpdate() override {}
};

class Reader : public ferux::InboundHandler {
 public:
  explicit Reader(Packet *out) : out_(out) {}
  void enable() override {}
  void disable() override {}
  std::string getName() override { return "reader"; }
  void read(Context *, Packet packet) override { *out_ = std::move(packet); }
  void notifyUpdate() override {}

 private:
  Packet *out_;
};

class Writer : public ferux::OutboundHandler {
 public:
  explicit Writer(Packet *out) : out_(out) {}
  void enable() override {}
  void disable() override {}
  std::string getName() override { return "writer"; }
  void write(Context *, Packet packet) override { *out_ = std::move(packet); }
  void notifyUpdate() override {}

 private:
  Packet *out_;
};

void BM_ReadAndWriteFiveHandlers(benchmark::State &state) {
  Packet read_out;
  Packet written_out;
  auto pipeline = ferux::Pipeline::create();
  pipeline->addFront(std::make_shared<Reader>(&read_out))
      .addFront(std::make_shared<PassThrough>())
      .addFront(std::make_shared<PassThrough>())
      .addFront(std::make_shared<PassThrough>())
      .addFront(std::make_shared<Writer>(&written_out));
  pipeline->finalize();

  Packet packet = std::make_shared<ferux::DataPacket>();
  packet->length = 1200;
  for (auto _ : state) {
    pipeline->read(std::move(packet));
    pipeline->write(std::move(read_out));
    packet = std::move(written_out);
    benchmark::DoNotOptimize(packet.get());
  }
  if (!packet) state.SkipWithError("packet lost in the pipeline");
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ns per packet = time per iteration (one read + one write)");
}
BENCHMARK(BM_ReadAndWriteFiveHandlers);

}  // namespace
