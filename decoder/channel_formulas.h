#pragma once

// The calibration formulas as a user reads them, for the value boxes'
// tooltips: how a channel's raw number r becomes its value, with the numbers
// put in. The formulas themselves are computed by ChannelTable; these texts
// only show them (UTF-8: "×", "−", "²").

#include "decoder/channel_table.h"

#include <array>
#include <string>
#include <string_view>

namespace quendal {

struct FormulaText {
  std::string_view scaling; // "x = (r / 255) × 5000", or empty: the formula takes r
  std::string_view formula; // in x when there is a scaling, else in r
};

inline constexpr std::string_view kPanelScaling = "x = (r / 255) × 5000";

inline constexpr std::array<FormulaText, kChannelCount> ChannelFormulas{{
    {"", "(r × 5) / 255"},
    {kPanelScaling, "((0.000004 × x²) − (0.0447 × x)) + 111.82"},
    {kPanelScaling, "((0.000004 × x²) − (0.0456 × x)) + 112.41"},
    {kPanelScaling, "((0.000004 × x²) − (0.0444 × x)) + 112.24"},
    {kPanelScaling, "((0.000005 × x²) − (0.0482 × x)) + 112.61"},
    {kPanelScaling, "((0.000004 × x²) − (0.0453 × x)) + 112.83"},
    {"", "(r / 255) × 500"},
    {kPanelScaling, "1013.25 − ((179.4594595 − (x / 11.1)) / 0.16)"},
    {"", "(−0.015081062 × r) + 11.03494835"},
    {"", "(−0.014715782 × r) + 10.96275368"},
    {"", "(−0.5259 × r) + 529.62"},
    {"", "(−0.50716 × r) + 519.534"},
    {"", "r / 10"},
    {"", "1013.25 − ((179.4594595 − (r / 11.1)) / 0.16)"},
    {"", "r / 10"},
    {"", "r / 10"},
    {"", "r / 10"},
    {"", "r / 10"},
    {"", "r / 10"},
    {"", "r (0: off, else on)"},
}};

// "r = 255; x = (r / 255) × 5000 = 5000; ((0.000004 × x²) − (0.0447 × x)) +
// 111.82 = −11.68": channel `channel`'s formula with the raw number `raw`
// put in, and `value` as its result. Numbers have up to 10 significant
// digits and `decimalPoint` as their separator; a channel outside 0..19 gives
// the empty text.
std::string describeConversion(int channel, double raw, double value, char decimalPoint = '.');

} // namespace quendal
