// The Morse decoder against the quality table: character error rates on
// synthetic beacon recordings (tests/cw_support/quality_conditions.h).
//
// Each condition sends QUENDAL_CW_QUALITY_LINES beacon lines (default 45:
// 1125 characters, spaces aside, and 20 minutes at 20 WPM, so that a 0.5 %
// limit allows 5 errors). The sanitizer build sets fewer, as its code runs some
// ten times slower; bench/cw_quality measures an hour per condition.
//
// The rows beyond today's table (tests/cw_support/reach_and_pass_rows.h: the
// edges of the speed and pitch ranges, speed changes, Farnsworth timing,
// simulated passes and copy below the noise) run here on a few lines each; bench/cw_quality
// measures them on 90 lines, the passes over six minutes.

#include "cw/cw_decoder.h"
#include "tests/cw_support/beacon_text.h"
#include "tests/cw_support/cw_signal.h"
#include "tests/cw_support/quality_conditions.h"
#include "tests/cw_support/reach_and_pass_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendal::testing {

void PrintTo(const QualityRow &row, std::ostream *out) { *out << row.name; }

namespace {

int linesPerCondition() {
  const char *text = std::getenv("QUENDAL_CW_QUALITY_LINES");
  const int lines = text != nullptr ? std::atoi(text) : 0;
  return lines > 0 ? lines : 45;
}

// Generates and decodes the signal block by block, as a recording is read.
template <typename Generator> std::string decodeAll(Generator &generator, int sampleRate) {
  cw::CwDecoder decoder(sampleRate);
  std::vector<float> block(8192);
  std::string received;
  for (;;) {
    const std::size_t got = generator.generate(block);
    decoder.feed(std::span<const float>(block.data(), got));
    received += decoder.take().text;
    if (got < block.size())
      break;
  }
  decoder.finish();
  return received + decoder.take().text;
}

std::string decodeSent(const std::string &sent, const CwSignalSettings &settings) {
  CwSignalGenerator generator(sent, settings);
  return decodeAll(generator, settings.sampleRate);
}

class QualityTable : public ::testing::TestWithParam<QualityCondition> {};

TEST_P(QualityTable, ErrorRateWithinTheLimit) {
  const QualityCondition &condition = GetParam();
  const std::string sent = makeBeaconLines(linesPerCondition(), 20140305);
  const std::string received = decodeSent(sent, settingsFor(condition, 20140305));
  const double rate = characterErrorRate(sent, received);
  RecordProperty("CharacterErrorRatePercent", std::to_string(100 * rate));
  std::cout << condition.name << ": character error rate " << 100 * rate << " % over "
            << sent.size() - static_cast<std::size_t>(std::count(sent.begin(), sent.end(), ' '))
            << " characters\n";
  if (condition.largestErrorRate == 0) {
    // Every line right, spaces and all.
    EXPECT_EQ(splitLines(received), splitLines(sent));
  }
  EXPECT_LE(rate, condition.largestErrorRate) << "received:\n" << received;
}

INSTANTIATE_TEST_SUITE_P(CwDecoder, QualityTable, ::testing::ValuesIn(kQualityConditions),
                         [](const auto &info) { return std::string(info.param.name); });

// Beacon lines per row beyond today's table: a pass row of six lines is a
// pass of about two and a half minutes around closest approach.
constexpr int kReachAndPassLines = 6;

// The reach, pass and below-the-noise rows.
std::vector<QualityRow> reachAndPassRows() {
  std::vector<QualityRow> rows = reachRows();
  for (QualityRow &row : passRows())
    rows.push_back(std::move(row));
  for (QualityRow &row : belowNoiseRows())
    rows.push_back(std::move(row));
  return rows;
}

class ReachAndPassTable : public ::testing::TestWithParam<QualityRow> {};

TEST_P(ReachAndPassTable, ErrorRateWithinTheLimit) {
  const QualityRow &row = GetParam();
  RowSignal signal(row, row.testLines > 0 ? row.testLines : kReachAndPassLines, 20140305);
  const std::string &sent = signal.sent();
  const std::string received = decodeAll(signal, signal.sampleRate());
  const double rate = characterErrorRate(sent, received);
  RecordProperty("CharacterErrorRatePercent", std::to_string(100 * rate));
  std::cout << row.name << ": character error rate " << 100 * rate << " % over "
            << sent.size() - static_cast<std::size_t>(std::count(sent.begin(), sent.end(), ' '))
            << " characters\n";
  if (row.linesWhole) {
    const auto lines = static_cast<int>(splitLines(sent).size());
    EXPECT_EQ(wholeLines(sent, received), lines) << "received:\n" << received;
  }
  EXPECT_LE(rate, row.largestErrorRate) << "received:\n" << received;
}

INSTANTIATE_TEST_SUITE_P(CwDecoder, ReachAndPassTable, ::testing::ValuesIn(reachAndPassRows()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace quendal::testing
