// Copies of packet records that carry only the valid bytes: the bytes past
// `length` hold nothing of the datagram, so they are neither read nor
// copied (and a 60-byte packet costs a 60-byte copy, not 1500).
#ifndef FERUX_PACKETCOPY_H_
#define FERUX_PACKETCOPY_H_

#include <memory>

#include "MediaDefinitions.h"
#include "PacketPool.h"

namespace ferux {

// Every field of `fields`, with `length` bytes from `data` (which may lie
// inside `fields` itself) as its contents. `length` must not exceed what
// `data` holds; it is clamped to the record's 1500 bytes.
inline std::shared_ptr<DataPacket> copyPacketWith(const DataPacket& fields, const char* data, int length) {
  auto copy = makePacket(fields.comp, data, length, fields.type, fields.received_time_ms);
  // The new record's lists and codec are empty, as they mostly are in
  // `fields` too (only simulcast and layer handlers fill them).
  if (!fields.compatible_spatial_layers.empty()) copy->compatible_spatial_layers = fields.compatible_spatial_layers;
  if (!fields.compatible_temporal_layers.empty()) copy->compatible_temporal_layers = fields.compatible_temporal_layers;
  copy->is_keyframe = fields.is_keyframe;
  copy->ending_of_layer_frame = fields.ending_of_layer_frame;
  copy->picture_id = fields.picture_id;
  copy->tl0_pic_idx = fields.tl0_pic_idx;
  if (!fields.codec.empty()) copy->codec = fields.codec;
  copy->clock_rate = fields.clock_rate;
  return copy;
}

// Every field and the valid bytes of `packet`.
inline std::shared_ptr<DataPacket> copyPacket(const DataPacket& packet) {
  return copyPacketWith(packet, packet.data, packet.length);
}

}  // namespace ferux

#endif  // FERUX_PACKETCOPY_H_
