#include "cw/cw_decoder.h"

#include "tests/cw_support/beacon_text.h"
#include "tests/cw_support/cw_signal.h"
#include "tests/cw_support/first_shown.h"
#include "tests/cw_support/morse_keying.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quendal::cw {

void PrintTo(const CwEstimates &e, std::ostream *out) {
  *out << "{found " << e.toneFound << ", " << e.toneHz << " Hz, " << e.wordsPerMinute << " WPM, "
       << e.snrDb << " dB}";
}

namespace {

using testing::CwSignalSettings;
using testing::generateCwSignal;

const std::string kS1Line = "S1 80 FF 00 7F\n";
const std::string kHLine = "8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0\n";

struct Decoded {
  CwOutput output;
  CwEstimates estimates; // at the end of the input, before finish()
};

Decoded decode(const std::vector<float> &samples, int sampleRate, std::size_t blockSize = 4096) {
  CwDecoder decoder(sampleRate);
  Decoded decoded;
  auto collect = [&] {
    CwOutput part = decoder.take();
    for (const std::size_t at : part.doubtful)
      decoded.output.doubtful.push_back(decoded.output.text.size() + at);
    decoded.output.text += part.text;
    decoded.output.lineEnds.insert(decoded.output.lineEnds.end(), part.lineEnds.begin(),
                                   part.lineEnds.end());
    decoded.output.lineStarts.insert(decoded.output.lineStarts.end(), part.lineStarts.begin(),
                                     part.lineStarts.end());
  };
  for (std::size_t at = 0; at < samples.size(); at += blockSize) {
    decoder.feed(
        std::span<const float>(samples).subspan(at, std::min(blockSize, samples.size() - at)));
    collect();
  }
  decoded.estimates = decoder.estimates();
  decoder.finish();
  collect();
  return decoded;
}

CwSignalSettings clearSignal(int sampleRate = 8000) {
  CwSignalSettings settings;
  settings.sampleRate = sampleRate;
  settings.snrDb = 10;
  return settings;
}

class SampleRates : public ::testing::TestWithParam<int> {};

TEST_P(SampleRates, EveryRateGivesTheLine) {
  const Decoded decoded = decode(generateCwSignal(kS1Line, clearSignal(GetParam())), GetParam());
  EXPECT_EQ(decoded.output.text, kS1Line);
  EXPECT_NEAR(decoded.estimates.toneHz, 700, 3);
}

INSTANTIATE_TEST_SUITE_P(CwDecoder, SampleRates,
                         ::testing::Values(8000, 11025, 22050, 44100, 48000, 96000, 192000));

TEST(CwDecoder, RatesOutsideTheRangeAreRefused) {
  for (const int rate : {0, -8000, 7999, 192001}) {
    EXPECT_FALSE(isSupportedSampleRate(rate)) << rate;
    EXPECT_THROW(CwDecoder{rate}, std::invalid_argument) << rate;
  }
  EXPECT_TRUE(isSupportedSampleRate(8000) && isSupportedSampleRate(192000));
}

TEST(CwDecoder, BlockSizesDoNotChangeTheText) {
  const std::vector<float> samples = generateCwSignal(kS1Line, clearSignal());
  const CwOutput whole = decode(samples, 8000, samples.size()).output;
  EXPECT_EQ(whole.text, kS1Line);
  for (const std::size_t block : {1u, 7u, 256u, 1000u})
    EXPECT_EQ(decode(samples, 8000, block).output.text, whole.text) << "block size " << block;
}

struct SignalCase {
  const char *name;
  double wordsPerMinute;
  double toneHz;
  double snrDb;
};

// The ends of the tone and speed ranges.
const SignalCase kSignalCases[] = {
    {"Slow10WpmLow300Hz", 10, 300, 6},
    {"Fast35WpmHigh1200Hz", 35, 1200, 6},
    {"Middle20Wpm700HzWeak", 20, 700, -3},
};

class SignalEstimates : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEstimates, LineAndEstimatesMatchTheSignal) {
  const SignalCase &c = GetParam();
  CwSignalSettings settings = clearSignal();
  settings.wordsPerMinute = c.wordsPerMinute;
  settings.toneHz = c.toneHz;
  settings.snrDb = c.snrDb;
  const Decoded decoded = decode(generateCwSignal(kS1Line + kHLine, settings), 8000);
  EXPECT_EQ(decoded.output.text, kS1Line + kHLine);
  const CwEstimates &e = decoded.estimates;
  EXPECT_TRUE(e.toneFound);
  EXPECT_NEAR(e.toneHz, c.toneHz, 3);
  EXPECT_NEAR(e.wordsPerMinute, c.wordsPerMinute, 0.05 * c.wordsPerMinute);
  EXPECT_NEAR(e.snrDb, c.snrDb, 1.5);
  // Each line end carries the estimates of its time.
  ASSERT_EQ(decoded.output.lineEnds.size(), 2u);
  for (const CwEstimates &line : decoded.output.lineEnds) {
    EXPECT_NEAR(line.toneHz, c.toneHz, 3) << ::testing::PrintToString(line);
    EXPECT_NEAR(line.wordsPerMinute, c.wordsPerMinute, 0.05 * c.wordsPerMinute);
  }
}

INSTANTIATE_TEST_SUITE_P(CwDecoder, SignalEstimates, ::testing::ValuesIn(kSignalCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CwDecoder, FollowsAToneDriftingTenHertzPerSecond) {
  // Two swings of +-100 Hz around 700 Hz at up to 10 Hz/s, a little noise.
  CwSignalSettings settings = clearSignal();
  settings.snrDb = 3;
  settings.driftHzPerSecond = 10;
  settings.driftSpanHz = 100;
  const std::string text = kS1Line + kHLine + kS1Line + kHLine;
  testing::CwSignalGenerator generator(text, settings);
  std::vector<float> samples(static_cast<std::size_t>(generator.totalSamples()));
  generator.generate(samples);
  const Decoded decoded = decode(samples, 8000);
  EXPECT_EQ(decoded.output.text, text);
  // The tone given with the last line, as it ended (at the end of the input,
  // seconds of silence later, the drift has carried the estimate on).
  ASSERT_EQ(decoded.output.lineEnds.size(), 4u);
  EXPECT_NEAR(decoded.output.lineEnds.back().toneHz,
              generator.toneHzAt(generator.durationSeconds()), 5);
}

TEST(CwDecoder, FollowsAChangeOfSpeed) {
  CwSignalSettings slow = clearSignal();
  slow.wordsPerMinute = 15;
  CwSignalSettings fast = clearSignal();
  fast.wordsPerMinute = 30;
  fast.leadSeconds = 0;
  std::vector<float> samples = generateCwSignal(kS1Line + kS1Line, slow);
  const std::vector<float> faster = generateCwSignal(kHLine + kS1Line, fast);
  samples.insert(samples.end(), faster.begin(), faster.end());
  const Decoded decoded = decode(samples, 8000);
  // The new speed is taken within the first line sent at it.
  EXPECT_EQ(decoded.output.text.substr(0, 2 * kS1Line.size()), kS1Line + kS1Line);
  EXPECT_TRUE(decoded.output.text.ends_with(kS1Line)) << decoded.output.text;
  EXPECT_NEAR(decoded.estimates.wordsPerMinute, 30, 1.5);
}

TEST(CwDecoder, ARetuneInANullIsMixedAtTheNewToneOnceItIsFound) {
  // The operator retunes from 600 to 800 Hz a second before the H line
  // starts, while the antenna's null takes the signal 20 dB down (from +20
  // to 0 dB in 2500 Hz) from just before the retune through the line's
  // first character. The new tone's peaks stand clear only when the null lifts,
  // after that character's first hops were mixed at the old tone: they are
  // mixed again while they wait to be framed.
  CwSignalSettings first = clearSignal();
  first.snrDb = std::numeric_limits<double>::infinity();
  first.toneHz = 600;
  first.tailSeconds = 0;
  CwSignalSettings second = first;
  second.toneHz = 800;
  second.leadSeconds = 1.0;
  second.tailSeconds = 1.0;
  std::vector<float> samples = generateCwSignal(kS1Line, first);
  const double retuneAt = static_cast<double>(samples.size()) / 8000;
  const std::vector<float> after = generateCwSignal(kHLine, second);
  samples.insert(samples.end(), after.begin(), after.end());
  const double nullFrom = retuneAt - 0.2;
  const double nullTo = retuneAt + second.leadSeconds + 0.9;
  std::mt19937_64 random(3);
  std::normal_distribution<double> noise(0, 0.045);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / 8000;
    // -20 dB inside, with ramps of 0.2 s linear in dB.
    const double depth =
        std::clamp(std::min(t - (nullFrom - 0.2), nullTo + 0.2 - t) / 0.2, 0.0, 1.0);
    samples[n] = static_cast<float>(samples[n] * std::pow(10.0, -depth) + noise(random));
  }
  EXPECT_EQ(decode(samples, 8000).output.text, kS1Line + kHLine);
}

TEST(CwDecoder, TextComesOutSoonAfterItWasSent) {
  // Two S lines, fed 10 ms at a time. The second's "7" comes out within 35
  // dits of audio after its last element ends at 20 WPM (2.1 s: the levels
  // look ten dits ahead, a clear signal is framed twelve dits (at most
  // 0.7 s) into a line, the mixing waits half a second; before, framed
  // after a second, 2.3 s), within 36 at 30 WPM and 44 at 50 WPM (the
  // mixing waits 8.7 dits there; with half a second, 38 and 51), and at
  // 30 WPM and 0 dB, framed after a second, within 44 (mixed after half a
  // second, 47); its last character and the line end within a second of the
  // 20 dits of silence that end it (a signal gone quiet goes through without
  // waiting; else it would come 2.2 s after them).
  struct Case {
    double wordsPerMinute;
    double snrDb;
    double sevenDits;
  };
  for (const Case c : {Case{20, 10, 35}, Case{30, 10, 36}, Case{50, 10, 44}, Case{30, 0, 44}}) {
    SCOPED_TRACE(::testing::Message() << c.wordsPerMinute << " WPM " << c.snrDb << " dB");
    CwSignalSettings settings = clearSignal();
    settings.wordsPerMinute = c.wordsPerMinute;
    settings.snrDb = c.snrDb;
    settings.tailSeconds = 10;
    const std::string sent = kS1Line + kS1Line;
    const std::vector<float> samples = generateCwSignal(sent, settings);
    const double dit = 1.2 / settings.wordsPerMinute;
    const double lastElementEnd =
        static_cast<double>(samples.size()) / 8000 - settings.tailSeconds - 40 * dit;
    // "F" (..-.) and the gap before it take 12 dits.
    const double sevenEnd = lastElementEnd - 12 * dit;
    CwDecoder decoder(8000);
    std::string text;
    double sevenAt = -1;
    double lastCharacterAt = -1;
    double lineEndAt = -1;
    for (std::size_t at = 0; at < samples.size(); at += 80) {
      decoder.feed(std::span<const float>(samples).subspan(
          at, std::min<std::size_t>(80, samples.size() - at)));
      text += decoder.take().text;
      const double seconds = static_cast<double>(at + 80) / 8000;
      if (sevenAt < 0 && text.size() >= sent.size() - 2)
        sevenAt = seconds;
      if (lastCharacterAt < 0 && text.size() >= sent.size() - 1)
        lastCharacterAt = seconds;
      if (lineEndAt < 0 && text.size() >= sent.size())
        lineEndAt = seconds;
    }
    EXPECT_EQ(text, sent);
    EXPECT_LT((sevenAt - sevenEnd) / dit, c.sevenDits);
    EXPECT_LT(lastCharacterAt - lastElementEnd, 20 * dit + 1.0);
    EXPECT_LT(lineEndAt - lastElementEnd, 20 * dit + 1.0);
  }
}

TEST(CwDecoder, ItsSettingsReachItsStages) {
  // The same two S lines with the mixing delay set to 48 hops instead of 16
  // (CwSettings, as cw_quality --set gives it): the same text, each
  // character about a second (32 hops of 32 ms) later.
  CwSignalSettings settings = clearSignal();
  settings.tailSeconds = 10;
  const std::string sent = kS1Line + kS1Line;
  const std::vector<float> samples = generateCwSignal(sent, settings);
  const auto sevenAt = [&](const CwSettings &tunings, std::string &text) {
    CwDecoder decoder(8000, tunings);
    double at = -1;
    for (std::size_t fed = 0; fed < samples.size(); fed += 80) {
      decoder.feed(std::span<const float>(samples).subspan(
          fed, std::min<std::size_t>(80, samples.size() - fed)));
      text += decoder.take().text;
      if (at < 0 && text.size() >= sent.size() - 2)
        at = static_cast<double>(fed + 80) / 8000;
    }
    decoder.finish();
    text += decoder.take().text;
    return at;
  };
  std::string asTuned, asDefault;
  CwSettings later;
  later.mixer.delayHops = 48;
  const double tunedAt = sevenAt(later, asTuned);
  const double defaultAt = sevenAt(CwSettings{}, asDefault);
  EXPECT_EQ(asDefault, sent);
  EXPECT_EQ(asTuned, sent);
  EXPECT_NEAR(tunedAt - defaultAt, 32 * kHopSeconds, 0.2);
}

TEST(CwDecoder, LinesBelowTheNoiseEndSoonAfterTheirSilence) {
  // Six lines at -10 dB, fed 10 ms at a time. Single samples of the silence
  // after a line keep rising above a mark's end in the noise; the mean power
  // over the line's end tells it, and the line is ended from what waits: of
  // the five lines after the first (whose speed is not known yet) at least
  // four end within a second of the 20 dits of silence that end them
  // (before, every line 2.2 s after them), and every line is whole: its
  // last mark was in what the line was ended with, the next line's first
  // was not.
  CwSignalSettings settings = clearSignal();
  settings.snrDb = -10;
  settings.tailSeconds = 10;
  const std::string sent = kS1Line + kHLine + kS1Line + kHLine + kS1Line + kHLine;
  const std::vector<float> samples = generateCwSignal(sent, settings);
  const double dit = 1.2 / settings.wordsPerMinute;
  std::vector<double> lastElementEnds; // the start of each silence of a line's end
  const testing::Keying keying = testing::keyText(sent, testing::keyingOf(settings));
  for (std::size_t i = 0; i + 1 < keying.segments.size(); ++i)
    if (!keying.segments[i].keyDown &&
        keying.segments[i + 1].startSeconds - keying.segments[i].startSeconds > 20 * dit)
      lastElementEnds.push_back(keying.segments[i].startSeconds);
  if (!keying.segments.back().keyDown)
    lastElementEnds.push_back(keying.segments.back().startSeconds);
  ASSERT_EQ(lastElementEnds.size(), 6u);
  CwDecoder decoder(8000);
  std::string text;
  std::vector<double> lineEndsAt;
  for (std::size_t at = 0; at < samples.size(); at += 80) {
    decoder.feed(std::span<const float>(samples).subspan(
        at, std::min<std::size_t>(80, samples.size() - at)));
    CwOutput output = decoder.take();
    starDoubtful(output);
    text += output.text;
    for (const char c : output.text)
      if (c == '\n')
        lineEndsAt.push_back(static_cast<double>(at + 80) / 8000);
  }
  // Whole lines: as sent, but where a character is marked doubtful ('*').
  ASSERT_EQ(text.size(), sent.size()) << text;
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_TRUE(text[i] == sent[i] || (text[i] == '*' && sent[i] != '\n')) << text;
  ASSERT_EQ(lineEndsAt.size(), 6u);
  int soon = 0;
  for (std::size_t k = 1; k < 6; ++k)
    soon += lineEndsAt[k] - lastElementEnds[k] < 20 * dit + 1.0 ? 1 : 0;
  EXPECT_GE(soon, 4);
}

TEST(CwDecoder, ItsReadingShowsCharactersBeforeTheyAreDecided) {
  // Four lines at -10 dB, fed 10 ms at a time. Below the noise a character
  // is decided only once the readings near the best agree on it; the best
  // reading has it well before: over the characters decided, the median
  // from when the same character first stood at its place in the decided
  // text and the reading after it, to when it was decided, is 0.3 s or
  // more (here 0.6 s; without the reading, 0). Once the input has ended
  // nothing is left unread.
  CwSignalSettings settings = clearSignal();
  settings.snrDb = -10;
  const std::vector<float> samples =
      generateCwSignal(kS1Line + kHLine + kS1Line + kHLine, settings);
  CwDecoder decoder(8000);
  std::string decided; // without spaces and line ends
  std::vector<double> decidedAt;
  testing::FirstShown shown;
  for (std::size_t at = 0; at < samples.size(); at += 80) {
    decoder.feed(std::span<const float>(samples).subspan(
        at, std::min<std::size_t>(80, samples.size() - at)));
    const double seconds = static_cast<double>(at + 80) / 8000;
    for (const char c : decoder.take().text)
      if (c != ' ' && c != '\n') {
        decided += c;
        decidedAt.push_back(seconds);
        shown.show(decided.size() - 1, c, seconds);
      }
    shown.showReading(decided.size(), decoder.tentative(), seconds);
  }
  decoder.finish();
  (void)decoder.take();
  EXPECT_TRUE(decoder.tentative().empty());
  ASSERT_GT(decided.size(), 100u);
  std::vector<double> sooner;
  for (std::size_t j = 0; j < decidedAt.size(); ++j)
    sooner.push_back(decidedAt[j] - shown.at(j, decided[j]));
  std::nth_element(sooner.begin(), sooner.begin() + sooner.size() / 2, sooner.end());
  EXPECT_GE(sooner[sooner.size() / 2], 0.3);
}

TEST(CwDecoder, TextThatIsNoBeaconLineComesThroughAsSent) {
  // Lines weighed against the beacon's layout leave it at their first
  // misfit and are plain Morse from there: notes and other stations are not
  // bent into beacon fields, even at -5 dB.
  const std::string text = "CQ CQ DE DL1ABC K\nQRM LOST A LINE HERE\n" + kS1Line + "TNX 73\n";
  CwSignalSettings settings = clearSignal();
  settings.snrDb = -5;
  EXPECT_EQ(decode(generateCwSignal(text, settings), 8000).output.text, text);
}

TEST(CwDecoder, AMinuteOfNoiseBeforeTheBeaconRisesLeavesNothingBehind) {
  // As a recording of a pass starts: noise only, then the beacon at 0 dB.
  CwSignalSettings settings = clearSignal();
  settings.snrDb = 0;
  settings.leadSeconds = 60;
  const Decoded decoded = decode(generateCwSignal(kS1Line + kHLine, settings), 8000);
  EXPECT_EQ(decoded.output.text, kS1Line + kHLine);
  EXPECT_NEAR(decoded.estimates.toneHz, 700, 3);
  EXPECT_NEAR(decoded.estimates.wordsPerMinute, 20, 1);
}

enum class Quiet { Noise, DigitalSilence, UnkeyedCarrier };

// A minute of each.
std::vector<float> quietSignal(Quiet kind) {
  const std::size_t minute = 60 * 8000;
  switch (kind) {
  case Quiet::Noise: {
    CwSignalSettings noise = clearSignal();
    noise.leadSeconds = 60; // the text is empty: this is all there is
    noise.snrDb = -10;      // noise as with a -10 dB signal
    return generateCwSignal("", noise);
  }
  case Quiet::DigitalSilence: return std::vector<float>(minute, 0.0f);
  case Quiet::UnkeyedCarrier: break;
  }
  // One dah 1000 dits long: a steady carrier.
  CwSignalSettings carrier = clearSignal();
  carrier.leadSeconds = 0;
  carrier.wordsPerMinute = 20.0 / 1000;
  std::vector<float> samples = generateCwSignal("T", carrier);
  samples.resize(minute);
  return samples;
}

class NothingToDecode : public ::testing::TestWithParam<Quiet> {};

TEST_P(NothingToDecode, GivesNoText) {
  const Decoded decoded = decode(quietSignal(GetParam()), 8000);
  EXPECT_EQ(decoded.output.text, "");
  EXPECT_TRUE(decoded.output.lineEnds.empty());
}

std::string quietName(const ::testing::TestParamInfo<Quiet> &info) {
  switch (info.param) {
  case Quiet::Noise: return "Noise";
  case Quiet::DigitalSilence: return "DigitalSilence";
  case Quiet::UnkeyedCarrier: break;
  }
  return "UnkeyedCarrier";
}

INSTANTIATE_TEST_SUITE_P(CwDecoder, NothingToDecode,
                         ::testing::Values(Quiet::Noise, Quiet::DigitalSilence,
                                           Quiet::UnkeyedCarrier),
                         quietName);

TEST(CwDecoder, SamplesThatAreNoNumbersCountAsSilence) {
  std::vector<float> samples = generateCwSignal(kS1Line + kS1Line, clearSignal());
  for (std::size_t at = 100; at < samples.size(); at += 997) {
    samples[at] = std::numeric_limits<float>::quiet_NaN();
    samples[at + 1] = std::numeric_limits<float>::infinity();
    samples[at + 2] = -std::numeric_limits<float>::infinity();
  }
  EXPECT_EQ(decode(samples, 8000).output.text, kS1Line + kS1Line);
}

TEST(CwDecoder, AClickBetweenLinesSpoilsNeitherLine) {
  CwSignalSettings settings = clearSignal();
  settings.snrDb = 0;
  testing::CwSignalGenerator generator(kS1Line + kS1Line, settings);
  std::vector<float> samples(static_cast<std::size_t>(generator.totalSamples()));
  generator.generate(samples);
  // The largest sample the decoder takes, in the middle of the gap between
  // the lines: the second line starts halfway, after 40 dits of 60 ms.
  const std::size_t gapMiddle = samples.size() / 2 - 20 * 480;
  samples[gapMiddle] = std::numeric_limits<float>::max();
  samples[gapMiddle + 1] = -1000.0f;
  EXPECT_EQ(decode(samples, 8000).output.text, kS1Line + kS1Line);
}

TEST(CwDecoder, AVeryStrongSignalIsNoClick) {
  // Lines that start with a single dit after silence: noise 40 dB below the
  // tone, or none at all. (Lines of three characters or more, with a dah,
  // and off the beacon's layout with two: shorter ones, and lone dits, are
  // taken for noise.)
  CwSignalSettings settings = clearSignal();
  settings.wordsPerMinute = 35;
  const std::string text = "E E ETA\n" + kS1Line + "E E ETA\n";
  for (const double snrDb : {40.0, std::numeric_limits<double>::infinity()}) {
    settings.snrDb = snrDb;
    EXPECT_EQ(decode(generateCwSignal(text, settings), 8000).output.text, text) << snrDb << " dB";
  }
}

TEST(CwDecoder, ALineComesOutWhileTheInputGoesOn) {
  // Fed up to the middle of the second line, without an end of input: the
  // first line is out with its line end (text is decided some seconds after
  // it was sent: the levels are measured around each moment).
  const std::vector<float> samples = generateCwSignal(kS1Line + kS1Line, clearSignal());
  CwDecoder decoder(8000);
  decoder.feed(std::span<const float>(samples).first(samples.size() * 3 / 4));
  const std::string text = decoder.take().text;
  EXPECT_TRUE(text.starts_with(kS1Line)) << text;
}

TEST(CwDecoder, HandsOutTheSpectrumItHears) {
  // Two seconds of a sine of amplitude 0.5 at 703.125 Hz, the centre of bin
  // 90 of 7.8125 Hz (8000 Hz over 1024 points): 0.25 of a full-scale sine's
  // power there, whatever the input's rate; 300 Hz away, nothing.
  for (const int rate : {8000, 48000}) {
    std::vector<float> samples(static_cast<std::size_t>(2 * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 703.125 * i / rate));
    CwDecoder decoder(rate);
    decoder.feed(samples);
    const ToneSpectrum spectrum = decoder.spectrum();
    EXPECT_EQ(spectrum.binHz, 7.8125);
    ASSERT_EQ(spectrum.power.size(), 513u) << rate;
    EXPECT_NEAR(spectrum.power[90] / spectrum.sinePower, 0.25, 0.005) << rate;
    EXPECT_LT(spectrum.power[90 + 38] / spectrum.sinePower, 1e-6) << rate;
    EXPECT_LT(spectrum.power[90 - 38] / spectrum.sinePower, 1e-6) << rate;
  }
}

TEST(CwDecoder, BelowTheNoiseWhatItWasUnsureOfIsMarked) {
  // Eight lines at -13 dB: some characters come out wrong (5 of 165 in
  // lines of the right length). At least half of them are among the
  // doubtful ones, which are under a quarter of the right ones (24 of 160),
  // and a clear signal has none.
  const std::string sent = testing::makeBeaconLines(8, 5);
  CwSignalSettings weak = clearSignal();
  weak.snrDb = -13;
  weak.seed = 5;
  const CwOutput output = decode(generateCwSignal(sent, weak), 8000).output;
  const std::vector<std::string> sentLines = testing::splitLines(sent);
  const std::vector<std::string> gotLines = testing::splitLines(output.text);
  ASSERT_EQ(gotLines.size(), sentLines.size()) << output.text;
  std::vector<bool> doubtful(output.text.size(), false);
  for (const std::size_t at : output.doubtful)
    doubtful.at(at) = true;
  int wrong = 0, wrongDoubtful = 0, rightDoubtful = 0, characters = 0;
  std::size_t lineStart = 0;
  for (std::size_t line = 0; line < sentLines.size(); ++line) {
    const std::string &got = gotLines[line];
    if (got.size() == sentLines[line].size()) {
      for (std::size_t i = 0; i < got.size(); ++i) {
        const bool right = got[i] == sentLines[line][i];
        wrong += right ? 0 : 1;
        wrongDoubtful += !right && doubtful[lineStart + i] ? 1 : 0;
        rightDoubtful += right && doubtful[lineStart + i] ? 1 : 0;
        ++characters;
      }
    }
    lineStart += got.size() + 1;
  }
  ASSERT_GT(wrong, 0) << output.text;
  EXPECT_GE(2 * wrongDoubtful, wrong) << output.text;
  EXPECT_LT(4 * rightDoubtful, characters) << output.text;

  EXPECT_TRUE(decode(generateCwSignal(sent, clearSignal()), 8000).output.doubtful.empty());
}

TEST(CwDecoder, DoubtfulCharactersBecomeStarsAndTheLayoutStays) {
  CwOutput output;
  output.text = "S1 8A\nH:1\n";
  output.doubtful = {2, 3, 5, 7, 99};
  starDoubtful(output);
  EXPECT_EQ(output.text, "S1 *A\nH*1\n");
}

TEST(CwDecoder, TakeDrainsAndFinishEndsTheInput) {
  const std::vector<float> samples = generateCwSignal(kS1Line, clearSignal());
  CwDecoder decoder(8000);
  decoder.feed(samples);
  decoder.finish();
  const CwOutput first = decoder.take();
  EXPECT_EQ(first.text, kS1Line);
  EXPECT_EQ(first.lineEnds.size(), 1u);
  const CwOutput second = decoder.take();
  EXPECT_EQ(second.text, "");
  EXPECT_TRUE(second.lineEnds.empty());
  // Samples after the end are ignored.
  decoder.feed(samples);
  decoder.finish();
  EXPECT_EQ(decoder.take().text, "");
}

// The first mark of each line as keyed: the key-down segments that follow a
// silence of a line's gap, or none.
std::vector<double> keyedLineStarts(std::string_view text, const CwSignalSettings &settings) {
  const testing::Keying keying = testing::keyText(text, testing::keyingOf(settings));
  std::vector<double> starts;
  double upSince = 0;
  bool first = true;
  const double gap = settings.lineGapDits * testing::ditSeconds(settings.wordsPerMinute) * 0.9;
  for (const testing::KeySegment &segment : keying.segments) {
    if (!segment.keyDown) {
      upSince = segment.startSeconds;
      continue;
    }
    if (first || segment.startSeconds - upSince >= gap)
      starts.push_back(segment.startSeconds);
    first = false;
  }
  return starts;
}

TEST(CwDecoder, DatesEachLineByItsFirstMark) {
  struct Case {
    double wpm;
    double snrDb;
    double reach; // seconds either side of the first mark
  };
  // Clear signals within a dit or two (0.03-0.1 s measured); at -5 dB the
  // silence before the second line is not heard as one, and that line is
  // dated where its first character was decided (2.4 s late).
  for (const Case c : {Case{20, 20, 0.2}, Case{12, 0, 0.2}, Case{25, -5, 3.0}}) {
    SCOPED_TRACE(c.wpm);
    CwSignalSettings settings;
    settings.wordsPerMinute = c.wpm;
    settings.snrDb = c.snrDb;
    settings.leadSeconds = 3.0;
    const std::string text = kS1Line + kHLine + "S2 6A 5C 41 B2\n" + kS1Line;
    const Decoded decoded = decode(generateCwSignal(text, settings), 8000);
    const std::vector<double> keyed = keyedLineStarts(text, settings);
    ASSERT_EQ(keyed.size(), 4u);
    ASSERT_EQ(decoded.output.lineStarts.size(), 4u) << decoded.output.text;
    for (std::size_t i = 0; i < keyed.size(); ++i)
      EXPECT_NEAR(decoded.output.lineStarts[i], keyed[i], c.reach) << "line " << i + 1;
  }
}

} // namespace
} // namespace quendal::cw
