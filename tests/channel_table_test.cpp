#include "decoder/channel_table.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(ChannelTable, RowsMatchTheCalibrationSheet) {
  struct Row {
    std::string_view caption, unit;
    FrameKind kind;
    int position, width;
    Radix radix;
  };
  constexpr Row kRows[kChannelCount] = {
      {"RSSI", "V", FrameKind::S1, 3, 2, Radix::Hex},
      {"Panel -Y Temp", "C", FrameKind::S1, 5, 2, Radix::Hex},
      {"Panel -Z Temp", "C", FrameKind::S1, 7, 2, Radix::Hex},
      {"Panel +Y Temp", "C", FrameKind::S1, 9, 2, Radix::Hex},
      {"Panel +Z Temp", "C", FrameKind::S2, 3, 2, Radix::Hex},
      {"Upper Panel Temp", "C", FrameKind::S2, 5, 2, Radix::Hex},
      {"MM Temp", "C", FrameKind::S2, 7, 2, Radix::Hex},
      {"MM Pressure", "hPa", FrameKind::S2, 9, 2, Radix::Hex},
      {"Batt 0 Volt", "V", FrameKind::H, 1, 4, Radix::Hex},
      {"Batt 1 Volt", "V", FrameKind::H, 6, 4, Radix::Hex},
      {"Panel +Y Curr", "mA", FrameKind::H, 11, 4, Radix::Hex},
      {"Panel -Y Curr", "mA", FrameKind::H, 16, 4, Radix::Hex},
      {"MM Hudimity", "%", FrameKind::H, 23, 3, Radix::Decimal},
      {"MM Pressure", "hPa", FrameKind::H, 29, 4, Radix::Decimal},
      {"MM Temp", "C", FrameKind::H, 36, 3, Radix::Decimal},
      {"MM Temp 1", "C", FrameKind::H, 39, 3, Radix::Decimal},
      {"MM Temp 2", "C", FrameKind::H, 42, 3, Radix::Decimal},
      {"MM Temp 3", "C", FrameKind::H, 45, 3, Radix::Decimal},
      {"MM Temp 4", "C", FrameKind::H, 48, 3, Radix::Decimal},
      {"MM Heater", "", FrameKind::H, 52, 1, Radix::Decimal},
  };
  for (int i = 0; i < kChannelCount; ++i) {
    SCOPED_TRACE("channel " + std::to_string(i));
    const TelemetryChannel &c = ChannelTable[static_cast<std::size_t>(i)];
    const Row &r = kRows[i];
    EXPECT_EQ(c.caption, r.caption);
    EXPECT_EQ(c.unit, r.unit);
    EXPECT_EQ(c.kind, r.kind);
    EXPECT_EQ(c.field.position, r.position);
    EXPECT_EQ(c.field.width, r.width);
    EXPECT_EQ(c.field.radix, r.radix);
  }
}

TEST(ChannelTable, FourDigitChannelsTakeTheSignedRawValue) {
  // Channels 8 to 11 apply their line to r = -32768 .. -1 for fields 8000..FFFF.
  EXPECT_EQ(ChannelTable[10].convert(-32768), ((-0.5259) * -32768.0) + 529.62);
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
