#include "cw/beacon_layout.h"

#include "cw/morse_code.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quendal::cw {
namespace {

int placeAfterText(std::string_view text, int place = kLineStartPlace) {
  for (const char c : text)
    place = placeAfter(place, c);
  return place;
}

struct LineCase {
  const char *name;
  std::string_view text;
  bool onLayout; // every character fits
};

const LineCase kLineCases[] = {
    {"SLine", "S1 80 FF 00 7F", true},
    {"SLineWithoutSpaces", "S26A5C41B2", true},
    {"HLine", "8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0", true},
    {"ALostCharacterKeepsItsPlace", "S2 6A 5* 41 B2", true},
    {"SLineWithALetterInAField", "S1 80 FG 00 7F", false},
    {"SLineTooLong", "S1 80 FF 00 7F 12", false},
    {"HLineWithAShortField", "8F3A:8E21:0312:034:H", false},
    {"PlainMorse", "CQ DE TEST", false},
};

class BeaconLayoutLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(BeaconLayoutLines, FollowsTheLineOrLeavesTheLayout) {
  const LineCase &c = GetParam();
  EXPECT_EQ(placeAfterText(c.text) != kOffLayoutPlace, c.onLayout);
  // A line end starts afresh, whatever came before.
  EXPECT_EQ(placeAfterText("\n", placeAfterText(c.text)), kLineStartPlace);
}

INSTANTIATE_TEST_SUITE_P(CwBeaconLayout, BeaconLayoutLines, ::testing::ValuesIn(kLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CwBeaconLayout, SharesFavourWhatTheLineHolds) {
  constexpr double general = 0.01;
  // A field of an S line holds hexadecimal digits: each fits, a letter
  // beyond F or ':' is a misfit.
  const int field = placeAfterText("S1 8");
  EXPECT_DOUBLE_EQ(layoutShare(field, '0', general).value(), (1 - kMisfitShare) / 16);
  EXPECT_DOUBLE_EQ(layoutShare(field, 'F', general).value(), (1 - kMisfitShare) / 16);
  EXPECT_DOUBLE_EQ(layoutShare(field, 'I', general).value(), kMisfitShare * general);
  EXPECT_DOUBLE_EQ(layoutShare(field, ':', general).value(), kMisfitShare * general);
  // After "S" only "1" or "2"; an H line's decimal fields only digits.
  EXPECT_DOUBLE_EQ(layoutShare(placeAfterText("S"), '2', general).value(), (1 - kMisfitShare) / 2);
  const int decimal = placeAfterText("8F3A:8E21:0312:0344:H:");
  EXPECT_DOUBLE_EQ(layoutShare(decimal, 'A', general).value(), kMisfitShare * general);
  EXPECT_DOUBLE_EQ(layoutShare(decimal, '4', general).value(), (1 - kMisfitShare) / 10);
  // A line starts with "S" (two lines in three) or an H line's digit.
  EXPECT_GT(layoutShare(kLineStartPlace, 'S', general).value(),
            layoutShare(kLineStartPlace, '8', general).value());
  // Off the layout, and for a character nobody could read, the layout does
  // not judge.
  EXPECT_FALSE(layoutShare(kOffLayoutPlace, '0', general));
  EXPECT_FALSE(layoutShare(field, kUnknownCharacter, general));
}

TEST(CwBeaconLayout, WordGapsWhereTheLineHasSpaces) {
  // An S line has spaces after "S1" and between its fields, nowhere else;
  // an H line none; plain Morse anywhere.
  const struct {
    std::string_view before;
    bool misfits;
  } cases[] = {
      {"S1", false},          {"S1 80", false},
      {"S1 80 FF 00", false}, {"S", true},
      {"S1 8", true},         {"S1 80 FF 00 7F", true},
      {"8F3A", true},         {"8F3A:8E21:0312:0344:H", true},
      {"CQ", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(wordGapMisfits(placeAfterText(c.before)), c.misfits) << c.before;
}

TEST(CwBeaconLayout, SentPerRoundCountsTheRoundOfThreeLines) {
  // Counted by hand from S1, S2 and H as sent: 8 + 8 + 16 hexadecimal digit
  // positions, 23 decimal ones, 10 ':', "S1", "S2", H, P and T.
  const struct {
    char c;
    double perRound;
  } cases[] = {
      {'0', 32.0 / 16 + 23.0 / 10},
      {'1', 32.0 / 16 + 23.0 / 10 + 1},
      {'2', 32.0 / 16 + 23.0 / 10 + 1},
      {'9', 32.0 / 16 + 23.0 / 10},
      {'A', 32.0 / 16},
      {'F', 32.0 / 16},
      {':', 10},
      {'S', 2},
      {'H', 1},
      {'T', 1},
      {'G', 0},
      {'*', 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sentPerRound(c.c), c.perRound) << c.c;
  double total = 0;
  for (int c = 0; c < 128; ++c)
    total += sentPerRound(static_cast<char>(c));
  EXPECT_DOUBLE_EQ(total, 72);
  EXPECT_EQ(kCharactersPerRound, 72);
}

} // namespace
} // namespace quendal::cw
