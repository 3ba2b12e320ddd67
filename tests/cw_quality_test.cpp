// The Morse decoder against the quality table: character error rates on
// synthetic beacon recordings (tests/cw_support/quality_conditions.h).
//
// Each condition sends QUENDAL_CW_QUALITY_LINES beacon lines (default 45:
// 1125 characters, spaces aside, and 20 minutes at 20 WPM, so that a 0.5 %
// limit allows 5 errors). The sanitizer build sets fewer, as its code runs some
// ten times slower; bench/cw_quality measures an hour per condition.

#include "cw/cw_decoder.h"
#include "tests/cw_support/beacon_text.h"
#include "tests/cw_support/cw_signal.h"
#include "tests/cw_support/quality_conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quendal::testing {
namespace {

int linesPerCondition() {
  const char *text = std::getenv("QUENDAL_CW_QUALITY_LINES");
  const int lines = text != nullptr ? std::atoi(text) : 0;
  return lines > 0 ? lines : 45;
}

// Generates and decodes the signal block by block, as a recording is read.
std::string decodeSent(const std::string &sent, const CwSignalSettings &settings) {
  CwSignalGenerator generator(sent, settings);
  cw::CwDecoder decoder(settings.sampleRate);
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

} // namespace
} // namespace quendal::testing
