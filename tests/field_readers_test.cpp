/*
 * Checks that readNumber reads the longest readable beginning of a text as a double, and that
 * parseHexField reads hexadecimal into a 32-bit signed value. Each table row becomes its own test,
 * named after the row's name. A final test swaps both the C++ global locale and the C locale to a
 * comma decimal separator, then restores them. It checks that neither reader follows the locale.
 */
#include "decoder/field_readers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>

namespace quendal {
namespace {

// One row of the readNumber table: name becomes the test's name, text is read, and expected is
// compared with exact double equality.
struct NumberCase {
  const char *name;
  std::string_view text;
  double expected;
};

// Blanks, tabs and line feeds between characters are skipped. Reading stops at the first character
// that cannot continue the number and keeps what was read, or 0 if nothing was. "&H" with up to
// four digits wraps as 16-bit, so &H8000 gives -32768. Five to eight digits are 32-bit, so &H10000
// gives 65536 and &HFFFFFFFF gives -1. Beyond 32 bits it reads 0.
const NumberCase kReadNumberCases[] = {
    {"PlainInteger", "235", 235},
    {"StopsAtColon", "23:", 23},
    {"StopsAtColonInside", "12:5", 12},
    {"LeadingColonReadsNothing", ":23", 0},
    {"EmptyText", "", 0},
    {"DecimalFraction", "1.5", 1.5},
    {"CommaEndsTheNumber", "1,5", 1},
    {"NegativeSign", "-7", -7},
    {"PlusSign", "+7", 7},
    {"TabInsideDigitsIsIgnored", "2\t3", 23},
    {"BlanksAndLineFeedsAreIgnored", " 1 2\n3 ", 123},
    {"BlankInsideFraction", "1 . 2 5", 1.25},
    {"NoDigitBeforePoint", ".5", 0.5},
    {"NegativeNoDigitBeforePoint", "-.5", -0.5},
    {"PointEndsDigits", "1.", 1},
    {"PointThenExponent", "1.E2", 100},
    {"Exponent", "25E-1", 2.5},
    {"LowerCaseExponent", "2e3", 2000},
    {"ExponentWithoutDigitsEndsNumber", "1E", 1},
    {"ExponentSignWithoutDigitsEndsNumber", "1E+", 1},
    {"LoneSign", "-", 0},
    {"LonePoint", ".", 0},
    {"DoubleSign", "+-5", 0},
    {"NearestDouble", "0.1", 0.1},
    {"LongMantissaRoundsToNearest", "3.14159265358979323846264338327950288", 3.141592653589793},
    {"SixteenDigitIntegerRoundsToNearest", "9007199254740993", 9007199254740992.0},
    {"HexPrefix", "&H1F", 31},
    {"HexPrefixLowerCase", "&hff", 255},
    {"Hex16BitMax", "&H7FFF", 32767},
    {"Hex16BitWrapsNegative", "&H8000", -32768},
    {"Hex16BitMinusOne", "&HFFFF", -1},
    {"Hex32BitPositive", "&H10000", 65536},
    {"Hex32BitMinusOne", "&HFFFFFFFF", -1},
    {"HexBeyond32BitReadsZero", "&H100000000", 0},
    {"HexWithoutDigits", "&H", 0},
    {"HexStopsAtNonDigit", "&H1G", 1},
    {"HexWithBlanks", "& H F F", 255},
    {"OtherAmpersandPrefix", "&Q12", 0},
    {"WordsAreNotNumbers", "inf", 0},
    {"NanIsNotANumber", "nan", 0},
};

class ReadNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumber, ReadsTheReadableBeginning) {
  // Exact equality holds because each expectation is the nearest double. "9007199254740993" is
  // 2^53+1, which no double holds, so it must round to 2^53.
  EXPECT_EQ(readNumber(GetParam().text), GetParam().expected) << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(FieldReaders, ReadNumber, ::testing::ValuesIn(kReadNumberCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Values past the double range become signed infinity and values below it become zero, even with a
// twenty-digit mantissa or blanks inside the exponent.
TEST(ReadNumberRange, OverflowIsInfiniteAndUnderflowIsZero) {
  EXPECT_EQ(readNumber("1E999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(readNumber("-1 E 999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(readNumber("1E-999"), 0.0);
  // 0.0001E-400 is 1E-404, below the smallest subnormal double, so it reads as exactly zero.
  EXPECT_EQ(readNumber("0.0001E-400"), 0.0);
  EXPECT_EQ(readNumber("12345678901234567890E300"), std::numeric_limits<double>::infinity());
}

TEST(ReadNumberRange, LongNumberWithBlanksIsReadWhole) {
  // Builds "1" followed by 200 blank-separated zeros, 401 characters whose value is 1e200. Neither
  // the blanks nor the length may cut the reading short.
  std::string text = "1";
  for (int i = 0; i < 200; ++i)
    text += " 0";
  EXPECT_EQ(readNumber(text), 1e200);
}

struct HexCase {
  const char *name;
  std::string_view text;
  std::int32_t expected;
};

// Bare digits, "0x" and "&H" prefixes are accepted. Up to four digits wrap as 16-bit ("8000" gives
// -32768), five to eight are 32-bit, and nine digits read 0. A non-hex character ends the field,
// so "1.8" gives 1.
const HexCase kParseHexCases[] = {
    {"BareDigits", "1F", 31},
    {"TwoDigitMax", "FF", 255},
    {"LeadingZeros", "00A5", 165},
    {"FourDigitMinusOne", "FFFF", -1},
    {"FourDigitMostNegative", "8000", -32768},
    {"EightDigitMinusOne", "FFFFFFFF", -1},
    {"FiveDigitsAre32Bit", "10000", 65536},
    {"NoHexDigits", "ZZ", 0},
    {"HexBeginning", "1Z", 1},
    {"EmptyText", "", 0},
    {"ZeroXPrefix", "0x1F", 31},
    {"ZeroXLowerDigits", "0xff", 255},
    {"ZeroXUpperPrefix", "0XFF", 255},
    {"ZeroXAlone", "0X", 0},
    {"AmpersandHPrefix", "&H1F", 31},
    {"AmpersandLowerH", "&hFF", 255},
    {"AmpersandHAlone", "&H", 0},
    {"LowerCaseDigits", "ff", 255},
    {"BlankInsideDigits", "F F", 255},
    {"TooLargeIsZero", "123456789", 0},
    {"DecimalPointStops", "1.8", 1},
};

class ParseHexField : public ::testing::TestWithParam<HexCase> {};

TEST_P(ParseHexField, ReadsHexadecimal) {
  EXPECT_EQ(parseHexField(GetParam().text), GetParam().expected) << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(FieldReaders, ParseHexField, ::testing::ValuesIn(kParseHexCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A locale with a comma as decimal separator must not change what is read.
struct CommaDecimal : std::numpunct<char> {
  // Only the decimal point is overridden; built on the classic locale, every other facet stays
  // classic.
  char do_decimal_point() const override { return ','; }
};

TEST(FieldReadersLocale, ResultsDoNotDependOnTheLocale) {
  // locale::global returns the locale it replaces, which is kept so it can be put back at the end.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // Copied into a std::string because the pointer setlocale returns may be overwritten by the next
  // setlocale call.
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  // Tries a few comma-decimal locale names in turn. If none is installed the C locale stays as it
  // was, and only the C++ global locale is changed.
  for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr)
      break;
  }
  EXPECT_EQ(readNumber("1.5"), 1.5);
  EXPECT_EQ(readNumber("1,5"), 1);
  EXPECT_EQ(readNumber("2.5E1"), 25);
  EXPECT_EQ(parseHexField("FFFF"), -1);
  // The checks above use EXPECT rather than ASSERT, so this restore always runs and later tests
  // start from the locale they had.
  std::setlocale(LC_ALL, previousC.c_str());
  std::locale::global(previous);
}

} // namespace
} // namespace quendal
