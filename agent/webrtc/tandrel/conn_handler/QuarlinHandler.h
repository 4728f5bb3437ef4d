// The payload-type handler of every media stream's pipeline, named "quarlin".
// It sits between the stream and the packet reader and writer, in both
// directions, on the stream's worker.
#ifndef CONN_HANDLER_QUARLINHANDLER_H_
#define CONN_HANDLER_QUARLINHANDLER_H_

#include <memory>
#include <string>

#include "logger.h"
#include "pipeline/Handler.h"

namespace ferux {

class MediaStream;

class QuarlinHandler : public Handler, public std::enable_shared_from_this<QuarlinHandler> {
  DECLARE_LOGGER();

 public:
  explicit QuarlinHandler(MediaStream* stream);

  void enable() override {}
  void disable() override {}
  std::string getName() override { return "quarlin"; }
  void read(Context* ctx, std::shared_ptr<DataPacket> packet) override;
  void write(Context* ctx, std::shared_ptr<DataPacket> packet) override;
  void notifyUpdate() override {}

 private:
  MediaStream* connection_;  // not owned: the stream outlives its pipeline
  bool enabled_ = true;
};

}  // namespace ferux

#endif  // CONN_HANDLER_QUARLINHANDLER_H_
