#pragma once

// The families of receiver audio the decoder is measured on
// (bench/cw_receiver_quality.cpp, tests/cw_receiver_quality_test.cpp): each
// family strings impairments of tests/cw_support/receiver_conditions.h
// together, and each case of a family draws its parameters (speed, pitch,
// SNR, filter, ...) from the family's ranges by its seed.
//
// Seeds: the tuning set is 1 to 99999, the held-out set 100001 and up
// (kHeldOutSeed). Work on the decoder may look at the tuning set's cases;
// figures are reported, and guarded, on the held-out set only.

#include "cw/cw_settings.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::testing::receiver {

inline constexpr std::uint64_t kTuningSeed = 1;
inline constexpr std::uint64_t kHeldOutSeed = 100001;

enum class Family {
  SsbFilter,
  CwFilter500,
  CwFilterNarrow,
  Agc,
  Clicks,
  Qrm,
  RayleighFading,
  SpinFading,
  DopplerRamp,
  TuningKnob,
  HandKeying,
  Bug,
  SoftEdges,
  DahRatio,
  PassbandEdge,
  LeadIn,
  BandNoise, // no Morse: every line decoded is a false alarm
  Speech,    // no Morse either
};

struct FamilyInfo {
  Family family;
  std::string_view name;   // short, for --only and the test's names
  std::string_view ranges; // what a case draws, in words
  std::string_view target; // what the decoder should reach, in words
  double targetErrorRate;  // best-guess character error rate (fraction), or for a
                           // family without Morse, junk lines per hour
};

std::span<const FamilyInfo> families();
const FamilyInfo &infoOf(Family family);
bool hasMorse(Family family);

struct ReceiverCase {
  std::vector<float> audio; // at kSampleRate, peak at most 0.9
  std::string sent;         // the beacon lines sent, each ending in '\n'; empty without Morse
  std::string drawn;        // the parameters drawn, in words
};

// Case `seed` of `family`: `lines` beacon lines (a family without Morse makes
// as many seconds of audio as 15 lines would last at 20 WPM: some 4.5 min
// for 15). `speech`, when not empty, is the speech family's audio (at
// kSampleRate, peak about 1; espeak-ng's, say) instead of the babble model.
ReceiverCase makeCase(Family family, std::uint64_t seed, int lines,
                      std::span<const float> speech = {});

// The seconds of audio a family without Morse makes for `lines`.
double audioSecondsWithoutMorse(int lines);

// What the decoder wrote for a case: its best guesses, and the offsets of
// those it was unsure of (CwOutput::doubtful).
struct Copy {
  std::string text;
  std::vector<std::size_t> doubtful;
};

// Decodes `audio` (at kSampleRate) through cw::CwDecoder's public interface,
// in blocks of 4096 samples, as quendal-cw reads a file; `settings`: the
// decoder's tunings.
Copy decodeWithQuendal(std::span<const float> audio, const cw::CwSettings &settings = {});

// The errors of `copy` against `sent` (spaces aside, line ends counted) that
// the '*' marking does not show: along an alignment of least edit distance,
// every sent character lost, and every wrong or extra character received that
// cw::starDoubtful leaves as it is (a doubtful line end stays a line end).
std::int64_t unmarkedErrors(std::string_view sent, const Copy &copy);

// The lines of `text` with anything but spaces on them.
int nonEmptyLines(std::string_view text);

} // namespace quendal::testing::receiver
