// A guard on the decoder's copy of receiver audio (tests/cw_support/
// receiver_cases.h): the short version of each row of
// bench/cw_receiver_quality, two held-out cases of three lines each, must not
// get worse than the figure the build of this test measured, with a margin.
// The targets are not met yet and are not asserted here; the benchmark
// prints them beside its figures. When a change to the decoder improves a
// row, lower its figure here.

#include "tests/cw_support/beacon_text.h"
#include "tests/cw_support/receiver_cases.h"
#include "tests/cw_support/receiver_conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

namespace quendal::testing::receiver {

void PrintTo(const FamilyInfo &family, std::ostream *out) { *out << family.name; }

namespace {

constexpr int kCases = 2;
constexpr int kLines = 3;

// The figures measured on these cases (held-out seeds kHeldOutSeed and
// kHeldOutSeed + 1): the best-guess character error rate in percent. For a
// family without Morse, junk lines are rare events that a compiler's
// rounding moves from one place to another (the two band-noise cases hold
// none built with gcc -O2 and ten with clang -O0), so the figure is the
// benchmark's rate over its 16 cases, in junk lines an hour, and only a
// blow-up is caught here.
struct Today {
  std::string_view family;
  double figure;
};
constexpr Today kToday[] = {
    {"ssb", 0},     {"cw500", 2.67},    {"cwnarrow", 3.33}, {"agc", 0},        {"clicks", 16.67},
    {"qrm", 77.33}, {"rayleigh", 2},    {"spin", 2},        {"doppler", 1.33}, {"knob", 16},
    {"hand", 0},    {"bug", 0},         {"soft", 0},        {"weight", 0},     {"edge", 2},
    {"leadin", 0},  {"bandnoise", 2.5}, {"speech", 8.7},
};

double todayOf(std::string_view family) {
  for (const Today &today : kToday) {
    if (today.family == family)
      return today.figure;
  }
  ADD_FAILURE() << "no figure for " << family;
  return 0;
}

class ReceiverQuality : public ::testing::TestWithParam<FamilyInfo> {};

TEST_P(ReceiverQuality, NoWorseThanToday) {
  const FamilyInfo &family = GetParam();
  const double today = todayOf(family.name);
  if (!hasMorse(family.family)) {
    int junk = 0;
    double hours = 0;
    for (int i = 0; i < kCases; ++i) {
      const ReceiverCase c =
          makeCase(family.family, kHeldOutSeed + static_cast<std::uint64_t>(i), kLines);
      junk += nonEmptyLines(decodeWithQuendal(c.audio).text);
      hours += static_cast<double>(c.audio.size()) / kSampleRate / 3600;
    }
    // Four times today's rate, and five lines more, is a change, not chance.
    EXPECT_LE(junk, 4 * today * hours + 5) << "target: " << family.target;
    std::cout << family.name << ": " << junk << " junk lines in " << hours * 60 << " min (today "
              << today << " an hour)\n";
    return;
  }
  std::int64_t errors = 0, characters = 0;
  for (int i = 0; i < kCases; ++i) {
    const ReceiverCase c =
        makeCase(family.family, kHeldOutSeed + static_cast<std::uint64_t>(i), kLines);
    errors += characterErrors(c.sent, decodeWithQuendal(c.audio).text);
    characters += static_cast<std::int64_t>(
        c.sent.size() - static_cast<std::size_t>(std::count(c.sent.begin(), c.sent.end(), ' ')));
  }
  const double percent = 100.0 * static_cast<double>(errors) / static_cast<double>(characters);
  // Some 150 characters: one is 0.67 %. A margin of 3 points (four or five
  // characters), or a quarter of today's figure where that is more, lets
  // another compiler's rounding through and stops a real loss.
  EXPECT_LE(percent, today + std::max(3.0, 0.25 * today)) << "target: " << family.target;
  std::cout << family.name << ": " << percent << " % (today " << today << " %)\n";
}

INSTANTIATE_TEST_SUITE_P(Rows, ReceiverQuality,
                         ::testing::ValuesIn(families().begin(), families().end()),
                         [](const ::testing::TestParamInfo<FamilyInfo> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace quendal::testing::receiver
