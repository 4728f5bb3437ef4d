#include "conn_handler/QuarlinHandler.h"

#include <utility>

namespace ferux {

DEFINE_LOGGER(QuarlinHandler, "QuarlinHandler");

QuarlinHandler::QuarlinHandler(MediaStream* stream) : connection_(stream) {}

// Packets pass unchanged for now in both directions.
void QuarlinHandler::read(Context* ctx, std::shared_ptr<DataPacket> packet) { ctx->fireRead(std::move(packet)); }

void QuarlinHandler::write(Context* ctx, std::shared_ptr<DataPacket> packet) { ctx->fireWrite(std::move(packet)); }

}  // namespace ferux
