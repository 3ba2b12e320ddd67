#pragma once

// What samples/quendal-beacon-synthetic.wav holds and how it was made, for
// make_cw_sample and the tests that decode it.

#include "tests/cw_support/cw_signal.h"

#include <string_view>

namespace quendal::testing {

// The first three lines of samples/beacon-2014-03-05.log as the beacon sends
// them.
inline constexpr std::string_view kSampleRecordingText =
    "S1 80 FF 00 7F\n"
    "S2 6A 5C 41 B2\n"
    "8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0\n";

inline CwSignalSettings sampleRecordingSettings() {
  CwSignalSettings settings;
  settings.sampleRate = 8000;
  settings.wordsPerMinute = 25;
  settings.toneHz = 700;
  settings.snrDb = 10;
  settings.lineGapDits = 30;
  settings.leadSeconds = 0.5;
  settings.tailSeconds = 0.5;
  settings.seed = 20140305;
  return settings;
}

} // namespace quendal::testing
