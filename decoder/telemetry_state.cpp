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

// The stores and counts in the order of FrameKinds.
constexpr std::array<FrameStore TelemetryState::*, kFrameKindCount> kStores{
    &TelemetryState::s1Store, &TelemetryState::s2Store, &TelemetryState::hStore};
static_assert(FrameKinds[0].kind == FrameKind::S1 && FrameKinds[1].kind == FrameKind::S2 &&
              FrameKinds[2].kind == FrameKind::H);

FrameStore &storeOf(TelemetryState &state, FrameKind kind) noexcept {
  return state.*kStores[kindIndex(kind)];
}

const FrameStore &storeOf(const TelemetryState &state, FrameKind kind) noexcept {
  return state.*kStores[kindIndex(kind)];
}

std::int32_t countOf(const TelemetryState &state, FrameKind kind) noexcept {
  const std::array<std::int32_t, kFrameKindCount> counts{state.s1Count, state.s2Count,
                                                         state.hCount};
  return counts[kindIndex(kind)];
}

} // namespace quendal
