#pragma once

// What the decoder keeps: a store of 100 decoded frames for each kind of line
// and the frame counts of the latest decode.
//
// Frame numbers run from 1 to 100. Every access to a record goes through the
// checked functions below, which report a number outside that range instead
// of touching memory; each caller says in code what it does then.

#include "decoder/channel_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quendal {

inline constexpr int kFramesPerStore = 100;

// One decoded frame: slot i belongs to channel i. A record only ever receives
// the slots of its store's kind; the others stay 0.
using FrameRecord = std::array<double, kChannelCount>;

struct FrameStore {
  std::array<FrameRecord, kFramesPerStore> records{};
};

// Record `frame` (1..100) of `store`, or nullptr for any other frame number.
const FrameRecord *findRecord(const FrameStore &store, int frame) noexcept;
FrameRecord *findRecord(FrameStore &store, int frame) noexcept;

// Slot `slot` (0..19) of record `frame`; nothing when either is out of range.
std::optional<double> readSlot(const FrameStore &store, int frame, int slot) noexcept;

struct TelemetryState {
  // One store and one count per kind, in the order of FrameKinds; read them
  // through storeOf() and countOf().
  std::array<FrameStore, kFrameKindCount> stores;
  // Counts of the latest decode. They count every recognised line, also those
  // past frame 100 whose values have no record. A count stops at its kind's
  // countLimit (the H lines' at 32767), and further lines of the kind are
  // neither counted nor stored.
  std::array<std::int32_t, kFrameKindCount> counts{};
};

inline FrameStore &storeOf(TelemetryState &state, FrameKind kind) noexcept {
  return state.stores[kindIndex(kind)];
}
inline const FrameStore &storeOf(const TelemetryState &state, FrameKind kind) noexcept {
  return state.stores[kindIndex(kind)];
}
inline std::int32_t countOf(const TelemetryState &state, FrameKind kind) noexcept {
  return state.counts[kindIndex(kind)];
}

} // namespace quendal
