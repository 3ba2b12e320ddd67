// The tone finder on made-up keyed signals: what a receiver hears of a
// satellite beacon (Doppler sweeps, the operator's retuning, a birdie beside
// it) and what it must not take for the beacon.

#include "cw/tone_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace quendal::cw {
namespace {

constexpr double kSeconds = 1.0 / kWorkingRate;

// Keying of dits and dahs at 20 WPM (60 ms a dit) in a fixed pattern that
// repeats every 1.6 s: key down 40 % of the time, like beacon text.
bool keyDownAt(double seconds) {
  static constexpr int kPattern[] = {1, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0,
                                     0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0};
  constexpr int kUnits = static_cast<int>(std::size(kPattern));
  const int unit = static_cast<int>(seconds / 0.06) % kUnits;
  return kPattern[unit] == 1;
}

// The keying's envelope with soft edges (about 5 ms), as a transmitter
// shapes it: hard edges would splash clicks over the whole band.
double envelopeAt(double seconds) {
  double down = 0;
  for (int i = -4; i <= 4; ++i)
    down += keyDownAt(seconds + i * 0.000625) ? 1 : 0;
  return down / 9;
}

struct Listening {
  std::vector<double> frequencyAtHop; // the finder's frequency after each hop (0: not found)
  // The frequency hop i is mixed at, kMixAge hops later (0: not found).
  std::vector<double> mixedAtHop;
  std::vector<ToneChange> changes;
  std::optional<double> carrier; // the carrier within 400 Hz of the tone, at the end
};

// Feeds `seconds` of a keyed tone whose frequency follows `toneHz` (of the
// time), amplitude 0.5, plus a steady carrier (amplitude `carrierLevel` at
// `carrierHz`, none when 0) and white noise of `noiseSigma` per sample.
// The tone's level may follow `gainAt` (of the time; 1 when empty).
constexpr int kMixAge = 15;
Listening listen(double seconds, const std::function<double(double)> &toneHz,
                 double noiseSigma = 0.01, double carrierHz = 0, double carrierLevel = 0,
                 bool keyed = true, const std::function<double(double)> &gainAt = {}) {
  ToneFinder finder;
  Listening heard;
  std::mt19937_64 random(7);
  std::normal_distribution<double> gaussian(0, 1);
  double phase = 0;
  double carrierPhase = 0;
  std::array<float, kToneHop> hop{};
  const auto samples = static_cast<std::int64_t>(seconds * kWorkingRate);
  for (std::int64_t n = 0; n < samples; ++n) {
    const double t = static_cast<double>(n) * kSeconds;
    phase += 2 * std::numbers::pi * toneHz(t) * kSeconds;
    carrierPhase += 2 * std::numbers::pi * carrierHz * kSeconds;
    const double gain = gainAt ? gainAt(t) : 1.0;
    const double tone = (keyed ? envelopeAt(t) : 1.0) * gain * 0.5 * std::sin(phase);
    hop[static_cast<std::size_t>(n % kToneHop)] = static_cast<float>(
        tone + carrierLevel * std::sin(carrierPhase) + noiseSigma * gaussian(random));
    if (n % kToneHop == kToneHop - 1) {
      heard.changes.push_back(finder.analyse(hop));
      heard.frequencyAtHop.push_back(finder.found() ? finder.frequency() : 0.0);
      if (heard.frequencyAtHop.size() > kMixAge)
        heard.mixedAtHop.push_back(finder.found() ? finder.frequencyOfHop(kMixAge) : 0.0);
    }
  }
  heard.carrier = finder.carrierWithin(toneHz(seconds), 400);
  return heard;
}

int hopAt(double seconds) { return static_cast<int>(seconds * kWorkingRate / kToneHop); }

// How far from the tone (`toneHz` of the time) each hop was mixed, for the
// hops with the key down through them whose middle `counts`, sorted.
std::vector<double> mixingErrors(const Listening &heard,
                                 const std::function<double(double)> &toneHz,
                                 const std::function<bool(double)> &counts) {
  std::vector<double> errors;
  for (std::size_t hop = 0; hop < heard.mixedAtHop.size(); ++hop) {
    const double t = (static_cast<double>(hop) + 0.5) * kToneHop * kSeconds;
    if (counts(t) && keyDownAt(t - 0.016) && keyDownAt(t + 0.016))
      errors.push_back(std::abs(heard.mixedAtHop[hop] - toneHz(t)));
  }
  std::sort(errors.begin(), errors.end());
  return errors;
}

TEST(ToneTracking, AKeyedToneIsFoundAnywhereInTheBandAndACarrierNever) {
  struct Case {
    double toneHz;
    double carrierHz;
    double carrierLevel; // against the tone's 0.5
  };
  for (const Case c : {Case{210, 0, 0}, Case{2950, 0, 0}, Case{600, 850, 1.0}, Case{1000, 850, 0.5},
                       Case{850, 1500, 2.0}}) {
    const Listening heard = listen(
        6, [&](double) { return c.toneHz; }, 0.01, c.carrierHz, c.carrierLevel);
    EXPECT_NEAR(heard.frequencyAtHop.back(), c.toneHz, 3) << c.toneHz << " Hz";
    // A carrier near the tone is known to within a hertz (to notch it).
    if (c.carrierLevel > 0 && std::abs(c.carrierHz - c.toneHz) < 400) {
      ASSERT_TRUE(heard.carrier.has_value()) << c.toneHz << " Hz";
      EXPECT_NEAR(*heard.carrier, c.carrierHz, 1.0) << c.toneHz << " Hz";
    } else {
      EXPECT_FALSE(heard.carrier.has_value()) << c.toneHz << " Hz";
    }
  }
}

TEST(ToneTracking, NeitherNoiseNorASteadyCarrierIsTakenForTheBeacon) {
  const Listening noise = listen(
      20, [](double) { return 700.0; }, 0.1, 0, 0, false);
  const Listening carrier = listen(
      20, [](double) { return 700.0; }, 0.01, 0, 0, false);
  // Not keyed: the "tone" above is a steady carrier at 700 Hz.
  EXPECT_EQ(noise.frequencyAtHop.back(), 0.0);
  EXPECT_EQ(carrier.frequencyAtHop.back(), 0.0);
  EXPECT_EQ(std::count(carrier.changes.begin(), carrier.changes.end(), ToneChange::Found), 0);
}

TEST(ToneTracking, FollowsADopplerSweepOf150HertzPerSecond) {
  // 2800 Hz down to 400 Hz in 16 s, after two seconds at 2800 Hz.
  auto sweep = [](double t) { return t < 2 ? 2800.0 : 2800.0 - 150.0 * (t - 2); };
  const Listening heard = listen(18, sweep);
  for (const double t : {6.0, 10.0, 14.0, 17.5}) {
    // The finder's frequency is for the newest sample of the hop.
    EXPECT_NEAR(heard.frequencyAtHop[static_cast<std::size_t>(hopAt(t))], sweep(t), 10)
        << t << " s";
  }
  EXPECT_EQ(std::count(heard.changes.begin(), heard.changes.end(), ToneChange::Lost), 0);
}

TEST(ToneTracking, AToneFoundInTheMiddleOfASweepIsFollowed) {
  // The tone is found while it sweeps at 115 Hz/s (a 435 MHz pass at
  // closest approach): over the seconds it takes to find, its power is
  // smeared over a hundred hertz and more, and it is found where it was, not
  // where it is. Its peaks there are taken as a retune, and within three and
  // a half seconds of being found it is followed within a few hertz (before,
  // a tone never followed could not jump: it stayed where it was found, 400
  // Hz off by then, until it was lost).
  const auto sweep = [](double t) { return 2900.0 - 115.0 * t; };
  const Listening heard = listen(16, sweep);
  const auto found = std::find(heard.changes.begin(), heard.changes.end(), ToneChange::Found);
  ASSERT_NE(found, heard.changes.end());
  const auto foundHop = static_cast<std::size_t>(found - heard.changes.begin());
  for (std::size_t hop = foundHop + static_cast<std::size_t>(hopAt(3.5));
       hop < heard.frequencyAtHop.size(); ++hop) {
    const double t = static_cast<double>(hop + 1) * kToneHop * kSeconds;
    ASSERT_NEAR(heard.frequencyAtHop[hop], sweep(t), 6) << t << " s";
  }
}

TEST(ToneTracking, ASweepIsFollowedThroughAnAntennasNulls) {
  // A tone at about -1 dB in 2500 Hz sweeping down at 60 Hz/s (a 435 MHz
  // pass), with nulls of 20 dB every 5 s: the level falls over half a second,
  // linearly in dB, and rises again. Deep in a null its peaks are weak and
  // few; the hops there are still mixed within a few hertz of the tone, so
  // that a dit there stays coherent (before the drift was kept through the
  // null and its peaks weighed against their neighbours: median 1.6 Hz,
  // worst 8.6 Hz).
  const auto sweep = [](double t) { return 2900.0 - 60.0 * t; };
  const auto fromDeepest = [](double t) { return std::abs(std::remainder(t - 2.5, 5.0)); };
  const auto gain = [&](double t) {
    const double db = fromDeepest(t) < 0.5 ? -20 * (1 - fromDeepest(t) / 0.5) : 0.0;
    return std::pow(10.0, db / 20);
  };
  const Listening heard = listen(40, sweep, 0.5, 0, 0, true, gain);
  const std::vector<double> errors =
      mixingErrors(heard, sweep, [&](double t) { return t > 4 && fromDeepest(t) < 0.35; });
  ASSERT_GT(errors.size(), 40u);
  EXPECT_LT(errors[errors.size() / 2], 1.3);
  EXPECT_LT(errors.back(), 6.0);
}

TEST(ToneTracking, AStrongTonesDriftIsKeptThroughThePauseBetweenLines) {
  // A 435 MHz pass near closest approach: the tone sweeps down at 60 Hz/s
  // and falls silent for three seconds between lines. It comes back where
  // its drift took it, and is followed there without a retune, its first
  // hops mixed within a few hertz. Before, the drift was forgotten from a
  // second into the pause: the tone came back 30 Hz from where it was
  // looked for, was taken as retuned, and hops were mixed up to 12 Hz off.
  // The same where the operator retuned by +200 Hz in an antenna's null (20
  // dB deep at 4 s) and the line ended before the null lifted: the tone's
  // peaks since that retune were weak, and yet it is the strong beacon it
  // was (before, its strength was measured afresh from the retune on, and
  // its drift forgotten in the pause: up to 6 Hz off).
  struct Case {
    double retuneAt; // 0: no retune
    double pauseFrom;
  };
  for (const Case c : {Case{0, 5.0}, Case{4.0, 4.3}}) {
    const auto tuned = [&](double t) {
      return 1500 - 60 * t + (c.retuneAt > 0 && t > c.retuneAt ? 200 : 0);
    };
    const auto gain = [&](double t) {
      const double fromNull = c.retuneAt > 0 ? std::abs(t - c.retuneAt) : 1.0;
      const double db = fromNull < 0.5 ? -20 * (1 - fromNull / 0.5) : 0.0;
      return t > c.pauseFrom && t < c.pauseFrom + 3 ? 0.0 : std::pow(10.0, db / 20);
    };
    const Listening heard = listen(10, tuned, 0.1, 0, 0, true, gain);
    EXPECT_EQ(std::count(heard.changes.begin(), heard.changes.end(), ToneChange::Retuned),
              c.retuneAt > 0 ? 1 : 0)
        << c.retuneAt;
    const std::vector<double> errors = mixingErrors(
        heard, tuned, [&](double t) { return t > c.pauseFrom + 3 && t < c.pauseFrom + 4; });
    ASSERT_GE(errors.size(), 3u) << c.retuneAt;
    EXPECT_LE(errors.back(), 3.0) << c.retuneAt;
  }
}

TEST(ToneTracking, TakesTheOperatorsRetuningWithinAFewHops) {
  struct Jump {
    double fromHz;
    double byHz;
  };
  for (const Jump jump : {Jump{700, 200}, Jump{1000, -300}, Jump{1200, 1500}, Jump{2000, -1500}}) {
    auto tuned = [&](double t) { return t < 5 ? jump.fromHz : jump.fromHz + jump.byHz; };
    const Listening heard = listen(8, tuned);
    const double jumpHz = jump.byHz;
    EXPECT_NEAR(heard.frequencyAtHop[static_cast<std::size_t>(hopAt(6))], tuned(6), 5) << jumpHz;
    const auto retuned = std::find(heard.changes.begin(), heard.changes.end(), ToneChange::Retuned);
    ASSERT_NE(retuned, heard.changes.end()) << jumpHz;
    EXPECT_LT(retuned - heard.changes.begin(), hopAt(5.5)) << jumpHz;
    EXPECT_EQ(std::count(heard.changes.begin(), heard.changes.end(), ToneChange::Retuned), 1)
        << jumpHz;
  }
}

TEST(ToneTracking, AHandOnTheKnobIsFollowedWhateverTheStep) {
  // The operator turns the knob by 20 to 80 Hz in 0.2 s, at +3.5 dB in 2500
  // Hz. A step that leaves the tone just beyond the hertz searched for its
  // peak (some 30-45 Hz) is a retune like a larger one: the old place falls
  // silent even though the new tone's skirt reaches into it (before, the
  // skirt counted as the old tone still heard, and the tone was followed 36
  // Hz off for ten seconds, until it was lost).
  for (const double stepHz : {22.0, -36.0, 45.0, -80.0}) {
    const auto tuned = [&](double t) {
      const double turn = std::clamp((t - 5) / 0.2, 0.0, 1.0);
      return 700 + stepHz * turn * turn * (3 - 2 * turn);
    };
    const Listening heard = listen(9, tuned, 0.3);
    const std::vector<double> errors =
        mixingErrors(heard, tuned, [](double t) { return t > 6 && t < 8.5; });
    ASSERT_GT(errors.size(), 20u) << stepHz;
    EXPECT_LT(errors[errors.size() / 2], 1.5) << stepHz;
    EXPECT_LT(errors.back(), 4.0) << stepHz;
    EXPECT_EQ(std::count(heard.changes.begin(), heard.changes.end(), ToneChange::Lost), 0)
        << stepHz;
  }
}

TEST(ToneTracking, ASweepThatTurnsIsFollowedWithinASecond) {
  // A tone sweeping at 100 Hz/s turns back at once (a Doppler ramp folded at
  // the edge of the receiver's passband). It runs away from the tracker
  // within a few hops and is taken as a jump; the jump's peaks tell its new
  // drift, so from a second after the turn it is followed where it is.
  // Before, each jump kept the old drift and the tone ran away again and
  // again: eleven retunes, and hops still mixed up to 36 Hz off after a
  // second. (Two retunes come at the start: the tone is found in the sweep.)
  for (const double rate : {100.0, -100.0}) {
    const auto swept = [&](double t) { return 1500 + rate * (t < 6 ? t - 6 : 6 - t); };
    const Listening heard = listen(9, swept, 0.3);
    const std::vector<double> errors =
        mixingErrors(heard, swept, [](double t) { return t > 7.2 && t < 8.8; });
    ASSERT_GT(errors.size(), 8u) << rate;
    EXPECT_LT(errors[errors.size() / 2], 3.5) << rate;
    EXPECT_LT(errors.back(), 5.0) << rate;
    EXPECT_LE(std::count(heard.changes.begin(), heard.changes.end(), ToneChange::Retuned), 5)
        << rate;
  }
}

TEST(ToneTracking, AnotherStationBesideTheBeaconIsNotTakenForIt) {
  // The beacon at 700 Hz sends lines of 4 s with pauses of 2.5 s; another
  // station 200 Hz away, 6 dB weaker, keys on without pause at its own
  // speed. Its keying is the clearest peak in each of the beacon's pauses,
  // and yet the operator did not retune: the beacon stays followed (before,
  // every pause was taken as a retune to the other station, and its text
  // went into the beacon's lines). Where the other station was on the air
  // first (the beacon starts at 3 s), it is found first, and left for the
  // beacon once that has been heard clearly stronger for a while (before,
  // it was followed to the end).
  struct Case {
    double beaconFrom;
    double otherHz;
  };
  for (const Case c : {Case{0, 900}, Case{0, 500}, Case{3, 900}}) {
    ToneFinder finder;
    std::mt19937_64 random(11);
    std::normal_distribution<double> gaussian(0, 0.1);
    std::array<float, kToneHop> hop{};
    double phase = 0;
    double otherPhase = 0;
    std::vector<double> followed;
    int retunes = 0;
    for (int h = 0; h < hopAt(20); ++h) {
      for (int i = 0; i < kToneHop; ++i) {
        const double t = (h * kToneHop + i) * kSeconds;
        phase += 2 * std::numbers::pi * 700 * kSeconds;
        otherPhase += 2 * std::numbers::pi * c.otherHz * kSeconds;
        const bool sending = t >= c.beaconFrom && std::fmod(t - c.beaconFrom, 6.5) < 4;
        const double beacon = sending ? envelopeAt(t) * 0.5 * std::sin(phase) : 0.0;
        const double other = envelopeAt(1.3 * t + 0.37) * 0.25 * std::sin(otherPhase);
        hop[static_cast<std::size_t>(i)] = static_cast<float>(beacon + other + gaussian(random));
      }
      retunes += finder.analyse(hop) == ToneChange::Retuned ? 1 : 0;
      followed.push_back(finder.found() ? finder.frequency() : 0.0);
    }
    const auto lastOther = std::find_if(followed.rbegin(), followed.rend(),
                                        [&](double hz) { return std::abs(hz - c.otherHz) < 30; });
    const auto fromHop = static_cast<std::size_t>(followed.rend() - lastOther);
    EXPECT_LT(fromHop, static_cast<std::size_t>(hopAt(c.beaconFrom + 4))) << c.otherHz;
    for (std::size_t h = std::max<std::size_t>(fromHop, hopAt(c.beaconFrom + 4));
         h < followed.size(); ++h)
      ASSERT_NEAR(followed[h], 700, 5) << c.otherHz << " Hz, at " << h * kToneHop * kSeconds;
    // Found first, the other station may also be left by a jump to the
    // beacon in one of its own short pauses.
    if (c.beaconFrom == 0) {
      EXPECT_EQ(retunes, 0) << c.otherHz;
    }
  }
}

TEST(ToneTracking, AfterARetuneInASweepTheToneIsMixedWhereItIs) {
  // A 435 MHz pass near closest approach: the tone sweeps down at 110 Hz/s
  // and the operator brings it back up by 200 Hz whenever it falls to 500
  // Hz. The hops in the half second after each retune are mixed within a few
  // hertz of the tone, not where the spectrum's window saw it a few hops
  // before (1.5 Hz median and 3.0 Hz worst here; taking the window's
  // frequency as the newest hop's gave 3.6 and 7.6 Hz).
  constexpr double kRate = -110;
  constexpr double kRetuneSeconds = 200 / -kRate;
  const auto tuned = [](double t) { return 700 + kRate * std::fmod(t, kRetuneSeconds); };
  const Listening heard = listen(30, tuned, 0.3);
  const std::vector<double> errors = mixingErrors(heard, tuned, [](double t) {
    const double sinceRetune = std::fmod(t, kRetuneSeconds);
    return t > 4 && sinceRetune > 0.05 && sinceRetune < 0.5;
  });
  ASSERT_GT(errors.size(), 30u);
  EXPECT_LT(errors[errors.size() / 2], 2.5);
  EXPECT_LT(errors.back(), 5.0);
}

TEST(ToneTracking, AToneBackFromAPauseIsTakenWhereItIsAtOnce) {
  // A 435 MHz pass at closest approach: the tone sweeps down at 110 Hz/s
  // and falls silent between lines (5.0 to 7.4 s); the operator retunes by
  // +200 Hz in the pause, and again 0.15 s after the tone is back, in its
  // first dah. The part of the dah before the second retune is mixed where
  // the tone is, not where the tone followed before the pause would have
  // drifted to (before, the first jump was still waiting for its peaks to
  // be told from side lobes when the second came: 170 Hz below the tone, or
  // at the second retune's frequency before it came).
  const auto tuned = [](double t) {
    return 1000 - 110 * t + (t > 6.0 ? 200 : 0) + (t > 7.55 ? 200 : 0);
  };
  const auto gain = [](double t) { return t > 5.0 && t < 7.4 ? 0.0 : 1.0; };
  const Listening heard = listen(10, tuned, 0.1, 0, 0, true, gain);
  const std::vector<double> errors =
      mixingErrors(heard, tuned, [](double t) { return t > 7.4 && t < 7.53; });
  ASSERT_GE(errors.size(), 2u);
  EXPECT_LE(errors.back(), 5.0);
}

TEST(ToneTracking, ATwentyWpmDitsSideLobesAreNoRetuning) {
  // A strong, noiseless tone: its short marks spread far either side.
  const Listening heard = listen(
      20, [](double) { return 1200.0; }, 1e-5);
  EXPECT_EQ(std::count(heard.changes.begin(), heard.changes.end(), ToneChange::Retuned), 0);
  EXPECT_NEAR(heard.frequencyAtHop.back(), 1200, 2);
}

TEST(ToneTracking, AToneThatGoesSilentOrLeavesTheBandIsReportedLost) {
  auto stops = [](double) { return 900.0; };
  // Keyed for 4 s, then only noise: lost about lostSeconds later.
  const double lostSeconds = ToneFinderSettings{}.lostSeconds;
  ToneFinder finder;
  std::mt19937_64 random(3);
  std::normal_distribution<double> gaussian(0, 0.01);
  std::array<float, kToneHop> hop{};
  double phase = 0;
  int lostAt = -1;
  for (int h = 0; h < hopAt(4 + lostSeconds + 2); ++h) {
    for (int i = 0; i < kToneHop; ++i) {
      const double t = (h * kToneHop + i) * kSeconds;
      phase += 2 * std::numbers::pi * stops(t) * kSeconds;
      const double tone = t < 4 ? envelopeAt(t) * 0.5 * std::sin(phase) : 0.0;
      hop[static_cast<std::size_t>(i)] = static_cast<float>(tone + gaussian(random));
    }
    if (finder.analyse(hop) == ToneChange::Lost && lostAt < 0)
      lostAt = h;
  }
  EXPECT_GT(lostAt, hopAt(4 + lostSeconds - 1));
  EXPECT_LT(lostAt, hopAt(4 + lostSeconds + 1));
  EXPECT_FALSE(finder.found());

  // Found at 2500 Hz, then sweeping up out of the band, the sweep growing
  // by 50 Hz/s each second up to 150 Hz/s.
  auto sweep = [](double t) {
    const double s = std::max(0.0, t - 3);
    return s < 3 ? 2500.0 + 25.0 * s * s : 2725.0 + 150.0 * (s - 3);
  };
  const Listening leaving = listen(12, sweep);
  EXPECT_EQ(std::count(leaving.changes.begin(), leaving.changes.end(), ToneChange::LeftBand), 1);
  EXPECT_EQ(leaving.frequencyAtHop.back(), 0.0);
}

} // namespace
} // namespace quendal::cw
