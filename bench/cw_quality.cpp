// Measures the Morse decoder's character error rate on long synthetic beacon
// recordings: the conditions of the quality table, and the SNR at 20 WPM
// where the error rate passes 5 % and 20 %.
//
//   cw_quality [--lines N] [--seed S]            the table and the SNR sweep
//   cw_quality --table | --sweep                 one of them
//   cw_quality --wpm W --tone HZ --snr DB [--drift R] [--fade DB] [--jitter J]
//              [--show] [--trace]                one condition of your own: --show
//                                                prints both texts, --trace the
//                                                estimates every 10 s

#include "cw/cw_decoder.h"
#include "tests/cw_support/beacon_text.h"
#include "tests/cw_support/cw_signal.h"
#include "tests/cw_support/quality_conditions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace quendal;

struct Measured {
  double errorRate;
  std::int64_t characters;
  int linesRight;
  int lines;
  double audioSeconds;
  double decodeSeconds;
  cw::CwEstimates last;
  std::string received;
};

Measured measure(const std::string &sent, const testing::CwSignalSettings &settings,
                 bool trace = false) {
  testing::CwSignalGenerator generator(sent, settings);
  cw::CwDecoder decoder(settings.sampleRate);
  std::vector<float> block(4096);
  Measured m{};
  double decodeSeconds = 0;
  long blocksDone = 0;
  for (;;) {
    const std::size_t n = generator.generate(block);
    const auto start = std::chrono::steady_clock::now();
    decoder.feed(std::span<const float>(block.data(), n));
    if (n < block.size())
      decoder.finish();
    m.received += decoder.take().text;
    if (trace && (blocksDone++ % 20) == 0) {
      const cw::CwEstimates e = decoder.estimates();
      std::fprintf(stderr, "t=%6.1f s tone %.1f Hz %.1f WPM %.1f dB\n",
                   static_cast<double>(blocksDone) * 4096 / settings.sampleRate, e.toneHz,
                   e.wordsPerMinute, e.snrDb);
    }
    decodeSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (n < block.size())
      break;
  }
  m.last = decoder.estimates();
  m.errorRate = testing::characterErrorRate(sent, m.received);
  m.characters = static_cast<std::int64_t>(sent.size()) - std::count(sent.begin(), sent.end(), ' ');
  const auto sentLines = testing::splitLines(sent);
  const auto receivedLines = testing::splitLines(m.received);
  m.lines = static_cast<int>(sentLines.size());
  for (std::size_t i = 0; i < sentLines.size() && i < receivedLines.size(); ++i)
    m.linesRight += sentLines[i] == receivedLines[i] ? 1 : 0;
  m.audioSeconds = generator.durationSeconds();
  m.decodeSeconds = decodeSeconds;
  return m;
}

void printMeasured(const char *name, const Measured &m) {
  std::printf("%-40s CER %6.3f %%  (%lld chars, %d/%d lines right, %.0f min audio, %.0fx real "
              "time; last: %.1f Hz %.1f WPM %.1f dB)\n",
              name, 100 * m.errorRate, static_cast<long long>(m.characters), m.linesRight, m.lines,
              m.audioSeconds / 60, m.audioSeconds / m.decodeSeconds, m.last.toneHz,
              m.last.wordsPerMinute, m.last.snrDb);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  int lines = 90;
  std::uint64_t seed = 20140305;
  bool table = true;
  bool sweep = true;
  bool own = false;
  bool show = false;
  bool trace = false;
  testing::CwSignalSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
    if (arg == "--lines")
      lines = static_cast<int>(value());
    else if (arg == "--seed")
      seed = static_cast<std::uint64_t>(value());
    else if (arg == "--table")
      sweep = false;
    else if (arg == "--sweep")
      table = false;
    else if (arg == "--show")
      show = true;
    else if (arg == "--trace")
      trace = true;
    else if (arg == "--wpm") {
      settings.wordsPerMinute = value();
      own = true;
    } else if (arg == "--tone") {
      settings.toneHz = value();
      own = true;
    } else if (arg == "--snr") {
      settings.snrDb = value();
      own = true;
    } else if (arg == "--drift") {
      settings.driftHzPerSecond = value();
      own = true;
    } else if (arg == "--fade") {
      settings.fadeDepthDb = value();
      own = true;
    } else if (arg == "--jitter") {
      settings.jitter = value();
      own = true;
    } else {
      std::fprintf(stderr, "cw_quality: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const std::string sent = testing::makeBeaconLines(lines, seed);
  if (own) {
    settings.seed = seed;
    const Measured m = measure(sent, settings, trace);
    printMeasured("own condition", m);
    if (show)
      std::printf("sent:\n%sreceived:\n%s", sent.c_str(), m.received.c_str());
    return 0;
  }
  if (table) {
    for (const testing::QualityCondition &condition : testing::kQualityConditions) {
      const Measured m = measure(sent, testing::settingsFor(condition, seed));
      printMeasured(std::string(condition.name).c_str(), m);
    }
  }
  if (sweep) {
    for (double snr = -8; snr >= -14; snr -= 0.5) {
      testing::CwSignalSettings s;
      s.snrDb = snr;
      s.seed = seed;
      char name[64];
      std::snprintf(name, sizeof name, "20 WPM 700 Hz %+.1f dB", snr);
      printMeasured(name, measure(sent, s));
    }
  }
  return 0;
}
