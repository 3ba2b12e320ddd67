// When a recording began, from its name or its broadcast WAV origination.

#include "cw/recording_start.h"

#include <gtest/gtest.h>

namespace quendal::cw {
namespace {

// The seconds each Time case and the origination test expect, named after the instant they spell;
// one shared value means any misread field shows up as a mismatch.
constexpr UtcSeconds k20261214T102203 = 1797243723;

TEST(RecordingStart, ReadsTheNamesSdrProgramsAndNetworksWrite) {
  using Found = RecordingStart::Found;
  // Each case pairs a path with the kind of finding expected and its seconds; Impossible and None
  // cases expect 0 seconds.
  struct Case {
    const char *path;
    Found found;
    UtcSeconds seconds;
  };
  const Case cases[] = {
      {"gqrx_20261214_102203_145825000.wav", Found::Time, k20261214T102203},
      {"/home/op/rec/SDRSharp_20261214_102203Z_145825000Hz_AF.wav", Found::Time, k20261214T102203},
      {"satnogs_1234567_2026-12-14T10-22-03.ogg", Found::Time, k20261214T102203},
      {"pass 2026-12-14T10:22:03Z.flac", Found::Time, k20261214T102203},
      {"pass_2026-12-14_102203.wav", Found::Time, k20261214T102203},
      {"20261214T102203.wav", Found::Time, k20261214T102203},
      // Impossible dates and times, and a clock that said 1970.
      {"pass_2026-13-45T10-22-03.wav", Found::Impossible, 0},
      {"gqrx_20260230_102203_1.wav", Found::Impossible, 0},
      {"gqrx_20261214_256103_1.wav", Found::Impossible, 0},
      {"rec_19700101_000005.wav", Found::Impossible, 0},
      // No date and time: digits running on, a frequency alone, a folder's date.
      {"gqrx_120261214_102203_1.wav", Found::None, 0},
      {"gqrx_20261214_1022031.wav", Found::None, 0},
      {"pass_145825000.wav", Found::None, 0},
      {"/data/20261214_102203/pass.wav", Found::None, 0},
      {"", Found::None, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // The path is passed whole, with folders; the folder case expects None, so digits in a
    // directory name are not read as the start.
    const RecordingStart start = startFromName(c.path);
    EXPECT_EQ(start.found, c.found);
    EXPECT_EQ(start.seconds, c.seconds);
  }
}

TEST(RecordingStart, ReadsABroadcastWavsOrigination) {
  // Dashes or colons are expected to work as separators in either the date or the time field.
  EXPECT_EQ(startFromOrigination("2026-12-14", "10:22:03").seconds, k20261214T102203);
  EXPECT_EQ(startFromOrigination("2026:12:14", "10-22-03").seconds, k20261214T102203);
  EXPECT_EQ(startFromOrigination("", "").found, RecordingStart::Found::None);
  // An all-zero origination is expected to count as no origination (None) rather than as an
  // impossible one.
  EXPECT_EQ(startFromOrigination("0000-00-00", "00:00:00").found, RecordingStart::Found::None);
  // Each pair must come back Impossible with a non-empty text: a date without a time, a day the
  // month lacks, and day-first order.
  for (const auto &[date, time] : {std::pair{"2026-12-14", ""}, std::pair{"2026-02-30", "10:22:03"},
                                   std::pair{"14.12.2026", "10:22:03"}}) {
    SCOPED_TRACE(date);
    const RecordingStart start = startFromOrigination(date, time);
    EXPECT_EQ(start.found, RecordingStart::Found::Impossible);
    EXPECT_FALSE(start.text.empty());
  }
}

} // namespace
} // namespace quendal::cw
