#pragma once

// The 20 telemetry channels of the Quendal beacon: where each raw value lies
// in a cleaned telemetry line and how it becomes an engineering value.
//
// A channel's index is the same number everywhere in the program: row of
// ChannelTable, slot of a FrameRecord, element of the channel panel's controls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace quendal {

// The kinds of telemetry line, in the order of their rows in FrameKinds. A
// kind is added here, with its row in detail::kLineKinds below and its
// channels in ChannelTable.
enum class FrameKind : std::uint8_t { S1, S2, H };

enum class Radix : std::uint8_t { Hex, Decimal };

// Where a raw value lies: 1-based position of the first character in the
// cleaned line (upper case, spaces removed), width in characters, radix.
struct FieldSpec {
  int position;
  int width;
  Radix radix;
};

// Turns a field's raw number into the stored value. For hexadecimal fields the
// argument is the signed 32-bit result of parseHexField, for decimal fields
// the double that readNumber read.
using Conversion = double (*)(double raw);

struct TelemetryChannel {
  int index;
  std::string_view caption;
  std::string_view unit;
  FrameKind kind;
  FieldSpec field;
  Conversion convert;
};

// The calibration formulas, each in the exact grouping of the calibration
// sheet. Every operation is a separately rounded double operation: the build
// switches off contraction into fused multiply-add so results are bit-exact.
namespace calibration {

// The 8-bit sensor channels first scale their raw value to 0..5000.
constexpr double panelScale(double r) { return (r / 255) * 5000; }

// The product r * 5 is an integer product. r comes from a two-digit field
// (0..255), so it always fits the 32-bit integer that the formula asks for.
constexpr double rssiVolts(double r) {
  const std::int32_t product = static_cast<std::int32_t>(r) * 5;
  return static_cast<double>(product) / 255;
}

constexpr double panelMinusYTemp(double r) {
  const double x = panelScale(r);
  return ((0.000004 * (x * x)) - (0.0447 * x)) + 111.82;
}
constexpr double panelMinusZTemp(double r) {
  const double x = panelScale(r);
  return ((0.000004 * (x * x)) - (0.0456 * x)) + 112.41;
}
constexpr double panelPlusYTemp(double r) {
  const double x = panelScale(r);
  return ((0.000004 * (x * x)) - (0.0444 * x)) + 112.24;
}
constexpr double panelPlusZTemp(double r) {
  const double x = panelScale(r);
  return ((0.000005 * (x * x)) - (0.0482 * x)) + 112.61;
}
constexpr double upperPanelTemp(double r) {
  const double x = panelScale(r);
  return ((0.000004 * (x * x)) - (0.0453 * x)) + 112.83;
}
constexpr double mmTemp8Bit(double r) { return (r / 255) * 500; }

// The pressure formula, shared by the scaled 8-bit channel and the decimal one.
constexpr double pressureFromReading(double v) {
  return 1013.25 - ((179.4594595 - (v / 11.1)) / 0.16);
}
constexpr double mmPressure8Bit(double r) { return pressureFromReading(panelScale(r)); }

constexpr double batt0Volts(double r) { return ((-0.015081062) * r) + 11.03494835; }
constexpr double batt1Volts(double r) { return ((-0.014715782) * r) + 10.96275368; }
constexpr double panelPlusYCurrent(double r) { return ((-0.5259) * r) + 529.62; }
constexpr double panelMinusYCurrent(double r) { return ((-0.50716) * r) + 519.534; }
constexpr double tenths(double d) { return d / 10; }
constexpr double asRead(double d) { return d; }

} // namespace calibration

inline constexpr auto ChannelTable = std::to_array<TelemetryChannel>({
    {0, "RSSI", "V", FrameKind::S1, {3, 2, Radix::Hex}, calibration::rssiVolts},
    {1, "Panel -Y Temp", "C", FrameKind::S1, {5, 2, Radix::Hex}, calibration::panelMinusYTemp},
    {2, "Panel -Z Temp", "C", FrameKind::S1, {7, 2, Radix::Hex}, calibration::panelMinusZTemp},
    {3, "Panel +Y Temp", "C", FrameKind::S1, {9, 2, Radix::Hex}, calibration::panelPlusYTemp},
    {4, "Panel +Z Temp", "C", FrameKind::S2, {3, 2, Radix::Hex}, calibration::panelPlusZTemp},
    {5, "Upper Panel Temp", "C", FrameKind::S2, {5, 2, Radix::Hex}, calibration::upperPanelTemp},
    {6, "MM Temp", "C", FrameKind::S2, {7, 2, Radix::Hex}, calibration::mmTemp8Bit},
    {7, "MM Pressure", "hPa", FrameKind::S2, {9, 2, Radix::Hex}, calibration::mmPressure8Bit},
    {8, "Batt 0 Volt", "V", FrameKind::H, {1, 4, Radix::Hex}, calibration::batt0Volts},
    {9, "Batt 1 Volt", "V", FrameKind::H, {6, 4, Radix::Hex}, calibration::batt1Volts},
    {10, "Panel +Y Curr", "mA", FrameKind::H, {11, 4, Radix::Hex}, calibration::panelPlusYCurrent},
    {11, "Panel -Y Curr", "mA", FrameKind::H, {16, 4, Radix::Hex}, calibration::panelMinusYCurrent},
    {12, "MM Hudimity", "%", FrameKind::H, {23, 3, Radix::Decimal}, calibration::tenths},
    {13,
     "MM Pressure",
     "hPa",
     FrameKind::H,
     {29, 4, Radix::Decimal},
     calibration::pressureFromReading},
    {14, "MM Temp", "C", FrameKind::H, {36, 3, Radix::Decimal}, calibration::tenths},
    {15, "MM Temp 1", "C", FrameKind::H, {39, 3, Radix::Decimal}, calibration::tenths},
    {16, "MM Temp 2", "C", FrameKind::H, {42, 3, Radix::Decimal}, calibration::tenths},
    {17, "MM Temp 3", "C", FrameKind::H, {45, 3, Radix::Decimal}, calibration::tenths},
    {18, "MM Temp 4", "C", FrameKind::H, {48, 3, Radix::Decimal}, calibration::tenths},
    {19, "MM Heater", "", FrameKind::H, {52, 1, Radix::Decimal}, calibration::asRead},
});

inline constexpr int kChannelCount = static_cast<int>(ChannelTable.size());

// A set of channels: bit i stands for channel i.
using DoubtfulFields = std::uint32_t;
static_assert(sizeof(DoubtfulFields) * 8 >= kChannelCount);

// The kinds of telemetry line, each described once: the name an operator
// sees, how a line of the kind looks, how far the recogniser checks it, and
// (from ChannelTable) which channels it carries. Everything that tells the
// kinds apart is worked out from this table: the recogniser, the stores and
// counts, the copy assistant's near misses, the CSV columns, and the Morse
// decoder's layout and character shares (cw/beacon_layout.h). Row k
// describes the kind whose value is k, so kindInfo() can index it directly.
//
// The layout has one character per position of a cleaned line (upper case,
// spaces removed), as the beacon sends it: 'h' a hexadecimal digit, 'd' a
// decimal digit, anything else that character itself. The recogniser checks
// the length and the layout's fixed characters at positions 1 to
// `checkedThrough`, nothing else; the fields are read as ChannelTable places
// them, whatever they hold.
struct FrameKindInfo {
  FrameKind kind;
  std::string_view name;
  std::string_view layout;
  int checkedThrough;
  // A line of the kind has exactly `length` characters, or at least that
  // many (a longer line is read as far as its fields go).
  int length;
  bool exactLength;
  // The largest count of lines of the kind; further lines are neither
  // counted nor stored.
  std::int32_t countLimit;
  // Whether the beacon sends a word gap (a space) after the fixed start and
  // between the fields, or none in the whole line.
  bool spacedFields;
  // Worked out from ChannelTable.
  int firstChannel = 0;
  int channelCount = 0;
};

namespace detail {
inline constexpr std::int32_t kWholeCount = std::numeric_limits<std::int32_t>::max();
// The H lines' count is 16-bit: it stops at 32767.
inline constexpr std::int32_t kSixteenBitCount = std::numeric_limits<std::int16_t>::max();

// The kinds as written; FrameKinds adds their channels.
inline constexpr auto kLineKinds = std::to_array<FrameKindInfo>({
    {FrameKind::S1, "S1", "S1hhhhhhhh", 2, 10, true, kWholeCount, true},
    {FrameKind::S2, "S2", "S2hhhhhhhh", 2, 10, true, kWholeCount, true},
    {FrameKind::H, "H", "hhhh:hhhh:hhhh:hhhh:H:ddd:P:dddd:T:ddddddddddddddd:d", 22, 50, false,
     kSixteenBitCount, false},
});

} // namespace detail

inline constexpr int kFrameKindCount = static_cast<int>(detail::kLineKinds.size());

inline constexpr std::array<FrameKindInfo, kFrameKindCount> FrameKinds = [] {
  std::array<FrameKindInfo, kFrameKindCount> kinds = detail::kLineKinds;
  for (FrameKindInfo &info : kinds) {
    for (const TelemetryChannel &channel : ChannelTable) {
      if (channel.kind != info.kind)
        continue;
      if (info.channelCount == 0)
        info.firstChannel = channel.index;
      ++info.channelCount;
    }
  }
  return kinds;
}();

// Row of `kind` in FrameKinds (and in every other table kept per kind).
constexpr std::size_t kindIndex(FrameKind kind) { return static_cast<std::size_t>(kind); }

constexpr const FrameKindInfo &kindInfo(FrameKind kind) { return FrameKinds[kindIndex(kind)]; }

// The kind of channel `index`, or nothing for an index outside 0..19.
constexpr std::optional<FrameKind> kindOfChannel(int index) {
  if (index < 0 || index >= kChannelCount)
    return std::nullopt;
  return ChannelTable[static_cast<std::size_t>(index)].kind;
}

namespace detail {
constexpr bool kindsAreConsistent() {
  int nextChannel = 0;
  for (std::size_t k = 0; k < FrameKinds.size(); ++k) {
    const FrameKindInfo &info = FrameKinds[k];
    if (kindIndex(info.kind) != k || info.firstChannel != nextChannel || info.channelCount <= 0)
      return false;
    nextChannel += info.channelCount;
  }
  return nextChannel == kChannelCount;
}

constexpr bool tableIsConsistent() {
  for (int i = 0; i < kChannelCount; ++i) {
    const TelemetryChannel &row = ChannelTable[static_cast<std::size_t>(i)];
    if (row.index != i)
      return false;
    const FrameKindInfo &span = kindInfo(row.kind);
    if (i < span.firstChannel || i >= span.firstChannel + span.channelCount)
      return false;
    if (row.convert == nullptr)
      return false;
  }
  return true;
}

// The layout of every kind: its fixed start checked, its length inside the
// layout, and each of its channels' fields on digits of the field's radix.
constexpr bool layoutsAreConsistent() {
  for (const FrameKindInfo &info : FrameKinds) {
    const auto size = static_cast<int>(info.layout.size());
    if (info.checkedThrough < 1 || info.checkedThrough > info.length || info.length > size ||
        (info.exactLength && info.length != size) || info.countLimit <= 0)
      return false;
    for (int i = info.firstChannel; i < info.firstChannel + info.channelCount; ++i) {
      const FieldSpec &field = ChannelTable[static_cast<std::size_t>(i)].field;
      if (field.position < 1 || field.position + field.width - 1 > size)
        return false;
      for (int p = field.position; p < field.position + field.width; ++p) {
        if (info.layout[static_cast<std::size_t>(p - 1)] != (field.radix == Radix::Hex ? 'h' : 'd'))
          return false;
      }
    }
  }
  return true;
}

// Two kinds can never be recognised in the same line: their lengths or a
// checked fixed character set them apart.
constexpr bool kindsAreDistinct() {
  for (std::size_t a = 0; a < FrameKinds.size(); ++a) {
    for (std::size_t b = a + 1; b < FrameKinds.size(); ++b) {
      const FrameKindInfo &x = FrameKinds[a];
      const FrameKindInfo &y = FrameKinds[b];
      const bool lengthsApart =
          (x.exactLength && (y.exactLength ? x.length != y.length : x.length < y.length)) ||
          (y.exactLength && !x.exactLength && y.length < x.length);
      bool fixedApart = false;
      for (int p = 0; p < x.checkedThrough && p < y.checkedThrough; ++p) {
        const char cx = x.layout[static_cast<std::size_t>(p)];
        const char cy = y.layout[static_cast<std::size_t>(p)];
        fixedApart = fixedApart || (cx != 'h' && cx != 'd' && cy != 'h' && cy != 'd' && cx != cy);
      }
      if (!lengthsApart && !fixedApart)
        return false;
    }
  }
  return true;
}
} // namespace detail

static_assert(detail::kindsAreConsistent(),
              "one row per kind in the order of FrameKind, channels 0-19 in runs without gaps");
static_assert(ChannelTable.size() == kChannelCount);
static_assert(detail::layoutsAreConsistent(),
              "each kind's length within its layout, its fields on digits of their radix");
static_assert(detail::kindsAreDistinct(), "no line can be of two kinds");
static_assert(detail::tableIsConsistent(),
              "rows must be in index order, each inside the channels of its kind");

} // namespace quendal
