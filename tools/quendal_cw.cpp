// quendal-cw: decodes the Quendal beacon's Morse audio into text lines.

#include "cw/audio_reader.h"
#include "cw/cw_decoder.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "Usage: quendal-cw [--verbose] [--channel N] [--rate HZ] [FILE ...]\n"
    "Decodes the Morse (CW) beacon of the Quendal satellite in audio into text\n"
    "lines, as an operator copying by ear would type them; for quendal-decode.\n"
    "\n"
    "Reads each FILE in turn: any audio file that libsndfile reads (WAV, FLAC,\n"
    "Ogg Vorbis, Ogg Opus, ...) at 8000 to 192000 Hz. '-', or no FILE, reads\n"
    "headerless 16-bit little-endian mono samples from standard input.\n"
    "Writes the decoded lines to standard output. A character whose elements\n"
    "are no Morse character is written as '*'.\n"
    "\n"
    "  --channel N  decode channel N of files with several (default 1, the first)\n"
    "  --rate HZ    sample rate of standard input (needed for '-')\n"
    "  --verbose    tone, speed and signal-to-noise ratio of each line on\n"
    "               standard error\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read (the other files\n"
    "are still decoded) or the output cannot be written, 2 for a wrong option.\n";

struct Options {
  bool verbose = false;
  int channel = 1;
  int rate = 0; // of standard input; 0 when not given
  std::vector<const char *> inputs;
};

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
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      options.inputs.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage.data(), stdout);
      return -1;
    } else if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else if (arg == "--channel" || arg == "--rate") {
      int value = 0;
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
  if (options.inputs.empty())
    options.inputs.push_back("-");
  for (const char *input : options.inputs) {
    if (std::strcmp(input, "-") == 0 && options.rate == 0) {
      std::fprintf(stderr, "quendal-cw: standard input needs --rate HZ\n%s", kUsage.data());
      return 2;
    }
  }
  return 0;
}

// Writes decoded text to standard output and, with --verbose, each line's
// estimates to standard error. False once the output cannot be written.
struct Printer {
  const char *shownName;
  bool verbose;
  long lines = 0;
  bool written = true;

  void print(const quendal::cw::CwOutput &output) {
    if (!output.text.empty()) {
      written =
          std::fwrite(output.text.data(), 1, output.text.size(), stdout) == output.text.size() &&
          written;
      std::fflush(stdout);
    }
    for (const quendal::cw::CwEstimates &line : output.lineEnds) {
      ++lines;
      if (verbose) {
        std::fprintf(stderr, "quendal-cw: %s line %ld: tone %.0f Hz, %.1f WPM, SNR %.1f dB\n",
                     shownName, lines, line.toneHz, line.wordsPerMinute, line.snrDb);
      }
    }
  }
};

// Decodes one input; false (with a message) when it cannot be read.
bool decodeInput(const char *name, const Options &options, bool &written) {
  const bool isStdin = std::strcmp(name, "-") == 0;
  const char *shownName = isStdin ? "standard input" : name;
  quendal::cw::AudioReader reader;
  if (isStdin) {
    if (!reader.openRawPcm16(STDIN_FILENO, options.rate)) {
      std::fprintf(stderr, "quendal-cw: cannot read standard input: %s\n", reader.error().c_str());
      return false;
    }
  } else if (!reader.openFile(name)) {
    std::fprintf(stderr, "quendal-cw: cannot read %s: %s\n", shownName, reader.error().c_str());
    return false;
  }
  if (!quendal::cw::isSupportedSampleRate(reader.sampleRate())) {
    std::fprintf(stderr,
                 "quendal-cw: cannot read %s: its sample rate %d Hz is outside 8000-192000 Hz\n",
                 shownName, reader.sampleRate());
    return false;
  }
  if (options.channel > reader.channels()) {
    std::fprintf(stderr, "quendal-cw: cannot read %s: it has no channel %d (it has %d)\n",
                 shownName, options.channel, reader.channels());
    return false;
  }

  quendal::cw::CwDecoder decoder(reader.sampleRate());
  Printer printer{shownName, options.verbose};
  std::vector<float> block(8192);
  for (;;) {
    const std::size_t got = reader.read(block, options.channel - 1);
    if (got == 0)
      break;
    decoder.feed(std::span<const float>(block.data(), got));
    printer.print(decoder.take());
  }
  decoder.finish();
  printer.print(decoder.take());
  written = written && printer.written;
  if (options.verbose && printer.lines == 0) {
    const quendal::cw::CwEstimates last = decoder.estimates();
    std::fprintf(stderr, "quendal-cw: %s: %s\n", shownName,
                 last.toneFound ? "a tone but no Morse found" : "no tone found");
  }
  if (!reader.error().empty()) {
    std::fprintf(stderr, "quendal-cw: cannot read %s: %s\n", shownName, reader.error().c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  if (const int status = parseOptions(argc, argv, options); status != 0)
    return status < 0 ? 0 : status;

  bool allRead = true;
  bool written = true;
  for (const char *input : options.inputs) {
    if (!decodeInput(input, options, written))
      allRead = false;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    written = false;
  if (!written)
    std::fprintf(stderr, "quendal-cw: cannot write the output\n");
  return allRead && written ? 0 : 1;
}
