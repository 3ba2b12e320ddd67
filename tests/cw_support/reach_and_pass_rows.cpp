/*
 * Builds the rows of the quality table and, for any row, a generator for its signal. Each row
 * keeps either CW settings or a PassRowSignal in a variant. RowSignal chooses the generator type
 * from that variant when it is built, inserts the seed, and forwards totalSamples and generate to
 * the generator through std::visit. For pass rows the text is cut down to the whole lines whose
 * keying ends within the pass.
 */
#include "tests/cw_support/reach_and_pass_rows.h"

#include "tests/cw_support/beacon_text.h"

#include <utility>

namespace quendal::testing {
namespace {

// Fields not set here keep their CwSignalSettings defaults.
CwSignalSettings plusTenDb(double wordsPerMinute, double toneHz) {
  CwSignalSettings settings;
  settings.wordsPerMinute = wordsPerMinute;
  settings.toneHz = toneHz;
  settings.snrDb = 10;
  return settings;
}

// The beacon at 20 WPM on a six-minute pass of a 500 km orbit, +6 dB at
// closest approach, the operator keeping it between 500 and 1000 Hz.
PassRowSignal pass(double carrierHz, double maxElevationDegrees, double spinPeriodSeconds) {
  // Fields not set here keep their defaults, such as amplitude 0.25 at closest approach.
  PassRowSignal row;
  row.keying.speed.wordsPerMinute = 20;
  row.signal.altitudeKm = 500;
  row.signal.carrierHz = carrierHz;
  row.signal.maxElevationDegrees = maxElevationDegrees;
  row.signal.snrDb = 6;
  row.signal.spin.periodSeconds = spinPeriodSeconds;
  row.passSeconds = 360;
  return row;
}

// The first lines of `text` (whole lines) whose keying ends within
// `seconds`; at least one line.
std::string linesFittingIn(const std::string &text, const KeyingSettings &keying, double seconds) {
  // The first line is always kept, and a text without '\n' comes back whole. Each later line is
  // added while its end fits. Example: lines that end at 200, 330 and 390 s with 360 s allowed
  // keep two lines. Text after the last '\n' is never kept.
  std::size_t end = text.find('\n');
  if (end == std::string::npos)
    return text;
  for (std::size_t next; (next = text.find('\n', end + 1)) != std::string::npos; end = next) {
    // Keying the prefix with the same settings draws the same jitter in the same order, so its end
    // time matches that point in the keying actually sent.
    if (keyText(std::string_view(text).substr(0, next + 1), keying).endSeconds > seconds)
      break;
  }
  return text.substr(0, end + 1);
}

std::variant<CwSignalGenerator, PassSignalGenerator> makeGenerator(const QualityRow &row, int lines,
                                                                   std::uint64_t seed,
                                                                   std::string &sent,
                                                                   int &sampleRate) {
  // The same seed always gives the same beacon text.
  const std::string text = makeBeaconLines(lines, seed);
  if (const auto *keyed = std::get_if<CwSignalSettings>(&row.signal)) {
    // The row is copied so that its stored settings keep their own seed.
    CwSignalSettings settings = *keyed;
    settings.seed = seed;
    sent = text;
    sampleRate = settings.sampleRate;
    return std::variant<CwSignalGenerator, PassSignalGenerator>(
        std::in_place_type<CwSignalGenerator>, sent, settings);
  }
  PassRowSignal passRow = std::get<PassRowSignal>(row.signal);
  // The keying and the signal get different seeds, so the jitter and the noise do not share one
  // random stream.
  passRow.keying.seed = seed * 2;
  passRow.signal.seed = seed;
  sent = linesFittingIn(text, passRow.keying, passRow.passSeconds);
  if (sent.size() < text.size())
    passRow.signal.durationSeconds = passRow.passSeconds;
  sampleRate = passRow.signal.sampleRate;
  return std::variant<CwSignalGenerator, PassSignalGenerator>(
      std::in_place_type<PassSignalGenerator>, keyText(sent, passRow.keying), passRow.signal);
}

} // namespace

QualityRow rowOf(const QualityCondition &condition) {
  // The seed given here is replaced by makeGenerator.
  CwSignalSettings settings = settingsFor(condition, 0);
  return {std::string(condition.name), condition.largestErrorRate, false, settings};
}

std::vector<QualityRow> reachRows() {
  std::vector<QualityRow> rows;
  // Reach rows set linesWhole, so every line must also come out as one line.
  rows.push_back({"Wpm8Tone700Plus10dB", 0.01, true, plusTenDb(8, 700)});
  rows.push_back({"Wpm50Tone700Plus10dB", 0.01, true, plusTenDb(50, 700)});
  rows.push_back({"Wpm20Tone250Plus10dB", 0.01, true, plusTenDb(20, 250)});
  rows.push_back({"Wpm20Tone2500Plus10dB", 0.01, true, plusTenDb(20, 2500)});
  CwSignalSettings slower = plusTenDb(35, 700);
  slower.speedChanges.push_back({3, 0, {15, 0}});
  rows.push_back({"Wpm35Then15Tone700Plus10dB", 0.01, true, slower});
  CwSignalSettings farnsworth = plusTenDb(25, 700);
  // This gives a spacing unit of about 0.185 s against a 0.048 s dit.
  farnsworth.spacingWordsPerMinute = 12;
  rows.push_back({"Farnsworth25Over12Tone700Plus10dB", 0.01, true, farnsworth});
  return rows;
}

std::vector<QualityRow> passRows() {
  std::vector<QualityRow> rows;
  PassRowSignal vhf = pass(145.9e6, 60, 7);
  vhf.signal.clicksPerSecond = 0.5;
  vhf.signal.birdieHz = 850;
  // 0 dB means the birdie has the amplitude of the key-down tone at closest approach.
  vhf.signal.birdieLevelDb = 0;
  rows.push_back({"Pass145900kHzElevation60Plus6dBSpin7sClicksBirdie", 0.02, false, vhf});
  rows.push_back({"Pass435MHzElevation45Plus6dBSpin5s", 0.02, false, pass(435e6, 45, 5)});
  return rows;
}

std::vector<QualityRow> belowNoiseRows() {
  std::vector<QualityRow> rows;
  const auto at = [](double snrDb) {
    CwSignalSettings settings = plusTenDb(20, 700);
    settings.snrDb = snrDb;
    return settings;
  };
  // 30 lines: 750 characters, where 5 % are 37 errors.
  constexpr int kTestLines = 30;
  // With 30 lines each error counts for 1 / 750 of the rate, so small limits such as 1 % can be
  // checked.
  rows.push_back({"Wpm20Tone700Minus10dBWithin1Percent", 0.01, false, at(-10), kTestLines});
  rows.push_back({"Wpm20Tone700Minus13dB", 0.05, false, at(-13), kTestLines});
  rows.push_back({"Wpm20Tone700Minus14dB", 0.10, false, at(-14), kTestLines});
  return rows;
}

std::vector<QualityRow> allQualityRows() {
  std::vector<QualityRow> rows;
  // The row order is fixed: today's rows first, then reach, pass and below-noise rows.
  for (const QualityCondition &condition : kQualityConditions)
    rows.push_back(rowOf(condition));
  for (QualityRow &row : reachRows())
    rows.push_back(std::move(row));
  for (QualityRow &row : passRows())
    rows.push_back(std::move(row));
  for (QualityRow &row : belowNoiseRows())
    rows.push_back(std::move(row));
  return rows;
}

// sent_ and sampleRate_ are declared before generator_, so they already exist when makeGenerator
// fills them in from this initialiser; reordering the members would break this.
RowSignal::RowSignal(const QualityRow &row, int lines, std::uint64_t seed)
    : generator_(makeGenerator(row, lines, seed, sent_, sampleRate_)) {}

std::int64_t RowSignal::totalSamples() const {
  // Whichever generator the variant holds answers the call.
  return std::visit([](const auto &generator) { return generator.totalSamples(); }, generator_);
}

std::size_t RowSignal::generate(std::span<float> out) {
  return std::visit([&](auto &generator) { return generator.generate(out); }, generator_);
}

} // namespace quendal::testing
