// Measures the Morse decoder on audio as real receivers deliver it: one row
// per family of tests/cw_support/receiver_cases.h (filters, AGC, clicks,
// QRM, fading, Doppler, the tuning knob, keying styles, lead-in, and two
// families without Morse for false alarms), each over many cases whose
// parameters are drawn by seed, with a general decoder (multimon-ng) beside
// it where it is installed. Run `cw_receiver_quality --help`.

#include "cw/cw_decoder.h"
#include "cw/settings_registry.h"
#include "tests/cw_support/audio_file_writer.h"
#include "tests/cw_support/beacon_text.h"
#include "tests/cw_support/receiver_cases.h"
#include "tests/cw_support/receiver_conditions.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quendal::testing;
using namespace quendal::testing::receiver;
namespace cw = quendal::cw;

constexpr const char *kHelp =
    "Usage: cw_receiver_quality [OPTIONS]\n"
    "The Morse decoder on receiver audio: one row per family of conditions, each\n"
    "over CASES cases whose parameters are drawn by seed, at 22050 Hz.\n"
    "\n"
    "  --cases N      cases per row (default 16)\n"
    "  --lines N      beacon lines per case (default 10; the families without\n"
    "                 Morse make as long a recording, 18 s per line)\n"
    "  --tuning       draw the cases from the tuning seeds (1, 2, ...)\n"
    "  --held-out     draw them from the held-out seeds (100001, 100002, ...;\n"
    "                 the default: the figures reported are of these)\n"
    "  --first-seed S the first case's seed (then S+1, ...)\n"
    "  --only NAME    the rows whose short name holds NAME (see below)\n"
    "  --jobs N       cases decoded at once (default 2)\n"
    "  --no-multimon  leave multimon-ng out even where it is installed\n"
    "  --no-espeak    the babble model for speech even where espeak-ng is installed\n"
    "  --show         each case: its parameters, its figures and both copies\n"
    "  --wav DIR      write each case as DIR/NAME-SEED.wav (16-bit, 22050 Hz)\n"
    "  --set STAGE.NAME=VALUE  a tuning of the decoder (cw_quality --list-settings)\n"
    "  --help         this text\n"
    "\n"
    "Seeds: the tuning set is 1 to 99999, the held-out set 100001 and up. Work\n"
    "on the decoder looks at tuning cases only (--tuning --show); the README's\n"
    "figures and the CTest guard (cw_receiver_quality_tests, held-out seeds\n"
    "100001 and 100002) are held-out cases.\n"
    "\n"
    "Columns: the best-guess character error rate (edit distance, spaces\n"
    "ignored, a line end a character, over the characters sent); the errors a\n"
    "reader is not warned of (lost characters, and wrong or extra ones not\n"
    "written as '*' by quendal-cw without --best-guess); lines whole (not split,\n"
    "merged or preceded by a stray line) and right (exactly, at their place).\n"
    "multimon-ng (-a MORSE_CW, raw 16-bit samples at 22050 Hz) writes no line\n"
    "structure: its figure compares characters only, spaces and line ends\n"
    "ignored on both sides. The rows without Morse count junk: our lines with\n"
    "anything on them, and multimon-ng's characters, per hour of audio.\n";

struct Options {
  int cases = 16;
  int lines = 10;
  std::uint64_t firstSeed = kHeldOutSeed;
  std::string only;
  int jobs = 2;
  bool multimon = true;
  bool espeak = true;
  bool show = false;
  std::string wavDirectory;
  cw::CwSettings decoder; // the decoder's tunings (--set)
};

// Splits PATH at each ':' and asks access() whether that directory plus "/" plus the program is
// executable. The loop runs while start <= size, so a trailing ':' also tests "/program". For
// example, "/usr/bin:" tests "/usr/bin/espeak-ng" and then "/espeak-ng".
bool onPath(const char *program) {
  const char *path = std::getenv("PATH");
  if (path == nullptr)
    return false;
  std::string paths = path;
  for (std::size_t start = 0; start <= paths.size();) {
    // find gives npos for the last entry, and min turns that into the string's end; end + 1 then
    // passes size and ends the loop.
    const std::size_t end = std::min(paths.find(':', start), paths.size());
    const std::string candidate = paths.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Letters, digits, ':' and '*' only, in upper case: what both decoders can
// be compared on when one of them writes no line structure. multimon-ng
// writes an element pattern that is no character as "<_..._>": that is one
// '*', as ours writes it.
std::string charactersOnly(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A '<' with no later '>' is not a pattern: it falls through and, not being alphanumeric, is
    // dropped. For example, "a<_.._>b\n" becomes "A*B".
    if (c == '<') {
      const std::size_t end = text.find('>', i);
      if (end != std::string_view::npos) {
        out += '*';
        // The loop's ++i then resumes just after the '>'.
        i = end;
        continue;
      }
    }
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '*')
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// A temporary file that goes when it goes out of scope.
struct TempFile {
  // Empty when mkstemps failed; every caller checks this before using the file.
  std::string path;
  // mkstemps fills the XXXXXX and keeps the last strlen(suffix) characters as they are. The file
  // is created and closed at once, so the name is reserved while the outside programs open it by
  // path.
  explicit TempFile(const char *suffix) {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                          "/cw_receiver_quality_XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), static_cast<int>(std::strlen(suffix)));
    if (fd >= 0) {
      ::close(fd);
      path = name.data();
    }
  }
  // Removal waits for scope end, so the espeak-ng and multimon-ng runs, which finish before their
  // callers return, still find the file.
  ~TempFile() {
    if (!path.empty())
      std::remove(path.c_str());
  }
  // Copying is deleted so that two objects never remove the same path.
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
};

// Runs the command through the shell and reads its standard output to end of file; pclose's exit
// status is dropped. A command that cannot start, or a program that is missing, gives the same
// empty string as one that wrote nothing.
std::string runAndRead(const std::string &command) {
  std::string out;
  if (FILE *pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// multimon-ng's copy of `audio`: the decoded characters it writes, its own
// words ("MORSE_CW: ") taken out.
std::string decodeWithMultimon(const std::vector<float> &audio) {
  // Any failure here returns an empty copy, which printRow counts like a run that decoded nothing:
  // every sent character lost.
  TempFile raw(".raw");
  if (raw.path.empty())
    return {};
  {
    // Its own scope closes the raw file before multimon-ng reads it.
    std::vector<std::int16_t> samples(audio.size());
    for (std::size_t n = 0; n < audio.size(); ++n)
      samples[n] =
          static_cast<std::int16_t>(std::lround(std::clamp(audio[n], -1.0f, 1.0f) * 32767));
    FILE *file = std::fopen(raw.path.c_str(), "wb");
    if (file == nullptr)
      return {};
    std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file);
    std::fclose(file);
  }
  std::string out =
      runAndRead("multimon-ng -q -c -a MORSE_CW -t raw '" + raw.path + "' 2>/dev/null");
  // Each pass searches again from the start, so every occurrence is removed wherever it sits.
  for (std::size_t at; (at = out.find("MORSE_CW: ")) != std::string::npos;)
    out.erase(at, std::strlen("MORSE_CW: "));
  return out;
}

// espeak-ng's voice for a speech case, or nothing (then the babble model
// speaks): about four minutes of words at a speed and pitch drawn by seed.
std::vector<float> speechFromEspeak(std::uint64_t seed) {
  TempFile wav(".wav");
  if (wav.path.empty())
    return {};
  // The same seed always draws the same speed (130 to 189) and pitch (25 to 74), and spokenText
  // gets the seed too, so a case's voice repeats from run to run.
  std::mt19937_64 random(seed);
  const int speed = 130 + static_cast<int>(random() % 60);
  const int pitch = 25 + static_cast<int>(random() % 50);
  const std::string command = "espeak-ng -v en -s " + std::to_string(speed) + " -p " +
                              std::to_string(pitch) + " -w '" + wav.path + "' '" +
                              spokenText(600, seed) + "' >/dev/null 2>&1";
  // Any non-zero status, including espeak-ng failing to run, falls back to the babble model
  // through the empty return.
  if (std::system(command.c_str()) != 0)
    return {};
  SF_INFO info{};
  SNDFILE *file = sf_open(wav.path.c_str(), SFM_READ, &info);
  if (file == nullptr)
    return {};
  // The buffer holds frames times channels interleaved samples; the channel count is only checked
  // after reading.
  std::vector<float> samples(static_cast<std::size_t>(info.frames) *
                             static_cast<std::size_t>(info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  if (info.samplerate != kSampleRate || info.channels != 1)
    return {}; // not espeak-ng's usual 22050 Hz mono: the babble model speaks
  // Scales so the loudest sample is 1; an all-silent file returns empty instead of dividing by
  // zero.
  float peak = 0;
  for (const float s : samples)
    peak = std::max(peak, std::abs(s));
  if (peak <= 0)
    return {};
  for (float &s : samples)
    s /= peak;
  return samples;
}

// One per job, written at that job's index in main. multimon is empty when multimon-ng was not
// run, which differs from an empty string, a run that wrote nothing. espeak tells whether the
// speech came from espeak-ng rather than the babble model.
struct CaseResult {
  std::uint64_t seed = 0;
  std::string drawn;
  std::string sent;
  Copy ours;
  std::optional<std::string> multimon;
  bool espeak = false;
  double audioSeconds = 0;
  double decodeSeconds = 0;
};

struct Job {
  // Points into the storage of families(), which outlives every job.
  const FamilyInfo *family;
  std::uint64_t seed;
};

// Only the Speech family with --no-espeak unset and espeak-ng on PATH gets recorded speech; every
// other case passes an empty vector to makeCase.
CaseResult runCase(const Job &job, const Options &options) {
  CaseResult result;
  result.seed = job.seed;
  std::vector<float> speech;
  if (job.family->family == Family::Speech && options.espeak && onPath("espeak-ng"))
    speech = speechFromEspeak(job.seed);
  ReceiverCase c = makeCase(job.family->family, job.seed, options.lines, speech);
  result.espeak = !speech.empty();
  result.drawn = c.drawn;
  result.sent = c.sent;
  result.audioSeconds = static_cast<double>(c.audio.size()) / kSampleRate;
  // The timing covers only our decoder, not makeCase or multimon-ng, so the real-time factor main
  // prints is ours alone.
  const auto start = std::chrono::steady_clock::now();
  result.ours = decodeWithQuendal(c.audio, options.decoder);
  result.decodeSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (options.multimon)
    result.multimon = decodeWithMultimon(c.audio);
  // A WAV that cannot be written is reported, but the case still counts in the table.
  if (!options.wavDirectory.empty()) {
    const std::string path = options.wavDirectory + "/" + std::string(job.family->name) + "-" +
                             std::to_string(job.seed) + ".wav";
    const std::string error =
        writeAudioFile(path, c.audio, kSampleRate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    if (!error.empty())
      std::fprintf(stderr, "cw_receiver_quality: cannot write %s: %s\n", path.c_str(),
                   error.c_str());
  }
  return result;
}

// Gives 0 for an empty whole instead of dividing by zero; for example, 3 of 200 gives 1.5.
double percent(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// Line ends are counted as characters, as the error rate counts them, and only spaces are left
// out. For example, "AB CD\nEF\n" gives 9 - 1 = 8.
std::int64_t charactersOf(std::string_view sent) {
  return static_cast<std::int64_t>(sent.size()) - std::count(sent.begin(), sent.end(), ' ');
}

void printRow(const FamilyInfo &family, const std::vector<CaseResult> &results,
              const Options &options) {
  std::string name = std::string(family.name);
  // Rows without Morse have nothing to compare with, so they print junk per hour over the summed
  // audio time instead of error rates.
  if (!hasMorse(family.family)) {
    int junk = 0;
    std::int64_t multimonCharacters = 0;
    double hours = 0;
    int espeak = 0;
    for (const CaseResult &r : results) {
      junk += nonEmptyLines(r.ours.text);
      if (r.multimon)
        multimonCharacters += static_cast<std::int64_t>(charactersOnly(*r.multimon).size());
      hours += r.audioSeconds / 3600;
      espeak += r.espeak ? 1 : 0;
    }
    // The label tells whether every case, none or only some used espeak-ng, since a missing or
    // failing espeak-ng falls back case by case.
    if (family.family == Family::Speech)
      name += espeak == static_cast<int>(results.size()) ? " (espeak-ng)"
              : espeak == 0                              ? " (babble model)"
                                                         : " (espeak-ng and babble)";
    // The two empty cells keep eight columns, as in the header main prints.
    std::printf("| %s | %zu, %.2f h | %.1f junk lines/h (%d) | | | ", name.c_str(), results.size(),
                hours, junk / hours, junk);
    if (options.multimon)
      std::printf("%.0f junk characters/h", static_cast<double>(multimonCharacters) / hours);
    else
      std::printf("not run");
    std::printf(" | %.*s |\n", static_cast<int>(family.target.size()), family.target.data());
    return;
  }
  // Counts are summed over all cases before dividing, so a row's rates weigh each case by its
  // length, not equally.
  std::int64_t characters = 0, errors = 0, unmarked = 0, multimonErrors = 0, multimonCharacters = 0;
  int lines = 0, whole = 0, right = 0, firstRight = 0;
  for (const CaseResult &r : results) {
    characters += charactersOf(r.sent);
    errors += characterErrors(r.sent, r.ours.text);
    unmarked += unmarkedErrors(r.sent, r.ours);
    const auto sentLines = splitLines(r.sent);
    const auto receivedLines = splitLines(r.ours.text);
    lines += static_cast<int>(sentLines.size());
    whole += wholeLines(r.sent, r.ours.text);
    // Lines are compared at the same index, up to the shorter list. One stray line early shifts
    // every later line and makes all of them not right.
    for (std::size_t i = 0; i < sentLines.size() && i < receivedLines.size(); ++i)
      right += sentLines[i] == receivedLines[i] ? 1 : 0;
    // Printed only for the LeadIn row: the cases whose first line came through exactly.
    firstRight += !receivedLines.empty() && receivedLines[0] == sentLines[0] ? 1 : 0;
    // multimon-ng's rate uses its own denominator: the sent text reduced by charactersOnly, which
    // also drops spaces, line ends and punctuation, so it is smaller than the characters column.
    if (r.multimon) {
      const std::string sentCharacters = charactersOnly(r.sent);
      multimonErrors += characterErrors(sentCharacters, charactersOnly(*r.multimon));
      multimonCharacters += static_cast<std::int64_t>(sentCharacters.size());
    }
  }
  std::printf("| %s | %zu, %lld chars | %.2f %% | %.2f %% | %d of %d | %d of %d", name.c_str(),
              results.size(), static_cast<long long>(characters), percent(errors, characters),
              percent(unmarked, characters), whole, lines, right, lines);
  if (family.family == Family::LeadIn)
    std::printf(" (first %d of %zu)", firstRight, results.size());
  std::printf(" | ");
  if (options.multimon)
    std::printf("%.1f %%", percent(multimonErrors, multimonCharacters));
  else
    std::printf("not run");
  // string_views need not end in a nul, so they are printed with an explicit length.
  std::printf(" | %.*s |\n", static_cast<int>(family.target.size()), family.target.data());
}

// Prints one case for --show. The texts are printed unchanged, while the multimon-ng rate is again
// taken on characters only.
void showCase(const FamilyInfo &family, const CaseResult &r) {
  std::printf("%.*s seed %llu: %s\n", static_cast<int>(family.name.size()), family.name.data(),
              static_cast<unsigned long long>(r.seed), r.drawn.c_str());
  if (hasMorse(family.family)) {
    std::printf("  ours %.2f %%", 100 * characterErrorRate(r.sent, r.ours.text));
    if (r.multimon)
      std::printf(", multimon-ng %.1f %%",
                  100 * characterErrorRate(charactersOnly(r.sent), charactersOnly(*r.multimon)));
    std::printf("; decoded %.0f s of audio in %.2f s\n  sent:\n%s", r.audioSeconds, r.decodeSeconds,
                r.sent.c_str());
  } else {
    std::printf("  %d junk lines in %.0f s\n", nonEmptyLines(r.ours.text), r.audioSeconds);
  }
  std::printf("  ours:\n%s", r.ours.text.c_str());
  if (r.multimon)
    std::printf("  multimon-ng:\n%s\n", r.multimon->c_str());
}

// Options are read in order, so a later one overrides an earlier one: "--tuning --first-seed 5"
// starts at seed 5. Number options use atoi, so a value that is not a number gives 0 and is then
// raised to 1.
std::optional<Options> parse(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as this option's value; a missing value exits with status 2 at
    // once.
    const auto value = [&]() -> const char * {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "cw_receiver_quality: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (arg == "--cases") {
      options.cases = std::max(1, std::atoi(value()));
    } else if (arg == "--lines") {
      options.lines = std::max(1, std::atoi(value()));
    } else if (arg == "--tuning") {
      options.firstSeed = kTuningSeed;
    } else if (arg == "--held-out") {
      options.firstSeed = kHeldOutSeed;
    } else if (arg == "--first-seed") {
      // Not checked: a value that is not a number gives seed 0.
      options.firstSeed = std::strtoull(value(), nullptr, 10);
    } else if (arg == "--only") {
      options.only = value();
    } else if (arg == "--jobs") {
      options.jobs = std::max(1, std::atoi(value()));
    } else if (arg == "--no-multimon") {
      options.multimon = false;
    } else if (arg == "--no-espeak") {
      options.espeak = false;
    } else if (arg == "--show") {
      options.show = true;
    } else if (arg == "--wav") {
      options.wavDirectory = value();
    } else if (arg == "--set") {
      // Each --set is applied to the same settings in turn, so repeats of one name keep the last;
      // an invalid one makes main return 2.
      const std::string error = cw::applySetting(options.decoder, value());
      if (!error.empty()) {
        std::fprintf(stderr,
                     "cw_receiver_quality: --set: %s (cw_quality --list-settings lists them)\n",
                     error.c_str());
        return std::nullopt;
      }
    } else {
      std::fprintf(stderr, "cw_receiver_quality: unknown option %s (see --help)\n", arg.c_str());
      return std::nullopt;
    }
  }
  return options;
}

} // namespace

int main(int argc, char **argv) {
  const std::optional<Options> parsed = parse(argc, argv);
  if (!parsed)
    return 2;
  Options options = *parsed;
  const bool multimonInstalled = onPath("multimon-ng");
  if (options.multimon && !multimonInstalled)
    std::fprintf(stderr, "cw_receiver_quality: multimon-ng is not installed (scripts/bench.sh "
                         "cw-receiver installs it): its column says \"not run\"\n");
  // From here on, options.multimon means multimon-ng is both wanted and installed, and every later
  // check reads only this flag.
  options.multimon = options.multimon && multimonInstalled;

  std::vector<const FamilyInfo *> rows;
  for (const FamilyInfo &family : families()) {
    // A substring match; the default empty --only matches every family, since find("") returns 0.
    if (std::string_view(family.name).find(options.only) != std::string_view::npos)
      rows.push_back(&family);
  }
  std::vector<Job> jobs;
  // Jobs are laid out row by row, each row's cases consecutive, and every row uses the same seeds.
  // The slicing loop below relies on this order.
  for (const FamilyInfo *family : rows) {
    for (int i = 0; i < options.cases; ++i)
      jobs.push_back({family, options.firstSeed + static_cast<std::uint64_t>(i)});
  }
  // Sized up front so that each thread writes only its own elements and needs no lock for them.
  std::vector<CaseResult> results(jobs.size());
  std::atomic<std::size_t> next{0};
  std::mutex progress;
  std::size_t done = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto work = [&]() {
    // fetch_add hands each index to exactly one thread; a thread stops once the index it draws
    // passes the last job.
    for (std::size_t j; (j = next.fetch_add(1)) < jobs.size();) {
      results[j] = runCase(jobs[j], options);
      // The lock guards only the done counter and the progress line, which threads would otherwise
      // interleave.
      const std::lock_guard lock(progress);
      std::fprintf(stderr, "\r%zu of %zu cases", ++done, jobs.size());
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < options.jobs; ++t)
    threads.emplace_back(work);
  for (std::thread &thread : threads)
    thread.join();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "\n");

  // The label follows the first seed alone, so --first-seed 100005 is reported as held out.
  std::printf("Receiver audio: %d cases a row, %d lines a case, seeds %llu to %llu (%s)\n\n",
              options.cases, options.lines, static_cast<unsigned long long>(options.firstSeed),
              static_cast<unsigned long long>(options.firstSeed +
                                              static_cast<std::uint64_t>(options.cases) - 1),
              options.firstSeed >= kHeldOutSeed ? "held out" : "tuning");
  std::printf("| Row | Cases | Best guess | Not marked | Lines whole | Lines right | multimon-ng "
              "(characters only) | Target |\n|---|---|---|---|---|---|---|---|\n");
  std::size_t at = 0;
  for (const FamilyInfo *family : rows) {
    // Takes the next options.cases results, in the job order built above.
    const std::vector<CaseResult> rowResults(results.begin() + static_cast<std::ptrdiff_t>(at),
                                             results.begin() + static_cast<std::ptrdiff_t>(at) +
                                                 options.cases);
    at += static_cast<std::size_t>(options.cases);
    printRow(*family, rowResults, options);
  }
  std::printf("\nRows:\n");
  for (const FamilyInfo *family : rows)
    std::printf("  %-10.*s %.*s\n", static_cast<int>(family->name.size()), family->name.data(),
                static_cast<int>(family->ranges.size()), family->ranges.data());
  double audio = 0, decoding = 0;
  for (const CaseResult &r : results) {
    audio += r.audioSeconds;
    decoding += r.decodeSeconds;
  }
  // The real-time factor divides audio by decoding time summed over all threads, so it measures
  // the decoder and not the parallel run; wall gives the latter. For example, 7200 s of audio
  // decoded in 72 s gives 100.
  std::printf("\n%.2f h of audio, decoded in %.0f s (%.0f times real time); %.0f s in all with %d "
              "jobs\n",
              audio / 3600, decoding, decoding > 0 ? audio / decoding : 0.0, wall, options.jobs);
  // --show output comes after the table, in job order: row by row, seed by seed.
  if (options.show) {
    std::printf("\n");
    for (std::size_t j = 0; j < jobs.size(); ++j)
      showCase(*jobs[j].family, results[j]);
  }
  return 0;
}
