#pragma once

// What the decoder keeps: three stores of 100 decoded frames and the frame
// counts of the latest decode.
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
  FrameStore s1Store;
  FrameStore s2Store;
  FrameStore hStore;
  // Counts of the latest decode. They count every recognised line, also those
  // past frame 100 whose values have no record. hCount is 16-bit: it stops at
  // 32767, and further H lines are neither counted nor stored.
  std::int32_t s1Count = 0;
  std::int32_t s2Count = 0;
  std::int16_t hCount = 0;
};

FrameStore &storeOf(TelemetryState &state, FrameKind kind) noexcept;
const FrameStore &storeOf(const TelemetryState &state, FrameKind kind) noexcept;
std::int32_t countOf(const TelemetryState &state, FrameKind kind) noexcept;

} // namespace quendal
