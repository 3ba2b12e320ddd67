/*
 * Checks the small converters the decoder uses for text, times and bytes. letterIndex takes the
 * first character of UTF-8 text, maps it to its Windows-1252 code, with '?' for characters that
 * have none, and subtracts 65; padRight pads with blanks by character count; unixTimeToDate turns
 * a double count of seconds into an optional time point; byteToBinary, byteToHex and
 * formatDuration give fixed-shape text.
 */
#include "decoder/conversion_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quendal {
namespace {

using namespace std::chrono;

TEST(LetterIndex, IsTheWindows1252CodeMinus65) {
  EXPECT_EQ(letterIndex("A"), 0);
  // Only the first character counts: "AB" gives the same as "A".
  EXPECT_EQ(letterIndex("AB"), 0);
  EXPECT_EQ(letterIndex("Z"), 25);
  EXPECT_EQ(letterIndex("a"), 32);
  // Characters below 'A' give negative indices: '0' is 48, and 48 - 65 = -17.
  EXPECT_EQ(letterIndex("0"), -17);
  EXPECT_EQ(letterIndex("9"), -8);
  EXPECT_EQ(letterIndex("\xC3\xA9"), 0xE9 - 65);     // é
  EXPECT_EQ(letterIndex("\xE2\x82\xAC"), 0x80 - 65); // € is 0x80 in Windows-1252
  EXPECT_EQ(letterIndex("\xE2\x98\x83"), '?' - 65);  // ☃ has no Windows-1252 code
  // U+0081 and U+009D: 0x81 and 0x9D are two of the five bytes that
  // Windows-1252 leaves unassigned, so neither has a byte there.
  EXPECT_EQ(letterIndex("\xC2\x81"), '?' - 65);
  EXPECT_EQ(letterIndex("\xC2\x9D"), '?' - 65);
  EXPECT_EQ(letterIndex("\xC5\xB8"), 0x9F - 65); // Ÿ, the last of the table
  // Empty text has no first character, so it throws instead of giving an index.
  EXPECT_THROW(letterIndex(""), std::invalid_argument);
}

TEST(PadRight, FillsWithBlanksAndNeverShortens) {
  EXPECT_EQ(padRight("AB", 5), "AB   ");
  EXPECT_EQ(padRight("ABCDEF", 3), "ABCDEF");
  EXPECT_EQ(padRight("", 2), "  ");
  EXPECT_EQ(padRight("AB", 0), "AB");
  // A zero or negative width never shortens the text and never throws for short text.
  EXPECT_EQ(padRight("AB", -4), "AB");
  // The two-byte UTF-8 sequence is one character, so a width of 3 adds two blanks, not one.
  EXPECT_EQ(padRight("\xC3\xA9", 3), "\xC3\xA9  ") << "a length counts characters";
}

TEST(PadRight, OverflowsWhenTheTextIsFarLongerThanTheWidth) {
  // With width 0, 32768 characters still pass but 32769 throw, so the text may be at most 32768
  // characters longer than the width.
  EXPECT_EQ(padRight(std::string(32768, 'x'), 0).size(), 32768u);
  EXPECT_THROW(padRight(std::string(32769, 'x'), 0), std::overflow_error);
}

TEST(UnixTimeToDate, AddsSecondsToTheEpoch) {
  const auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
  };
  EXPECT_EQ(unixTimeToDate(0), at(1970, 1, 1, 0, 0, 0));
  EXPECT_EQ(unixTimeToDate(-1), at(1969, 12, 31, 23, 59, 59));
  EXPECT_EQ(unixTimeToDate(1000000000), at(2001, 9, 9, 1, 46, 40));
  EXPECT_EQ(unixTimeToDate(2147483647), at(2038, 1, 19, 3, 14, 7));
  // Fractions round half to even: 0.5 goes to 0 and 1.5 to 2.
  EXPECT_EQ(unixTimeToDate(0.5), at(1970, 1, 1, 0, 0, 0)) << "halves round to even";
  EXPECT_EQ(unixTimeToDate(1.5), at(1970, 1, 1, 0, 0, 2));
}

TEST(UnixTimeToDate, IsEmptyOutsideTheYears1To9999) {
  // 253402300799 seconds is 9999-12-31 23:59:59, the last second accepted; the next second, huge
  // values, NaN and infinities all give an empty result.
  EXPECT_EQ(unixTimeToDate(253402300799.0), sys_days{year{9999} / 12 / 31} + seconds{86399});
  EXPECT_FALSE(unixTimeToDate(253402300800.0).has_value());
  // -62135596800 seconds is 0001-01-01 00:00:00, the first second accepted.
  EXPECT_TRUE(unixTimeToDate(-62135596800.0).has_value());
  EXPECT_FALSE(unixTimeToDate(-62135596801.0).has_value());
  EXPECT_FALSE(unixTimeToDate(1e300).has_value());
  EXPECT_FALSE(unixTimeToDate(std::numeric_limits<double>::quiet_NaN()).has_value());
  EXPECT_FALSE(unixTimeToDate(-std::numeric_limits<double>::infinity()).has_value());
}

TEST(ByteTexts, BinaryAndHexHaveFixedWidth) {
  const std::pair<int, const char *> binary[] = {
      {0, "00000000"}, {5, "00000101"}, {128, "10000000"}, {255, "11111111"}};
  for (auto [value, text] : binary)
    EXPECT_EQ(byteToBinary(static_cast<std::uint8_t>(value)), text);
  const std::pair<int, const char *> hex[] = {
      {0, "00"}, {10, "0A"}, {15, "0F"}, {16, "10"}, {255, "FF"}};
  for (auto [value, text] : hex)
    EXPECT_EQ(byteToHex(static_cast<std::uint8_t>(value)), text);
}

// Days are floored so the clock part is never negative.
TEST(FormatDuration, WritesDaysAndClockTime) {
  const std::pair<std::int32_t, const char *> cases[] = {
      {0, "0d 00:00:00"},
      {59, "0d 00:00:59"},
      {90061, "1d 01:01:01"},
      {86400, "1d 00:00:00"},
      {-1, "-1d 23:59:59"},
      {2147483647, "24855d 03:14:07"},
      {-2147483647 - 1, "-24856d 20:45:52"},
  };
  for (auto [seconds, text] : cases)
    EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

} // namespace
} // namespace quendal
