/*
 * Builds the receiver test cases and scores a decoder's copy of them. makeCase seeds one generator
 * from the seed and the family and draws the keying, pitch and SNR. It keys the beacon text into
 * an envelope and turns that into a tone with the family's fading or pitch track. It then adds
 * QRM, noise, the SSB and CW filters, clicks with a limiter and AGC, in that order, and rounds the
 * result to 16-bit steps; the two families without Morse instead make noise or speech through the
 * same filter and AGC. decodeWithQuendal feeds a case to the decoder in blocks and gathers its
 * text and doubtful offsets, and unmarkedErrors aligns that copy with the sent text to count the
 * errors the star marking does not show.
 */
#include "tests/cw_support/receiver_cases.h"

#include "cw/cw_decoder.h"
#include "tests/cw_support/beacon_text.h"
#include "tests/cw_support/receiver_conditions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace quendal::testing::receiver {

namespace {

// One entry per Family, in the enum's order. The last field is a fraction of characters for
// families with Morse and a count of junk lines per hour for BandNoise and Speech. The ranges text
// describes the draws in makeCase but is not read by it, so a change to a range has to be made in
// both places.
constexpr std::array<FamilyInfo, 18> kFamilies{{
    {Family::SsbFilter, "ssb", "SSB filter 300-2700 Hz, ripple 0.5-3 dB; 0 to +10 dB, 400-2400 Hz",
     "<= 1 %", 0.01},
    {Family::CwFilter500, "cw500", "CW filter 500 Hz (8 poles), tuned within 40 Hz; -3 to +6 dB",
     "<= 1 %", 0.01},
    {Family::CwFilterNarrow, "cwnarrow",
     "CW filter 250 or 100 Hz (8 poles), tuned within a tenth of its width; 0 to +6 dB",
     "<= 2 % (general decoders 1.3-3.4 % at 250 Hz)", 0.02},
    {Family::Agc, "agc",
     "AGC after the filter: attack 1-5 ms, release 0.2-1 s, hang 0-0.3 s; +6 to +25 dB",
     "<= 0.5 % (general decoders 0.6 %)", 0.005},
    {Family::Clicks, "clicks",
     "clicks 1-10 a second, 20-100 x the RMS, limiter at 2-4 x RMS; 0 to +10 dB", "<= 3 %", 0.03},
    {Family::Qrm, "qrm",
     "a second station 150-300 Hz away, 14-32 WPM, 10 dB weaker to as strong; +6 to +15 dB",
     "<= 10 %", 0.10},
    {Family::RayleighFading, "rayleigh", "Rayleigh fading, coherence 0.2-2 s; +6 to +15 dB mean",
     "<= 5 %", 0.05},
    {Family::SpinFading, "spin",
     "|cos| spin fading, a turn every 2-10 s, Doppler 0-20 Hz/s; +6 to +12 dB", "<= 3 %", 0.03},
    {Family::DopplerRamp, "doppler",
     "Doppler ramp 20-100 Hz/s, not retuned (turns at 400 and 2400 Hz); 0 to +10 dB", "<= 2 %",
     0.02},
    {Family::TuningKnob, "knob", "a hand on the knob: steps of 20-80 Hz every 3-10 s; +3 to +10 dB",
     "<= 2 %", 0.02},
    {Family::HandKeying, "hand",
     "hand keying, scatter 10-25 % of each element, dah 2.5-4 dits, 12-25 WPM; +6 to +15 dB",
     "<= 3 %", 0.03},
    {Family::Bug, "bug",
     "a bug: exact dits, dahs of 3.5-5.5 dits by hand (scatter 5-15 %); +6 to +15 dB", "<= 1 %",
     0.01},
    {Family::SoftEdges, "soft", "soft edges of 20-50 % of a dit; +3 to +10 dB", "<= 1 %", 0.01},
    {Family::DahRatio, "weight", "dahs of 2.5-4 dits; +3 to +10 dB", "<= 1 %", 0.01},
    {Family::PassbandEdge, "edge",
     "tone at 2400-2600 Hz, at the SSB filter's edge; noise sloping 10 dB; +3 to +10 dB", "<= 2 %",
     0.02},
    {Family::LeadIn, "leadin",
     "2-6 s of silence, then 2-8 s of noise before the first line; 0 to +10 dB",
     "<= 1 %, first line right", 0.01},
    {Family::BandNoise, "bandnoise", "band noise with clicks (limiter at 2-4 x RMS), AGC; no Morse",
     "<= 1 junk line an hour", 1},
    {Family::Speech, "speech", "speech (espeak-ng or a babble model) in noise, AGC; no Morse",
     "<= 1 junk line an hour", 1},
}};

// Brings the case's peak to at most 0.9 and rounds every sample to 16 bits,
// so that a decoder fed floats and one fed 16-bit samples hear the same.
void finishAudio(std::vector<float> &audio) {
  // Example: a peak of 1.8 gives a gain of 0.5, so a sample of 0.3 becomes 0.15, which times 32767
  // is 4915.05, rounds to 4915 and is stored as 4915 / 32767. A case already within 0.9 keeps its
  // level and is only rounded.
  float peak = 0;
  for (const float sample : audio)
    peak = std::max(peak, std::abs(sample));
  const float gain = peak > 0.9f ? 0.9f / peak : 1.0f;
  for (float &sample : audio)
    sample = std::round(sample * gain * 32767.0f) / 32767.0f;
}

// Every conversion in the pattern must take a double, since all four arguments are passed as
// doubles; arguments the pattern does not use are ignored, and the text is cut at 255 characters.
std::string format(const char *pattern, double a = 0, double b = 0, double c = 0, double d = 0) {
  std::array<char, 256> text{};
  std::snprintf(text.data(), text.size(), pattern, a, b, c, d);
  return text.data();
}

} // namespace

std::span<const FamilyInfo> families() { return kFamilies; }

// A linear search of the table; a value not in it, such as one cast from an integer, throws
// std::invalid_argument.
const FamilyInfo &infoOf(Family family) {
  for (const FamilyInfo &info : kFamilies) {
    if (info.family == family)
      return info;
  }
  throw std::invalid_argument("infoOf: no such family");
}

// Only these two families send no keyed signal; makeCase takes its separate branch on this.
bool hasMorse(Family family) { return family != Family::BandNoise && family != Family::Speech; }

// 18 seconds a line, so 15 lines give 270 s.
double audioSecondsWithoutMorse(int lines) { return 18.0 * lines; }

ReceiverCase makeCase(Family family, std::uint64_t seed, int lines, std::span<const float> speech) {
  constexpr int rate = kSampleRate;
  // The family is mixed into the seed, so the same seed gives unrelated draws in two families.
  // Every draw below comes from this one generator in a fixed order, so adding, removing or
  // reordering a draw shifts every later parameter of every case, held-out cases included.
  std::mt19937_64 random(seed * 0x9e3779b97f4a7c15u + static_cast<std::uint64_t>(family));
  const auto draw = [&random](double low, double high) { return drawBetween(random, low, high); };
  // Each impairment gets a seed of its own from the main stream, so however many numbers a helper
  // consumes inside, the draws after it do not move.
  const auto subSeed = [&random]() { return random(); };
  ReceiverCase result;

  constexpr double amplitude = 0.25;
  // A sine of amplitude 0.25 has mean power 0.25^2 / 2 = 0.03125; every noise level below is set
  // relative to this.
  constexpr double tonePower = amplitude * amplitude / 2;

  if (!hasMorse(family)) {
    const auto count = static_cast<std::size_t>(audioSecondsWithoutMorse(lines) * rate);
    std::vector<float> audio(count, 0.0f);
    // Both no-Morse families draw the AGC settings first, before their own parameters.
    AgcSettings agcSettings;
    agcSettings.attackSeconds = draw(0.001, 0.005);
    agcSettings.releaseSeconds = draw(0.2, 1.0);
    agcSettings.hangSeconds = draw(0, 0.3);
    if (family == Family::BandNoise) {
      // Band noise as loud as a +0..+10 dB beacon's would be, clicks on it.
      addSlopingNoise(audio, tonePower, draw(0, 10), draw(0, 10), 700, rate, subSeed());
      ssbFilter(audio, draw(0.5, 3), rate);
      // The RMS is measured after the filter, so the clicks (20-100 x) and the limiter (2-4 x)
      // scale with the noise the case actually has.
      const double rms = rmsOf(audio);
      const double perSecond = draw(1, 10);
      addClicks(audio, perSecond, 20 * rms, 100 * rms, rate, subSeed());
      const double limit = draw(2, 4);
      clipTo(audio, rms, limit);
      result.drawn = format("clicks %.1f/s, limiter %.1f x RMS", perSecond, limit);
    } else {
      std::vector<float> voice;
      // Without supplied speech the babble model makes the voice; supplied speech shorter than the
      // case is repeated from its start.
      if (speech.empty()) {
        voice = babble(count, rate, subSeed());
      } else {
        voice.resize(count);
        for (std::size_t n = 0; n < count; ++n)
          voice[n] = speech[n % speech.size()];
      }
      // The voice is halved before its power is measured, and addWhiteNoise takes that power in
      // place of a tone's, so snr is counted against the voice.
      const double snr = draw(10, 30);
      for (std::size_t n = 0; n < count; ++n)
        audio[n] = static_cast<float>(0.5 * voice[n]);
      // The voice's power in its own words stands `snr` above the noise.
      const double voicePower = rmsOf(audio) * rmsOf(audio);
      addWhiteNoise(audio, voicePower, snr, rate, subSeed());
      ssbFilter(audio, draw(0.5, 3), rate);
      result.drawn = std::string(speech.empty() ? "babble model" : "espeak-ng") +
                     format(", %.0f dB over the noise", snr);
    }
    agc(audio, agcSettings, rate);
    finishAudio(audio);
    result.audio = std::move(audio);
    return result;
  }

  // The beacon text is made from seed and lines alone, not from the family-mixed generator, so
  // every family with Morse sends the same lines for a given seed.
  result.sent = makeBeaconLines(lines, seed);
  KeyStyle style;
  // Speed, edge time, pitch and SNR are drawn for every family, so the number of draws up to here
  // is the same for all; the switches below override some of them with further draws.
  style.wordsPerMinute = draw(16, 28);
  style.edgeSeconds = draw(0.003, 0.008);
  double toneHz = draw(500, 1000);
  double snrDb = draw(3, 10);
  double leadSilence = 0;
  std::string drawn;
  switch (family) {
  case Family::SsbFilter:
    toneHz = draw(400, 2400);
    snrDb = draw(0, 10);
    break;
  case Family::CwFilter500: snrDb = draw(-3, 6); break;
  case Family::CwFilterNarrow: snrDb = draw(0, 6); break;
  case Family::Clicks:
  case Family::DopplerRamp:
  case Family::LeadIn: snrDb = draw(0, 10); break;
  case Family::Agc: snrDb = draw(6, 25); break;
  case Family::Qrm:
  case Family::RayleighFading:
  case Family::HandKeying:
  case Family::Bug: snrDb = draw(6, 15); break;
  case Family::SpinFading: snrDb = draw(6, 12); break;
  case Family::PassbandEdge: toneHz = draw(2400, 2600); break;
  default: break;
  }

  // How the key is worked.
  switch (family) {
  case Family::HandKeying:
    style.wordsPerMinute = draw(12, 25);
    style.scatter = draw(0.10, 0.25);
    style.dahDits = draw(2.5, 4);
    drawn = format("scatter %.0f %%, dah %.2f dits, ", 100 * style.scatter, style.dahDits);
    break;
  case Family::Bug:
    style.bug = true;
    style.bugDahDits = draw(3.5, 5.5);
    style.scatter = draw(0.05, 0.15);
    drawn = format("dahs %.2f dits, scatter %.0f %%, ", style.bugDahDits, 100 * style.scatter);
    break;
  case Family::SoftEdges:
    // The edge is 20-50 % of a dit of 1.2 / WPM seconds: at 20 WPM a dit is 60 ms, and a fraction
    // of 0.3 gives 18 ms; the description divides by the dit again to print the fraction.
    style.edgeSeconds = draw(0.2, 0.5) * 1.2 / style.wordsPerMinute;
    drawn = format("edges %.0f ms (%.0f %% of a dit), ", 1000 * style.edgeSeconds,
                   100 * style.edgeSeconds * style.wordsPerMinute / 1.2);
    break;
  case Family::DahRatio:
    style.dahDits = draw(2.5, 4);
    drawn = format("dah %.2f dits, ", style.dahDits);
    break;
  case Family::LeadIn:
    // The silence is inserted only at the end, after noise and filters, so it stays exactly zero;
    // the noise-only lead comes from leadSeconds of key-up at the start of the envelope, which
    // does get noise.
    leadSilence = draw(2, 6);
    style.leadSeconds = draw(2, 8);
    drawn = format("%.1f s silence, %.1f s noise, ", leadSilence, style.leadSeconds);
    break;
  default: break;
  }
  drawn += format("%.1f WPM, %.0f Hz, %+.1f dB", style.wordsPerMinute, toneHz, snrDb);

  const std::vector<float> envelope = keyEnvelope(result.sent, style, rate, subSeed());
  // The case's length in seconds before any lead silence; the tuning knob and the QRM text are
  // sized from it.
  const double seconds = static_cast<double>(envelope.size()) / rate;

  // The pitch and the level as the tone arrives.
  FrequencyTrack track = steadyTone(toneHz);
  std::vector<std::complex<float>> gain;
  switch (family) {
  case Family::RayleighFading: {
    // Drawn uniformly in the logarithm, so 0.2-0.63 s is as likely as 0.63-2 s.
    const double coherence = std::exp(draw(std::log(0.2), std::log(2.0)));
    gain = rayleighFading(envelope.size(), rate, coherence, subSeed());
    drawn += format(", coherence %.2f s", coherence);
    break;
  }
  case Family::SpinFading: {
    const double turn = draw(2, 10);
    // A random sign makes the drift run up or down; the parity draw takes one number from the main
    // generator.
    const double rampRate = draw(0, 20) * (random() % 2 == 0 ? 1 : -1);
    // The last draw sets where in the turn the case starts, so the first null does not always fall
    // at the same time.
    gain = spinFading(envelope.size(), rate, turn, draw(0, 1));
    // The pitch folds back at 400 and 1400 Hz, a band that holds every default pitch of 500-1000
    // Hz.
    track = dopplerRamp(toneHz, rampRate, 400, 1400);
    drawn += format(", a turn in %.1f s, %+.0f Hz/s", turn, rampRate);
    break;
  }
  case Family::DopplerRamp: {
    const double rampRate = draw(20, 100) * (random() % 2 == 0 ? 1 : -1);
    // Folds at 400 and 2400 Hz: at +100 Hz/s from 1000 Hz the pitch reaches 2400 Hz after 14 s and
    // is back at 1800 Hz at 20 s.
    track = dopplerRamp(toneHz, rampRate, 400, 2400);
    drawn += format(", %+.0f Hz/s", rampRate);
    break;
  }
  case Family::TuningKnob: {
    const double step = draw(20, 80);
    const double every = draw(3, 10);
    // Turns land at random times over the whole case, with mean gap every, and the pitch stays
    // within 400-1400 Hz.
    track = tuningKnob(toneHz, step, every, 400, 1400, seconds, subSeed());
    drawn += format(", steps of %.0f Hz every %.1f s", step, every);
    break;
  }
  default: break;
  }
  // gain stays empty outside the two fading families, and keyedTone then keeps the amplitude
  // fixed.
  std::vector<float> audio = keyedTone(envelope, track, amplitude, rate, gain);

  if (family == Family::Qrm) {
    KeyStyle other;
    other.wordsPerMinute = draw(14, 32);
    other.leadSeconds = draw(0, 3);
    other.lineGapDits = 20;
    const double offset = draw(150, 300) * (random() % 2 == 0 ? 1 : -1);
    const double levelDb = draw(-10, 0);
    // Asks for enough text to fill the case: 120 s at 20 WPM gives 400 characters. The envelope is
    // then cut, or padded with key-up, to the wanted signal's length so that the two can be summed
    // sample by sample.
    const std::size_t characters = static_cast<std::size_t>(seconds * other.wordsPerMinute / 6);
    std::vector<float> otherKey =
        keyEnvelope(otherStationText(characters, subSeed()), other, rate, subSeed());
    otherKey.resize(audio.size(), 0.0f);
    const std::vector<float> qrm = keyedTone(otherKey, steadyTone(toneHz + offset),
                                             amplitude * std::pow(10.0, levelDb / 20), rate);
    for (std::size_t n = 0; n < audio.size(); ++n)
      audio[n] += qrm[n];
    drawn += format(", QRM %+.0f Hz, %.1f WPM, %+.1f dB", offset, other.wordsPerMinute, levelDb);
  }

  if (family == Family::PassbandEdge) {
    // The noise falls 10 dB from 300 to 2700 Hz and is scaled to match white noise at the tone's
    // own pitch, so snrDb still holds at the tone.
    addSlopingNoise(audio, tonePower, snrDb, 10, toneHz, rate, subSeed());
  } else {
    addWhiteNoise(audio, tonePower, snrDb, rate, subSeed());
  }

  // The receiver: its SSB filter, for some families a CW filter after it.
  const double ripple = draw(0.5, 3);
  ssbFilter(audio, ripple, rate);
  if (family == Family::CwFilter500 || family == Family::CwFilterNarrow) {
    // The centre is off by at most a tenth of the width and never more than 40 Hz: ±40 Hz for 500
    // Hz, ±25 Hz for 250 Hz, ±10 Hz for 100 Hz.
    const double width = family == Family::CwFilter500 ? 500 : (random() % 2 == 0 ? 250 : 100);
    const double centre = toneHz + draw(-0.1, 0.1) * std::min(400.0, width);
    cwFilter(audio, centre, width, 4, rate);
    drawn += format(", CW filter %.0f Hz at %+.0f Hz", width, centre - toneHz);
  }
  if (family == Family::Clicks) {
    // The filter is linear: the clicks go through it on their own, and the
    // limiter clips at a multiple of the RMS without them.
    const double rms = rmsOf(audio);
    std::vector<float> clicks(audio.size(), 0.0f);
    const double perSecond = draw(1, 10);
    addClicks(clicks, perSecond, 20 * rms, 100 * rms, rate, subSeed());
    ssbFilter(clicks, ripple, rate);
    for (std::size_t n = 0; n < audio.size(); ++n)
      audio[n] += clicks[n];
    const double limit = draw(2, 4);
    clipTo(audio, rms, limit);
    drawn += format(", clicks %.1f/s, limiter %.1f x RMS", perSecond, limit);
  }
  if (family == Family::Agc) {
    AgcSettings settings;
    settings.attackSeconds = draw(0.001, 0.005);
    settings.releaseSeconds = draw(0.2, 1.0);
    settings.hangSeconds = draw(0, 0.3);
    agc(audio, settings, rate);
    drawn += format(", AGC %.1f ms / %.2f s / hang %.2f s", 1000 * settings.attackSeconds,
                    settings.releaseSeconds, settings.hangSeconds);
  }
  if (leadSilence > 0)
    audio.insert(audio.begin(), static_cast<std::size_t>(leadSilence * rate), 0.0f);

  finishAudio(audio);
  result.audio = std::move(audio);
  result.drawn = drawn;
  return result;
}

Copy decodeWithQuendal(std::span<const float> audio, const cw::CwSettings &settings) {
  cw::CwDecoder decoder(kSampleRate, settings);
  Copy copy;
  const auto keep = [&copy](const cw::CwOutput &output) {
    // Each output's doubtful offsets count from the start of its own text, so they are shifted by
    // the length of the text already kept to point into the whole copy.
    for (const std::size_t at : output.doubtful)
      copy.doubtful.push_back(copy.text.size() + at);
    copy.text += output.text;
  };
  constexpr std::size_t kBlock = 4096;
  // The last block is shorter when the length is not a multiple of 4096; empty audio skips the
  // loop, and finish and take still run once.
  for (std::size_t at = 0; at < audio.size(); at += kBlock) {
    decoder.feed(audio.subspan(at, std::min(kBlock, audio.size() - at)));
    keep(decoder.take());
  }
  // finish flushes what the decoder still holds, so the last take can add text after the loop.
  decoder.finish();
  keep(decoder.take());
  return copy;
}

std::int64_t unmarkedErrors(std::string_view sent, const Copy &copy) {
  // A copy of the text with its doubtful offsets, marked by starDoubtful; it is read below at the
  // same positions as copy.text.
  cw::CwOutput starred{copy.text, copy.doubtful, {}, {}, {}};
  cw::starDoubtful(starred);
  std::string a;
  // Spaces are dropped from both sides, so word-gap errors do not count, while line ends stay
  // characters.
  for (const char c : sent) {
    if (c != ' ')
      a += c;
  }
  std::string b;           // the received text without spaces
  std::vector<char> shown; // whether each of b is marked '*' (or an unknown pattern)
  for (std::size_t i = 0; i < copy.text.size(); ++i) {
    if (copy.text[i] == ' ')
      continue;
    b += copy.text[i];
    shown.push_back(starred.text[i] == '*' ? 1 : 0);
  }
  const std::size_t n = a.size(), m = b.size();
  // An edit-distance table of (n+1) x (m+1) entries, row by row: a lost, extra or wrong character
  // costs 1 and a match 0.
  std::vector<std::int64_t> d((n + 1) * (m + 1));
  const auto at = [m](std::size_t i, std::size_t j) { return i * (m + 1) + j; };
  for (std::size_t i = 0; i <= n; ++i)
    d[at(i, 0)] = static_cast<std::int64_t>(i);
  for (std::size_t j = 0; j <= m; ++j)
    d[at(0, j)] = static_cast<std::int64_t>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      d[at(i, j)] = std::min({d[at(i - 1, j)] + 1, d[at(i, j - 1)] + 1,
                              d[at(i - 1, j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
  }
  std::int64_t unmarked = 0;
  // Walks back from the corner along one least-cost path, preferring a match or substitution, then
  // an extra received character, then a lost sent one. Example: sent AB against received AXB has
  // distance 1; X unmarked counts one unmarked error, X shown as '*' counts none.
  for (std::size_t i = n, j = m; i > 0 || j > 0;) {
    if (i > 0 && j > 0 && d[at(i, j)] == d[at(i - 1, j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1)) {
      unmarked += a[i - 1] != b[j - 1] && shown[j - 1] == 0 ? 1 : 0;
      --i;
      --j;
    } else if (j > 0 && d[at(i, j)] == d[at(i, j - 1)] + 1) {
      unmarked += shown[j - 1] == 0 ? 1 : 0;
      --j;
    } else {
      ++unmarked; // a sent character lost shows nowhere
      --i;
    }
  }
  return unmarked;
}

// Example: AB, then a line holding only a space, then C with no closing line end counts 2, since
// the last line counts without a line end.
int nonEmptyLines(std::string_view text) {
  int lines = 0;
  bool something = false;
  for (const char c : text) {
    if (c == '\n') {
      lines += something ? 1 : 0;
      something = false;
    } else if (c != ' ') {
      something = true;
    }
  }
  return lines + (something ? 1 : 0);
}

} // namespace quendal::testing::receiver
