// Measures the Morse decoder's character error rate on long synthetic beacon
// recordings: the rows of the quality table (today's conditions, the edges of
// the speed and pitch ranges, simulated satellite passes and copy below the
// noise), and a sweep at 20 WPM from -8 to -16 dB in steps of 0.5 dB, where
// the error rate passes 5 % and 20 %.
//
//   cw_quality [--lines N] [--seed S] [--wav DIR]   the table and the SNR sweep
//   cw_quality --table | --sweep                    one of them
//   cw_quality --only TEXT                          the rows whose name holds TEXT
//   cw_quality --wpm W --tone HZ --snr DB [--drift R] [--fade DB] [--jitter J]
//              [--show] [--trace]                   one condition of your own
//   cw_quality --delay [--wpm W --snr DB ...]       when characters come out
//   cw_quality --delay --only TEXT                  the same for rows of the table
//   cw_quality ... --set STAGE.NAME=VALUE           with a tuning of the decoder
//                                                   changed (repeatable)
//   cw_quality --list-settings                      the tunings and their defaults
//
// The table gives each row's target, its character error rate, the lines
// right (exactly) and whole (not split, merged or preceded by a stray line;
// tests/cw_support/beacon_text.h), and whether the row meets its target.
// --show prints both texts (with '^' under the characters marked doubtful),
// --trace the estimates every 10 s (to stderr).
// --lines sets the beacon lines per row (90 by default); a pass row sends
// those of them that fit in its six minutes, and with fewer lines is a
// shorter pass around closest approach. --wav DIR also writes each signal
// decoded, as DIR/NAME.wav (16-bit, for listening or for quendal-cw), scaled
// down to fit when its peak is beyond full scale (noisy rows).
// --delay decodes one condition (20 WPM, 700 Hz, +10 dB unless given; 20
// lines unless --lines) in blocks of 10 ms and gives the decision delay of
// its characters: from the end of a character's last element to the block
// after which take() handed it out, for the characters that came out right
// (sent and decoded text aligned by edit distance), in dits and seconds;
// and when the same character was first shown at its place, decided or as
// the decoder's tentative reading.

#include "cw/cw_decoder.h"
#include "cw/morse_code.h"
#include "cw/morse_lattice.h"
#include "cw/settings_registry.h"
#include "tests/cw_support/audio_file_writer.h"
#include "tests/cw_support/beacon_text.h"
#include "tests/cw_support/cw_signal.h"
#include "tests/cw_support/first_shown.h"
#include "tests/cw_support/morse_keying.h"
#include "tests/cw_support/quality_conditions.h"
#include "tests/cw_support/reach_and_pass_rows.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace quendal;

struct Measured {
  double errorRate;
  std::int64_t characters;
  int linesRight;
  int linesWhole;
  int lines;
  double audioSeconds;
  double decodeSeconds;
  cw::CwEstimates last;
  std::string received;
  std::vector<std::size_t> doubtful; // offsets in `received`
  // Of the characters received (spaces and line ends aside): those right,
  // those wrong (or extra), and of each those marked doubtful.
  std::int64_t right = 0, wrong = 0, rightDoubtful = 0, wrongDoubtful = 0;
};

struct Options {
  bool trace = false;
  bool show = false;
  std::string wavDirectory; // empty: no files
  cw::CwSettings decoder;   // the decoder's tunings (--set)
};

// `name` with every character but letters, digits, '.', '+' and '-' made '_'.
std::string fileNameOf(std::string name) {
  for (char &c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr(".+-", c) == nullptr)
      c = '_';
  }
  return name;
}

// The gain that brings the largest sample of `signal`, made again from the
// same row, to 0.99 of full scale (1 when it fits).
float gainToFit(testing::RowSignal signal) {
  std::vector<float> block(65536);
  float peak = 0;
  for (std::size_t n; (n = signal.generate(block)) > 0;) {
    for (std::size_t i = 0; i < n; ++i)
      peak = std::max(peak, std::abs(block[i]));
  }
  return peak > 0.99f ? 0.99f / peak : 1.0f;
}

std::vector<std::pair<std::size_t, std::size_t>> matchedPairs(const std::string &a,
                                                              const std::string &b);

// Sorts the characters received into right and wrong (by an alignment of
// least edit distance with those sent) and counts the doubtful of each.
void countDoubtful(const std::string &sent, Measured &m) {
  std::vector<char> right(m.received.size(), 0);
  for (const auto &[s, r] : matchedPairs(sent, m.received))
    right[r] = 1;
  std::vector<char> doubtful(m.received.size(), 0);
  for (const std::size_t at : m.doubtful)
    doubtful[at] = 1;
  for (std::size_t i = 0; i < m.received.size(); ++i) {
    if (m.received[i] == ' ' || m.received[i] == '\n')
      continue;
    if (right[i] != 0) {
      ++m.right;
      m.rightDoubtful += doubtful[i];
    } else {
      ++m.wrong;
      m.wrongDoubtful += doubtful[i];
    }
  }
}

double share(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

Measured measure(const testing::QualityRow &row, int lines, std::uint64_t seed,
                 const std::string &name, const Options &options) {
  testing::RowSignal signal(row, lines, seed);
  const std::string wavPath = options.wavDirectory + "/" + fileNameOf(name) + ".wav";
  std::unique_ptr<testing::AudioFileWriter> wav;
  float wavGain = 1;
  std::vector<float> scaled;
  if (!options.wavDirectory.empty()) {
    wav = std::make_unique<testing::AudioFileWriter>(wavPath, signal.sampleRate(), 1,
                                                     SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    wavGain = gainToFit(testing::RowSignal(row, lines, seed));
  }
  const std::string &sent = signal.sent();
  cw::CwDecoder decoder(signal.sampleRate(), options.decoder);
  std::vector<float> block(4096);
  Measured m{};
  double decodeSeconds = 0;
  long blocksDone = 0;
  for (;;) {
    const std::size_t n = signal.generate(block);
    if (wav) {
      scaled.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
      for (float &sample : scaled)
        sample *= wavGain;
      wav->write(scaled);
    }
    const auto start = std::chrono::steady_clock::now();
    decoder.feed(std::span<const float>(block.data(), n));
    if (n < block.size())
      decoder.finish();
    const cw::CwOutput output = decoder.take();
    for (const std::size_t at : output.doubtful)
      m.doubtful.push_back(m.received.size() + at);
    m.received += output.text;
    if (options.trace && (blocksDone++ % 20) == 0) {
      const cw::CwEstimates e = decoder.estimates();
      std::fprintf(stderr, "t=%6.1f s tone %.1f Hz %.1f WPM %.1f dB\n",
                   static_cast<double>(blocksDone) * 4096 / signal.sampleRate(), e.toneHz,
                   e.wordsPerMinute, e.snrDb);
    }
    decodeSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (n < block.size())
      break;
  }
  if (wav) {
    const std::string error = wav->close();
    if (!error.empty())
      std::fprintf(stderr, "cw_quality: cannot write %s: %s\n", wavPath.c_str(), error.c_str());
    else if (wavGain < 1)
      std::fprintf(stderr, "cw_quality: %s scaled by %.1f dB to fit\n", wavPath.c_str(),
                   20 * std::log10(wavGain));
  }
  m.last = decoder.estimates();
  m.errorRate = testing::characterErrorRate(sent, m.received);
  m.characters = static_cast<std::int64_t>(sent.size()) - std::count(sent.begin(), sent.end(), ' ');
  const auto sentLines = testing::splitLines(sent);
  const auto receivedLines = testing::splitLines(m.received);
  m.lines = static_cast<int>(sentLines.size());
  for (std::size_t i = 0; i < sentLines.size() && i < receivedLines.size(); ++i)
    m.linesRight += sentLines[i] == receivedLines[i] ? 1 : 0;
  m.linesWhole = testing::wholeLines(sent, m.received);
  countDoubtful(sent, m);
  m.audioSeconds = signal.durationSeconds();
  m.decodeSeconds = decodeSeconds;
  if (options.show) {
    // Under each received line, '^' under the characters marked doubtful.
    std::string marks(m.received.size(), ' ');
    for (std::size_t i = 0; i < m.received.size(); ++i) {
      if (m.received[i] == '\n')
        marks[i] = '\n';
    }
    for (const std::size_t at : m.doubtful)
      marks[at] = m.received[at] == '\n' ? '\n' : '^';
    std::printf("sent:\n%sreceived:\n", sent.c_str());
    std::size_t start = 0;
    for (std::size_t end; (end = m.received.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::printf("%.*s\n", static_cast<int>(end - start), m.received.c_str() + start);
      const std::string under = marks.substr(start, end - start);
      if (under.find('^') != std::string::npos)
        std::printf("%s\n", under.c_str());
    }
  }
  return m;
}

void printDoubtful(const Measured &m) {
  std::printf("    doubtful: %lld of %lld wrong (%.1f %%), %lld of %lld right (%.2f %%)\n",
              static_cast<long long>(m.wrongDoubtful), static_cast<long long>(m.wrong),
              share(m.wrongDoubtful, m.wrong), static_cast<long long>(m.rightDoubtful),
              static_cast<long long>(m.right), share(m.rightDoubtful, m.right));
  std::fflush(stdout);
}

void printMeasured(const char *name, const Measured &m) {
  std::printf("%-40s CER %6.3f %%  (%lld chars, %d/%d lines right, %.0f min audio, %.0fx real "
              "time; last: %.1f Hz %.1f WPM %.1f dB)\n",
              name, 100 * m.errorRate, static_cast<long long>(m.characters), m.linesRight, m.lines,
              m.audioSeconds / 60, m.audioSeconds / m.decodeSeconds, m.last.toneHz,
              m.last.wordsPerMinute, m.last.snrDb);
  printDoubtful(m);
}

std::string targetOf(const testing::QualityRow &row) {
  if (row.largestErrorRate == 0)
    return "0 %, every line right";
  char text[64];
  std::snprintf(text, sizeof text, "<= %.1f %%%s", 100 * row.largestErrorRate,
                row.linesWhole ? ", lines whole" : "");
  return text;
}

bool meets(const testing::QualityRow &row, const Measured &m) {
  if (m.errorRate > row.largestErrorRate)
    return false;
  if (row.largestErrorRate == 0 && m.linesRight != m.lines)
    return false;
  return !row.linesWhole || m.linesWhole == m.lines;
}

void printRow(const testing::QualityRow &row, const Measured &m) {
  std::printf("%-50s %-22s %7.3f %%  %4d/%-4d %4d/%-4d %-4s (%lld chars, %.1f min audio, %.0fx "
              "real time; last: %.1f Hz %.1f WPM %.1f dB)\n",
              row.name.c_str(), targetOf(row).c_str(), 100 * m.errorRate, m.linesRight, m.lines,
              m.linesWhole, m.lines, meets(row, m) ? "yes" : "no",
              static_cast<long long>(m.characters), m.audioSeconds / 60,
              m.audioSeconds / m.decodeSeconds, m.last.toneHz, m.last.wordsPerMinute, m.last.snrDb);
  printDoubtful(m);
}

// For each character of `sent` that is no space or line end, the end of its
// last element in `keying` (seconds).
std::vector<double> lastElementEnds(const std::string &sent, const testing::Keying &keying) {
  std::vector<double> ends;
  std::size_t segment = 0;
  for (const char c : sent) {
    if (c == ' ' || c == '\n')
      continue;
    double end = 0;
    for (std::size_t mark = cw::elementsOf(c).size(); mark > 0; --mark) {
      while (segment < keying.segments.size() && !keying.segments[segment].keyDown)
        ++segment;
      end = segment + 1 < keying.segments.size() ? keying.segments[segment + 1].startSeconds
                                                 : keying.endSeconds;
      ++segment;
    }
    ends.push_back(end);
  }
  return ends;
}

// Pairs of indices (into `a`, into `b`) of the characters that an alignment
// of least edit distance keeps as they are.
std::vector<std::pair<std::size_t, std::size_t>> matchedPairs(const std::string &a,
                                                              const std::string &b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<int> cost((n + 1) * (m + 1));
  const auto at = [&](std::size_t i, std::size_t j) -> int & { return cost[i * (m + 1) + j]; };
  for (std::size_t i = 0; i <= n; ++i)
    at(i, 0) = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j)
    at(0, j) = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j)
      at(i, j) = std::min(
          {at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1)});
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = n, j = m; i > 0 && j > 0;) {
    if (a[i - 1] == b[j - 1] && at(i, j) == at(i - 1, j - 1)) {
      pairs.emplace_back(i - 1, j - 1);
      --i;
      --j;
    } else if (at(i, j) == at(i - 1, j - 1) + 1) {
      --i;
      --j;
    } else if (at(i, j) == at(i - 1, j) + 1) {
      --i;
    } else {
      --j;
    }
  }
  std::reverse(pairs.begin(), pairs.end());
  return pairs;
}

int measureDelay(testing::CwSignalSettings settings, int lines, std::uint64_t seed,
                 const cw::CwSettings &decoderSettings) {
  settings.seed = seed;
  const std::string sent = testing::makeBeaconLines(lines, seed);
  const std::vector<double> ends =
      lastElementEnds(sent, testing::keyText(sent, testing::keyingOf(settings)));
  testing::CwSignalGenerator generator(sent, settings);
  cw::CwDecoder decoder(settings.sampleRate, decoderSettings);
  const auto blockSize = static_cast<std::size_t>(settings.sampleRate / 100);
  std::vector<float> block(blockSize);
  std::string received; // no spaces or line ends
  std::vector<double> receivedAt;
  std::vector<double> lineEndsAt; // when each line end came out
  testing::FirstShown shown;      // decided or as the decoder's reading
  std::int64_t fed = 0;
  for (;;) {
    const std::size_t n = generator.generate(block);
    decoder.feed(std::span<const float>(block.data(), n));
    fed += static_cast<std::int64_t>(n);
    if (n < block.size())
      decoder.finish();
    for (const char c : decoder.take().text) {
      if (c == '\n')
        lineEndsAt.push_back(static_cast<double>(fed) / settings.sampleRate);
      if (c == ' ' || c == '\n')
        continue;
      received += c;
      receivedAt.push_back(static_cast<double>(fed) / settings.sampleRate);
      shown.show(received.size() - 1, c, receivedAt.back());
    }
    shown.showReading(received.size(), decoder.tentative(),
                      static_cast<double>(fed) / settings.sampleRate);
    if (n < block.size())
      break;
  }
  std::string sentCharacters;
  std::vector<std::size_t> lineLast; // the last character of each line sent
  for (const char c : sent) {
    if (c == '\n' && !sentCharacters.empty())
      lineLast.push_back(sentCharacters.size() - 1);
    if (c != ' ' && c != '\n')
      sentCharacters += c;
  }
  const double dit = 1.2 / settings.wordsPerMinute;
  std::vector<double> delays;
  std::vector<double> shownDelays;
  for (const auto &[i, j] : matchedPairs(sentCharacters, received)) {
    delays.push_back((receivedAt[j] - ends[i]) / dit);
    shownDelays.push_back((shown.at(j, received[j]) - ends[i]) / dit);
  }
  if (delays.empty()) {
    std::printf("no character came out right\n");
    return 1;
  }
  std::sort(delays.begin(), delays.end());
  const double median = delays[delays.size() / 2];
  const double p95 = delays[std::min(delays.size() - 1, delays.size() * 95 / 100)];
  std::printf("%.0f WPM %.0f Hz %+.1f dB: %zu of %zu characters right; decision delay median %.1f "
              "dits (%.2f s), 95th percentile %.1f dits (%.2f s)\n",
              settings.wordsPerMinute, settings.toneHz, settings.snrDb, delays.size(),
              sentCharacters.size(), median, median * dit, p95, p95 * dit);
  // The same character shown first at its place, decided or tentative.
  std::sort(shownDelays.begin(), shownDelays.end());
  const double shownMedian = shownDelays[shownDelays.size() / 2];
  const double shownP95 =
      shownDelays[std::min(shownDelays.size() - 1, shownDelays.size() * 95 / 100)];
  std::printf("shown first (decided or tentative): median %.1f dits (%.2f s), 95th percentile "
              "%.1f dits (%.2f s)\n",
              shownMedian, shownMedian * dit, shownP95, shownP95 * dit);
  // A line end, from when the silence after the line's last element reached
  // the 20 dits that end a line (of the gaps heard, with Farnsworth timing).
  if (lineEndsAt.size() != lineLast.size()) {
    std::printf("line ends: %zu for %zu lines, not measured\n", lineEndsAt.size(), lineLast.size());
    return 0;
  }
  const double spacing = settings.spacingWordsPerMinute > 0
                             ? settings.wordsPerMinute / settings.spacingWordsPerMinute
                             : 1.0;
  std::vector<double> lineDelays;
  for (std::size_t k = 0; k < lineLast.size(); ++k)
    lineDelays.push_back(lineEndsAt[k] - ends[lineLast[k]] - cw::kLineGapDits * dit * spacing);
  std::sort(lineDelays.begin(), lineDelays.end());
  std::printf(
      "line ends: median %.2f s, 95th percentile %.2f s after the silence was long enough\n",
      lineDelays[lineDelays.size() / 2],
      lineDelays[std::min(lineDelays.size() - 1, lineDelays.size() * 95 / 100)]);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  int lines = 90;
  std::uint64_t seed = 20140305;
  bool table = true;
  bool sweep = true;
  bool own = false;
  bool delay = false;
  int delayLines = 20;
  std::string only;
  Options options;
  testing::CwSignalSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
    auto text = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--lines")
      lines = delayLines = static_cast<int>(value());
    else if (arg == "--delay")
      delay = true;
    else if (arg == "--seed")
      seed = static_cast<std::uint64_t>(value());
    else if (arg == "--table")
      sweep = false;
    else if (arg == "--sweep")
      table = false;
    else if (arg == "--only") {
      only = text();
      sweep = false;
    } else if (arg == "--wav")
      options.wavDirectory = text();
    else if (arg == "--show")
      options.show = true;
    else if (arg == "--trace")
      options.trace = true;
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
    } else if (arg == "--set") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "cw_quality: --set needs STAGE.NAME=VALUE\n");
        return 2;
      }
      const std::string error = cw::applySetting(options.decoder, argv[++i]);
      if (!error.empty()) {
        std::fprintf(stderr, "cw_quality: --set: %s (--list-settings lists them)\n", error.c_str());
        return 2;
      }
    } else if (arg == "--list-settings") {
      const cw::CwSettings defaults;
      for (const cw::SettingName &setting : cw::settingNames())
        std::printf("%-34s %-10s %.*s\n", std::string(setting.name).c_str(),
                    cw::settingValue(defaults, setting).c_str(),
                    static_cast<int>(setting.description.size()), setting.description.data());
      return 0;
    } else {
      std::fprintf(stderr, "cw_quality: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (const std::string error = cw::checkSettings(options.decoder); !error.empty()) {
    std::fprintf(stderr, "cw_quality: --set: %s\n", error.c_str());
    return 2;
  }
  if (delay && !only.empty()) {
    // The rows of the table whose name holds `only` (but the passes).
    int status = 0;
    for (const testing::QualityRow &row : testing::allQualityRows()) {
      const auto *rowSettings = std::get_if<testing::CwSignalSettings>(&row.signal);
      if (rowSettings == nullptr || row.name.find(only) == std::string::npos)
        continue;
      std::printf("%s\n", row.name.c_str());
      status |= measureDelay(*rowSettings, delayLines, seed, options.decoder);
    }
    return status;
  }
  if (delay) {
    if (!std::isfinite(settings.snrDb))
      settings.snrDb = 10;
    return measureDelay(settings, delayLines, seed, options.decoder);
  }
  if (own) {
    const testing::QualityRow row{"own", 0, false, settings};
    printMeasured("own condition", measure(row, lines, seed, row.name, options));
    return 0;
  }
  if (table) {
    std::printf("%-50s %-22s %9s  %-9s %-9s %-4s\n", "row", "target", "CER", "right", "whole",
                "meets");
    int rows = 0;
    int met = 0;
    for (const testing::QualityRow &row : testing::allQualityRows()) {
      if (row.name.find(only) == std::string::npos)
        continue;
      const Measured m = measure(row, lines, seed, row.name, options);
      printRow(row, m);
      ++rows;
      met += meets(row, m) ? 1 : 0;
    }
    std::printf("%d of %d rows meet their target\n", met, rows);
  }
  if (sweep) {
    for (double snr = -8; snr >= -16; snr -= 0.5) {
      testing::CwSignalSettings s;
      s.snrDb = snr;
      char name[64];
      std::snprintf(name, sizeof name, "20 WPM 700 Hz %+.1f dB", snr);
      const testing::QualityRow row{name, 0, false, s};
      printMeasured(name, measure(row, lines, seed, name, options));
    }
  }
  return 0;
}
