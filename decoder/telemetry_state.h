#pragma once

// What the decoder keeps: three stores of 100 decoded frames, the frame counts
// of the latest decode, and the scratch buffer of the line being decoded.
//
// Frame numbers run from 1 to 100. Every access to a record goes through the
// checked functions below, which report a number outside that range instead
// of touching memory; each caller says in code what it does then.

#include "decoder/channel_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

// The start of a cleaned line (upper-cased ASCII letters, spaces removed) and
// its length in characters. Only the first 52 characters are ever read by a
// field, so only those are kept; a line is never copied whole.
struct CleanedLine {
  static constexpr std::size_t kHeadSize = 53;
  // Room for eight bytes stored at once at any position below kHeadSize.
  std::array<char, kHeadSize + 7> head{};
  std::size_t length = 0;                // characters, counted up to kHeadSize
  std::uint8_t continuationBytesDue = 0; // inside a UTF-8 sequence
  bool rejected = false;                 // can no longer be any kind of frame

  // The cleaned characters kept so far (at most kHeadSize).
  std::string_view view() const noexcept {
    return {head.data(), length < kHeadSize ? length : kHeadSize};
  }
};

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
  // The channel last chosen in the channel panel.
  std::int32_t selectedChannel = 0;
  // Scratch: the cleaned line being decoded; no meaning between decodes.
  CleanedLine currentLine;
};

FrameStore &storeOf(TelemetryState &state, FrameKind kind) noexcept;
const FrameStore &storeOf(const TelemetryState &state, FrameKind kind) noexcept;
std::int32_t countOf(const TelemetryState &state, FrameKind kind) noexcept;

} // namespace quendal
