#pragma once

// The rows of the quality table beyond today's conditions
// (tests/cw_support/quality_conditions.h): the edges of the speed and pitch
// ranges, speed changes and Farnsworth timing at +10 dB, and simulated
// satellite passes; and the signal of any row, made from beacon lines, for the
// quality test and the long measurement.

#include "tests/cw_support/cw_signal.h"
#include "tests/cw_support/morse_keying.h"
#include "tests/cw_support/pass_signal.h"
#include "tests/cw_support/quality_conditions.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quendal::testing {

// A pass of passSeconds centred on closest approach, sending as many whole
// beacon lines as fit.
struct PassRowSignal {
  KeyingSettings keying;
  PassSignalSettings signal;
  double passSeconds = 360;
};

struct QualityRow {
  std::string name;
  double largestErrorRate; // 0: every line right
  bool linesWhole;         // every line must also come out as one line
  std::variant<CwSignalSettings, PassRowSignal> signal;
  // Beacon lines the quality test sends (0: its usual few): rows far below
  // the noise need more for their error rate to mean something.
  int testLines = 0;
};

// Today's rows, as QualityRow.
QualityRow rowOf(const QualityCondition &condition);

// +10 dB at 8 and 50 WPM, at 250 and 2500 Hz, three lines at 35 WPM then
// 15 WPM, and Farnsworth timing (characters at 25 WPM, spacing at 12 WPM):
// at most 1 % character errors, lines whole.
std::vector<QualityRow> reachRows();

// Six-minute passes of a 500 km orbit at 20 WPM, +6 dB at closest approach:
// 145.9 MHz peaking at 60 degrees with spin nulls every 7 s, clicks (0.5 a
// second) and a birdie at 850 Hz at the beacon's power; 435 MHz peaking at 45
// degrees with spin nulls every 5 s. At most 2 % character errors.
std::vector<QualityRow> passRows();

// Copy below the noise at 20 WPM, 700 Hz: at most 1 % character errors at
// -10 dB, 5 % at -13 dB, 10 % at -14 dB (a skilled operator's ear).
std::vector<QualityRow> belowNoiseRows();

// Today's rows, then the reach rows, the pass rows and the rows below the
// noise.
std::vector<QualityRow> allQualityRows();

// The signal of `row` for `lines` beacon lines drawn from `seed` (a pass row
// sends only the lines that fit in its pass, and is shorter than the pass when
// they all fit).
class RowSignal {
public:
  RowSignal(const QualityRow &row, int lines, std::uint64_t seed);

  // The text sent, in whole lines.
  const std::string &sent() const { return sent_; }
  int sampleRate() const { return sampleRate_; }
  std::int64_t totalSamples() const;
  double durationSeconds() const { return static_cast<double>(totalSamples()) / sampleRate_; }

  // Writes the next samples to `out`; returns how many were written, fewer
  // than out.size() only at the end.
  std::size_t generate(std::span<float> out);

private:
  std::string sent_;
  int sampleRate_ = 8000;
  std::variant<CwSignalGenerator, PassSignalGenerator> generator_;
};

} // namespace quendal::testing
