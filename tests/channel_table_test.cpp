#include "decoder/channel_table.h"

#include "decoder/frame_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quendal {
namespace {

struct WorkedValue {
  const char *name;
  int channel;
  double raw;
  double expected; // bit-exact
};

// Expected values are those of the calibration formulas evaluated step by
// step in double precision (checked independently of this code).
constexpr WorkedValue kWorkedValues[] = {
    {"RssiFullScaleIsFiveVolts", 0, 255, 5.0},
    {"RssiHalfScaleIsIntegerProductOver255", 0, 128, 640.0 / 255},
    {"PanelMinusYAtX5000", 1, 255, -11.679999999999978},
    {"PanelMinusZAtZero", 2, 0, 112.41},
    {"PanelPlusYAt127", 3, 127, 26.47960015378699},
    {"MmTempFullScale", 6, 255, 500.0},
    {"PressureFromDecimalReading", 13, 1998, 1016.6283781249999},
    {"Batt0AtZero", 8, 0, 11.03494835},
    {"Batt0AtMinusOne", 8, -1, 11.050029412},
    {"HeaterOn", 19, 1, 1.0},
    {"HeaterOff", 19, 0, 0.0},
};

class WorkedValues : public ::testing::TestWithParam<WorkedValue> {};

TEST_P(WorkedValues, ComeOutBitExact) {
  const WorkedValue &w = GetParam();
  EXPECT_EQ(ChannelTable[static_cast<std::size_t>(w.channel)].convert(w.raw), w.expected);
}

INSTANTIATE_TEST_SUITE_P(ChannelTable, WorkedValues, ::testing::ValuesIn(kWorkedValues),
                         [](const auto &info) { return std::string(info.param.name); });

// One line per kind with a different raw value in every field: each channel
// must read its own field and apply its own formula. Expected values were
// worked out independently in IEEE double arithmetic.
TEST(ChannelTable, EveryChannelReadsItsFieldAndFormula) {
  const std::string_view lines[] = {
      "S1 12 34 56 78",
      "S2 9A BC DE F0",
      "0123:4567:89AB:CDEF:H:432:P:1005:T:210220230240250:7",
  };
  struct Expected {
    int channel;
    double value;
  };
  constexpr Expected kExpected[kChannelCount] = {
      {0, 0.35294117647058826},
      {1, 70.40193002691272},
      {2, 46.889969242598994},
      {3, 29.914740484429046},
      {4, 12.65505959246444},
      {5, 0.19624375240290703},
      {6, 435.29411764705884},
      {7, 2541.3369101864732},
      {8, 6.646359308000001},
      {9, -250.492545114},
      {10, 16460.7087},
      {11, 7019.803720000001},
      {12, 43.2},
      {13, 457.50675650337837},
      {14, 21.0},
      {15, 22.0},
      {16, 23.0},
      {17, 24.0},
      {18, 25.0},
      {19, 7.0},
  };
  FrameRecord decoded{};
  for (const std::string_view line : lines) {
    const std::optional<DecodedFrame> frame = decodeTelemetryLine(line);
    ASSERT_TRUE(frame.has_value()) << line;
    const FrameKindInfo &kind = kindInfo(frame->kind);
    for (int i = kind.firstChannel; i < kind.firstChannel + kind.channelCount; ++i)
      decoded[static_cast<std::size_t>(i)] = frame->values[static_cast<std::size_t>(i)];
  }
  for (const Expected &e : kExpected)
    EXPECT_EQ(decoded[static_cast<std::size_t>(e.channel)], e.value) << "channel " << e.channel;
}

// Every value a field of plain digits can hold, in every channel: the decoder
// reads common fields by quick ways of its own, and each must give exactly
// what the channel's formula gives for the field's number.
TEST(ChannelTable, EveryPlainFieldValueGivesItsFormulasValue) {
  for (const TelemetryChannel &channel : ChannelTable) {
    std::string line = channel.kind == FrameKind::S1 ? "S100000000"
                       : channel.kind == FrameKind::S2
                           ? "S200000000"
                           : "0000:0000:0000:0000:H:000:P:0000:T:000000000000000:0";
    const bool hex = channel.field.radix == Radix::Hex;
    int count = 1;
    for (int i = 0; i < channel.field.width; ++i)
      count *= hex ? 16 : 10;
    for (int number = 0; number < count; ++number) {
      char digits[8];
      std::snprintf(digits, sizeof digits, hex ? "%0*X" : "%0*d", channel.field.width, number);
      line.replace(static_cast<std::size_t>(channel.field.position - 1),
                   static_cast<std::size_t>(channel.field.width), digits);
      // Four hex digits are a 16-bit two's-complement number.
      const double raw =
          hex && channel.field.width == 4 && number >= 0x8000 ? number - 0x10000 : number;
      const std::optional<DecodedFrame> frame = decodeTelemetryLine(line);
      ASSERT_TRUE(frame.has_value()) << line;
      ASSERT_EQ(frame->values[static_cast<std::size_t>(channel.index)], channel.convert(raw))
          << "channel " << channel.index << ", line " << line;
    }
  }
}

TEST(ChannelTable, CaptionsAndUnitsAsThePanelShowsThem) {
  const std::pair<std::string_view, std::string_view> kRows[kChannelCount] = {
      {"RSSI", "V"},          {"Panel -Y Temp", "C"},  {"Panel -Z Temp", "C"},
      {"Panel +Y Temp", "C"}, {"Panel +Z Temp", "C"},  {"Upper Panel Temp", "C"},
      {"MM Temp", "C"},       {"MM Pressure", "hPa"},  {"Batt 0 Volt", "V"},
      {"Batt 1 Volt", "V"},   {"Panel +Y Curr", "mA"}, {"Panel -Y Curr", "mA"},
      {"MM Hudimity", "%"},   {"MM Pressure", "hPa"},  {"MM Temp", "C"},
      {"MM Temp 1", "C"},     {"MM Temp 2", "C"},      {"MM Temp 3", "C"},
      {"MM Temp 4", "C"},     {"MM Heater", ""},
  };
  for (int i = 0; i < kChannelCount; ++i) {
    EXPECT_EQ(ChannelTable[static_cast<std::size_t>(i)].caption, kRows[i].first) << i;
    EXPECT_EQ(ChannelTable[static_cast<std::size_t>(i)].unit, kRows[i].second) << i;
  }
}

TEST(ChannelTable, FourDigitChannelsTakeTheSignedRawValue) {
  // Channels 8 to 11 apply their line to r = -32768 .. -1 for fields 8000..FFFF:
  // (-0.5259 × -32768) + 529.62 = 17232.6912 + 529.62.
  EXPECT_EQ(ChannelTable[10].convert(-32768), 17762.3112);
  EXPECT_GT(ChannelTable[11].convert(-1), ChannelTable[11].convert(0));
}

TEST(ChannelTable, KindOfChannelRejectsIndicesOutsideTheTable) {
  EXPECT_EQ(kindOfChannel(0), FrameKind::S1);
  EXPECT_EQ(kindOfChannel(7), FrameKind::S2);
  EXPECT_EQ(kindOfChannel(19), FrameKind::H);
  EXPECT_FALSE(kindOfChannel(-1).has_value());
  EXPECT_FALSE(kindOfChannel(20).has_value());
}

} // namespace
} // namespace quendal
