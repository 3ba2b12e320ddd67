// quendal-cw: decodes the Quendal beacon's Morse audio into text lines.

#include "cw/audio_reader.h"
#include "cw/cw_decoder.h"
#include "cw/recording_start.h"
#include "decoder/time_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Decodes Morse audio from one or more inputs into text lines on standard output. main parses the
// command line into Options, then runs decodeInput on each input in order. decodeInput opens an
// AudioReader on a file, on audio on standard input, or on headerless 16-bit samples. It feeds
// 8192-sample blocks of one channel to a CwDecoder and hands each take() to a Printer. The Printer
// holds each dated line until its newline and writes it after its time line, and it shares one
// timeLineWritten flag across inputs. The first failed write stops all decoding, and the program
// then exits with status 1.
constexpr std::string_view kUsage =
    "Usage: quendal-cw [--verbose] [--best-guess] [--channel N] [--rate HZ]\n"
    "                  [--start TIME|now] [FILE ...]\n"
    "Decodes the Morse (CW) beacon of the Quendal satellite in audio into text\n"
    "lines, as an operator copying by ear would type them; for quendal-decode.\n"
    "\n"
    "Reads each FILE in turn: any audio file that libsndfile reads (WAV, FLAC,\n"
    "Ogg Vorbis, Ogg Opus, ...) at 8000 to 192000 Hz. '-', or no FILE, reads\n"
    "standard input: such a file, or headerless 16-bit little-endian mono\n"
    "samples at --rate HZ.\n"
    "Writes the decoded lines to standard output. A character whose elements\n"
    "are no Morse character is written as '*', and so is one the decoder was\n"
    "unsure of (other text nearly as likely had another character there).\n"
    "\n"
    "When the recording's start is known, each line comes after a time line\n"
    "with the UTC time its first character was heard, to the second:\n"
    "  @ 2026-12-14T10:22:03Z\n"
    "The start is taken from --start, else from a broadcast WAV's origination\n"
    "date and time, else from a date and time in the file's name as SDR\n"
    "programs and ground-station networks write it (..._20261214_102203_...,\n"
    "..._2026-12-14T10-22-03...), all in UTC. Otherwise the lines are not dated\n"
    "(after dated lines of an earlier FILE, \"@ -\" says so).\n"
    "\n"
    "Options:\n"
    "  --best-guess   write the likeliest character where unsure, not '*'\n"
    "  --channel N    decode channel N of files with several (default 1, the\n"
    "                 first)\n"
    "  --rate HZ      sample rate of headerless samples on standard input\n"
    "  --start TIME   the input began at TIME, UTC (2026-12-14T10:22:03Z); 'now'\n"
    "                 takes the system clock when the first samples come, for\n"
    "                 a sound card's samples through a pipe. One input only\n"
    "  -v, --verbose  tone, speed and signal-to-noise ratio of each line, and\n"
    "                 where the tone moved or was lost, on standard error\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the program's name and version and exit\n"
    "  --             end the options: every argument after it is a FILE\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a FILE cannot be read, is no audio or ends before its header says (a\n"
    "     truncated WAV): it is named, and the lines decoded from it so far and\n"
    "     the other files' lines still come out. Or the output cannot be\n"
    "     written (a full disk): the program stops at the first failed write.\n"
    "  2  a wrong option\n"
    "A reader that stops early ends the program quietly, as it ends other\n"
    "filters: by SIGPIPE, status 141 in the shell.\n";

constexpr std::string_view kVersion = "quendal-cw " QUENDAL_VERSION "\n";

// Writes all of `text` to standard output, unbuffered; 0, or the error number
// of the write that failed.
int writeOut(std::string_view text) {
  // write may take only part of the text, so the loop resends the rest; an interrupted call
  // (EINTR) is simply retried.
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR)
      continue;
    // A zero return with bytes still left would loop forever, so it counts as EIO.
    if (written <= 0)
      return written < 0 ? errno : EIO;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void tellWriteError(int error) {
  std::fprintf(stderr, "quendal-cw: cannot write the output: %s\n", std::strerror(error));
}

struct Options {
  bool verbose = false;
  bool bestGuess = false;
  int channel = 1;
  int rate = 0; // of standard input; 0 when not given
  bool startNow = false;
  std::optional<quendal::UtcSeconds> start;
  std::vector<const char *> inputs;
};

// The whole text must be the number: "12x", "", "+5" and values outside int all fail, the last
// through from_chars' out-of-range error.
bool parseNumber(std::string_view text, int &value) {
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

// Parses the command line; returns 0 to go on, or the exit status.
int parseOptions(int argc, char **argv, Options &options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-", an empty argument, anything not starting with '-', and every argument after "--"
    // is an input, in the order given.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      options.inputs.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h" || arg == "--version") {
      if (const int error = writeOut(arg == "--version" ? kVersion : kUsage); error != 0) {
        tellWriteError(error);
        return 1;
      }
      // -1 tells main that help or version was printed, and main turns it into exit status 0.
      return -1;
    } else if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else if (arg == "--best-guess") {
      options.bestGuess = true;
    } else if (arg == "--start") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quendal-cw: --start needs a time\n%s", kUsage.data());
        return 2;
      }
      const std::string_view value = argv[++i];
      // "now" leaves start empty; decodeInput reads the clock when the first samples arrive.
      if (value == "now") {
        options.startNow = true;
        continue;
      }
      options.start = quendal::parseUtc(value);
      // These are the same bounds clockNow applies to the system clock.
      if (!options.start || *options.start < quendal::kEarliestFrameTime ||
          *options.start > quendal::kLatestFrameTime) {
        std::fprintf(stderr,
                     "quendal-cw: --start %s is not a time of 2000-2099 in UTC "
                     "(2026-12-14T10:22:03Z)\n",
                     argv[i]);
        return 2;
      }
    } else if (arg == "--channel" || arg == "--rate") {
      int value = 0;
      // The value is checked before it is consumed, so "--rate" as the last argument, or "--rate
      // abc", is reported as a missing number.
      if (i + 1 >= argc || !parseNumber(argv[i + 1], value)) {
        std::fprintf(stderr, "quendal-cw: %s needs a number\n%s", argv[i], kUsage.data());
        return 2;
      }
      ++i;
      if (arg == "--channel") {
        if (value < 1) {
          std::fprintf(stderr, "quendal-cw: channels are numbered from 1\n");
          return 2;
        }
        options.channel = value;
      } else {
        if (!quendal::cw::isSupportedSampleRate(value)) {
          std::fprintf(stderr, "quendal-cw: --rate must be 8000 to 192000 Hz\n");
          return 2;
        }
        options.rate = value;
      }
    } else {
      std::fprintf(stderr, "quendal-cw: unknown option %s\n%s", argv[i], kUsage.data());
      return 2;
    }
  }
  // No input means standard input.
  if (options.inputs.empty())
    options.inputs.push_back("-");
  // One start cannot date two inputs: each would get the same start.
  if ((options.start || options.startNow) && options.inputs.size() > 1) {
    std::fprintf(stderr, "quendal-cw: --start dates one input; %zu are given\n",
                 options.inputs.size());
    return 2;
  }
  // Headerless samples need their rate; an audio file on standard input
  // brings its own. Looking does not take the bytes from standard input.
  const bool readsStandardInput =
      std::any_of(options.inputs.begin(), options.inputs.end(),
                  [](const char *input) { return std::strcmp(input, "-") == 0; });
  // decodeInput makes the same check again to choose how to open standard input, so even with
  // --rate an audio file there is read as audio.
  if (readsStandardInput && options.rate == 0 &&
      !quendal::cw::AudioReader::startsWithAudioFile(STDIN_FILENO)) {
    std::fprintf(stderr, "quendal-cw: standard input needs --rate HZ\n%s", kUsage.data());
    return 2;
  }
  return 0;
}

// Writes decoded text to standard output and, with --verbose, each line's
// estimates and what happened to the tone to standard error. Once a write
// has failed it writes nothing more; writeError says why.
struct Printer {
  // The input's name in messages, or "standard input".
  const char *shownName;
  bool verbose;
  bool bestGuess;
  // The input's start: each line is then held until it ends, and written
  // after its time line.
  std::optional<quendal::UtcSeconds> start;
  // Whether this run wrote a time line before: an undated input after it
  // says so, once, before its first line.
  bool *timeLineWritten;
  // Lines ended so far in this input, counted even without --verbose; decodeInput uses a count of
  // 0 to say that no Morse was found.
  long lines = 0;
  int writeError = 0;
  // With a start, the text of the line not yet ended by '\n'; it carries over from one print call
  // to the next.
  std::string held;

  bool failed() const { return writeError != 0; }

  void printToneEvent(const quendal::cw::CwToneEvent &event) const {
    using Kind = quendal::cw::CwToneEvent::Kind;
    const char *what = event.kind == Kind::Retuned ? "tone moved to"
                       : event.kind == Kind::Lost  ? "tone lost at"
                                                   : "tone left the band at";
    std::fprintf(stderr, "quendal-cw: %s at %.1f s: %s %.0f Hz\n", shownName, event.seconds, what,
                 event.toneHz);
  }

  // Doubtful characters are starred before writing. The stderr reports follow only once the stdout
  // write has succeeded, so verbose output trails the text.
  void print(quendal::cw::CwOutput output) {
    if (failed())
      return;
    if (!bestGuess)
      quendal::cw::starDoubtful(output);
    writeError = start ? writeDated(output) : writeUndated(output.text);
    if (failed())
      return;
    for (const quendal::cw::CwToneEvent &event : output.toneEvents) {
      if (verbose)
        printToneEvent(event);
    }
    for (const quendal::cw::CwEstimates &line : output.lineEnds) {
      ++lines;
      if (verbose) {
        std::fprintf(stderr, "quendal-cw: %s line %ld: tone %.0f Hz, %.1f WPM, SNR %.1f dB\n",
                     shownName, lines, line.toneHz, line.wordsPerMinute, line.snrDb);
      }
    }
  }

  // An empty text returns at once, so an input that decodes nothing writes no unknown-time line.
  int writeUndated(std::string_view text) {
    if (text.empty())
      return 0;
    // After dated lines of an earlier input, the unknown-time line is written once and the flag
    // cleared, so it does not repeat before every undated line.
    if (*timeLineWritten) {
      *timeLineWritten = false;
      if (const int error = writeOut(std::string(quendal::kUnknownTimeLine) + '\n'); error != 0)
        return error;
    }
    return writeOut(text);
  }

  // Each whole line after the time line of its start.
  int writeDated(const quendal::cw::CwOutput &output) {
    std::string out;
    std::size_t line = 0;
    for (const char c : output.text) {
      held += c;
      if (c != '\n')
        continue;
      const double offset = line < output.lineStarts.size() ? output.lineStarts[line] : 0.0;
      ++line;
      out += quendal::timeLineText(*start + static_cast<quendal::UtcSeconds>(std::floor(offset)));
      out += '\n';
      out += held;
      held.clear();
    }
    // The flag is set only when a time line was actually written.
    if (!out.empty())
      *timeLineWritten = true;
    return writeOut(out);
  }
};

// The UTC time now, when the system clock gives a plausible one.
std::optional<quendal::UtcSeconds> clockNow(const char *shownName) {
  // Seconds since the epoch, truncated toward zero.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A clock outside the frame-time bounds leaves the input undated rather than dating it wrongly.
  if (now < quendal::kEarliestFrameTime || now > quendal::kLatestFrameTime) {
    std::fprintf(stderr,
                 "quendal-cw: %s: the system clock says %s, which cannot be right; its lines are "
                 "not dated\n",
                 shownName, quendal::formatUtc(now).c_str());
    return std::nullopt;
  }
  return now;
}

// Where the input's start comes from: --start, the broadcast WAV's
// origination, the file's name; an impossible one is named, and not used.
std::optional<quendal::UtcSeconds> inputStart(const char *name, const char *shownName,
                                              const Options &options,
                                              const quendal::cw::AudioReader &reader) {
  // --start wins over anything in the file.
  if (options.start)
    return options.start;
  using Found = quendal::cw::RecordingStart::Found;
  const quendal::cw::AudioReader::Origination origination = reader.origination();
  const quendal::cw::RecordingStart fromFile =
      quendal::cw::startFromOrigination(origination.date, origination.time);
  // Standard input has no name to take a time from.
  const bool isStdin = std::strcmp(name, "-") == 0;
  const quendal::cw::RecordingStart fromName =
      isStdin ? quendal::cw::RecordingStart{} : quendal::cw::startFromName(name);
  // Origination is tried before the name. An impossible origination ends the search, so the name
  // is then not consulted.
  for (const auto &[start, where] : {std::pair{&fromFile, "origination date and time"},
                                     std::pair{&fromName, "name's date and time"}}) {
    if (start->found == Found::Time) {
      if (options.verbose)
        std::fprintf(stderr, "quendal-cw: %s began at %s (its %s)\n", shownName,
                     quendal::formatUtc(start->seconds).c_str(), where);
      return start->seconds;
    }
    if (start->found == Found::Impossible) {
      std::fprintf(stderr,
                   "quendal-cw: %s: its %s, %s, cannot be a time of 2000-2099; its lines are not "
                   "dated (--start gives the start)\n",
                   shownName, where, start->text.c_str());
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Decodes one input; false (with a message) when it cannot be read. Stops at
// the first failed write, with its error number in `writeError`.
bool decodeInput(const char *name, const Options &options, bool &timeLineWritten, int &writeError) {
  const bool isStdin = std::strcmp(name, "-") == 0;
  const char *shownName = isStdin ? "standard input" : name;
  quendal::cw::AudioReader reader;
  if (isStdin) {
    // Without a recognised audio header, the bytes are raw samples at options.rate, which
    // parseOptions has made sure was given.
    const bool opened = quendal::cw::AudioReader::startsWithAudioFile(STDIN_FILENO)
                            ? reader.openDescriptor(STDIN_FILENO)
                            : reader.openRawPcm16(STDIN_FILENO, options.rate);
    if (!opened) {
      std::fprintf(stderr, "quendal-cw: cannot read standard input: %s\n", reader.error().c_str());
      return false;
    }
  } else if (!reader.openFile(name)) {
    std::fprintf(stderr, "quendal-cw: cannot read %s: %s\n", shownName, reader.error().c_str());
    return false;
  }
  // A file's own rate gets the same check that parseOptions gave --rate.
  if (!quendal::cw::isSupportedSampleRate(reader.sampleRate())) {
    std::fprintf(stderr,
                 "quendal-cw: cannot read %s: its sample rate %d Hz is outside 8000-192000 Hz\n",
                 shownName, reader.sampleRate());
    return false;
  }
  // Channels are 1-based here, while read takes a 0-based index.
  if (options.channel > reader.channels()) {
    std::fprintf(stderr, "quendal-cw: cannot read %s: it has no channel %d (it has %d)\n",
                 shownName, options.channel, reader.channels());
    return false;
  }

  quendal::cw::CwDecoder decoder(reader.sampleRate());
  // With --start now, start begins empty and is set from the clock once the first block arrives.
  Printer printer{shownName,
                  options.verbose,
                  options.bestGuess,
                  options.startNow ? std::nullopt : inputStart(name, shownName, options, reader),
                  &timeLineWritten,
                  0,
                  0,
                  {}};
  std::vector<float> block(8192);
  bool first = true;
  while (!printer.failed()) {
    const std::size_t got = reader.read(block, options.channel - 1);
    if (got == 0)
      break;
    // For example, 8192 samples at 8000 Hz last 1.024 s, so 1 s is taken off. At 48000 Hz they
    // last 0.17 s, which truncates to 0. If the clock is implausible, the input stays undated and
    // first being cleared means the clock is not read again.
    if (first && options.startNow) {
      // The clock when the first samples came, less what they last.
      printer.start = clockNow(shownName);
      if (printer.start)
        *printer.start -=
            static_cast<quendal::UtcSeconds>(static_cast<double>(got) / reader.sampleRate());
    }
    first = false;
    decoder.feed(std::span<const float>(block.data(), got));
    // Each block's output is written as it is decoded; with a start, an unfinished line waits in
    // held.
    printer.print(decoder.take());
  }
  // After a failed write, finish is skipped and true is returned: the input was read, and main
  // reports writeError.
  if (printer.failed()) {
    writeError = printer.writeError;
    return true;
  }
  // finish makes the decoder give up what it still holds, and the take after it prints that.
  decoder.finish();
  printer.print(decoder.take());
  if (printer.failed()) {
    writeError = printer.writeError;
    return true;
  }
  if (options.verbose && printer.lines == 0) {
    const quendal::cw::CwEstimates last = decoder.estimates();
    std::fprintf(stderr, "quendal-cw: %s: %s\n", shownName,
                 last.toneFound ? "a tone but no Morse found" : "no tone found");
  }
  // The reader's error is checked only after decoding, so the lines decoded before a truncation
  // have already been written; false makes the exit status 1.
  if (!reader.error().empty()) {
    std::fprintf(stderr, "quendal-cw: cannot read %s: %s\n", shownName, reader.error().c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  // parseOptions returns -1 after help or version, 2 for a wrong option, and 1 when the help text
  // could not be written.
  if (const int status = parseOptions(argc, argv, options); status != 0)
    return status < 0 ? 0 : status;

  bool allRead = true;
  int writeError = 0;
  bool timeLineWritten = false;
  // An unreadable input does not stop the others, but a write error ends the program at once.
  for (const char *input : options.inputs) {
    if (!decodeInput(input, options, timeLineWritten, writeError))
      allRead = false;
    if (writeError != 0) {
      tellWriteError(writeError);
      return 1;
    }
  }
  return allRead ? 0 : 1;
}
