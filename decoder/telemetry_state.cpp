/*
 * Gives checked access to a store's records: frame numbers 1..100 map to array indices 0..99, and
 * any other number gives nullptr, or an empty optional from readSlot, which also requires the slot
 * to lie in 0..kChannelCount-1.
 */
#include "decoder/telemetry_state.h"

namespace quendal {

const FrameRecord *findRecord(const FrameStore &store, int frame) noexcept {
  if (frame < 1 || frame > kFramesPerStore)
    return nullptr;
  return &store.records[static_cast<std::size_t>(frame - 1)];
}

FrameRecord *findRecord(FrameStore &store, int frame) noexcept {
  if (frame < 1 || frame > kFramesPerStore)
    return nullptr;
  return &store.records[static_cast<std::size_t>(frame - 1)];
}

std::optional<double> readSlot(const FrameStore &store, int frame, int slot) noexcept {
  const FrameRecord *record = findRecord(store, frame);
  if (record == nullptr || slot < 0 || slot >= kChannelCount)
    return std::nullopt;
  return (*record)[static_cast<std::size_t>(slot)];
}

} // namespace quendal
