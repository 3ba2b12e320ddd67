#include "cw/mark_likelihood.h"

#include <gtest/gtest.h>

namespace quendal::cw {
namespace {

struct KnownValue {
  double x;
  double logI0; // log I0(x), from an arbitrary-precision evaluation
};

// Both sides of 3.75, where the approximation changes, and arguments as large
// as the lattice gives (a dit of four frames at kMaxMarkPower reaches 8e4).
const KnownValue kKnownValues[] = {
    {0, 0.0},
    {0.5, 0.061549719185481304},
    {1, 0.23591435850717865},
    {2, 0.82399354148295628},
    {3.7, 2.1677519991433281},
    {3.75, 2.2103542119720192},
    {3.8, 2.2530679073489251},
    {5, 3.3046817758225334},
    {10, 7.9429720831186956},
    {30, 27.384701433171936},
    {100, 96.779732689942584},
    {1000, 995.62730888986946},
    {20000, 19994.129323940684},
};

TEST(CwMarkLikelihood, LogBesselMatchesKnownValues) {
  // Within 5e-7 relative in I0 (the error bounds of the two approximations)
  // is within 5e-7 in its logarithm.
  for (const KnownValue &known : kKnownValues)
    EXPECT_NEAR(logBesselI0(known.x), known.logI0, 5e-7) << "x = " << known.x;
}

struct RatioCase {
  double energy;
  double markLevel;
  double noiseLevel;
  double logRatio; // -S / N + log I0(2 sqrt(S e) / N)
};

const RatioCase kRatioCases[] = {
    // No energy at all: only the mark's missing power counts, -S / N.
    {0, 4, 1, -4.0},
    // Energy as a mark of S = N alone would have it: still a little likelier
    // noise (-1 + log I0(2)).
    {1, 1, 1, -0.17600645851704372},
    // Key down with S = 4 N and e = 9 N: -4 + log I0(12).
    {9, 4, 1, 5.8495024991028438},
    // Scaled units: S = 25, N = 2, e = 100: -12.5 + log I0(50).
    {100, 25, 2, 34.627575501871805},
};

TEST(CwMarkLikelihood, KeyDownAgainstKeyUpMatchesTheRiceAndExponentialDensities) {
  for (const RatioCase &c : kRatioCases) {
    EXPECT_NEAR(markLogRatio(c.energy, c.markLevel, c.noiseLevel), c.logRatio, 5e-7)
        << "e = " << c.energy << ", S = " << c.markLevel << ", N = " << c.noiseLevel;
  }
}

} // namespace
} // namespace quendal::cw
