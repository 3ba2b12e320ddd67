/*
 * Checks that describeConversion writes out a channel's formula with the raw reading put in, using
 * the decimal point asked for, and ends with the value the channel's own convert gives. A channel
 * past the table gives empty text.
 */
#include "decoder/channel_formulas.h"

#include <gtest/gtest.h>

#include <string>

namespace quendal {
namespace {

TEST(ChannelFormulas, ShowTheFormulaWithTheNumbersPutIn) {
  struct Case {
    int channel;
    double raw;
    // The decimal separator used in every number of the text, as the channel 10 case shows with
    // commas.
    char point;
    std::string text;
  };
  const Case cases[] = {
      {1, 255, '.',
       "r = 255; x = (r / 255) × 5000 = 5000; ((0.000004 × x²) − (0.0447 × x)) + 111.82 = "
       "−11.68"},
      {10, 32767, ',', "r = 32767; (−0,5259 × r) + 529,62 = −16702,5453"},
      {8, -1, '.', "r = −1; (−0.015081062 × r) + 11.03494835 = 11.05002941"},
      {12, 453, '.', "r = 453; r / 10 = 45.3"},
      {19, 0, '.', "r = 0; r (0: off, else on) = 0"},
  };
  for (const Case &c : cases) {
    // The value comes from the table's own convert, so the text's last number is the decoder's
    // result.
    const double value = ChannelTable[static_cast<std::size_t>(c.channel)].convert(c.raw);
    EXPECT_EQ(describeConversion(c.channel, c.raw, value, c.point), c.text) << c.channel;
  }
  // Channel 20 has no formula, so there is nothing to describe.
  EXPECT_EQ(describeConversion(20, 0, 0), "");
}

} // namespace
} // namespace quendal
