// quendal-decode: turns logs of copied Quendal beacons into CSV.

#include "tools/csv_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "Usage: quendal-decode [FILE ...]\n"
    "Decodes Quendal CW telemetry logs (one beacon line per text line) into CSV.\n"
    "\n"
    "Reads each FILE in turn, or standard input when no FILE is given or for '-'.\n"
    "Writes one row per channel value to standard output:\n"
    "  kind,frame,channel,caption,unit,value\n"
    "Frame n of a kind is the n-th line of that kind in the whole input; there is\n"
    "no limit on the number of frames. A summary goes to standard error.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or the output\n"
    "cannot be written, 2 for a wrong option.\n";

// Writes `block` to `out`; false (with the reason in `error`) when the output
// did not take all of it.
bool writeBlock(std::FILE *out, std::string_view block, int &error) {
  errno = 0;
  if (std::fwrite(block.data(), 1, block.size(), out) == block.size())
    return true;
  error = errno;
  return false;
}

std::string reasonFor(int error, const char *fallback) {
  return error != 0 ? std::strerror(error) : fallback;
}

enum class InputResult { Read, Unreadable, OutputFailed };

// Feeds one input to the stream, chunk by chunk, and stops early when the
// output has failed: there is no point in decoding what cannot be written.
InputResult decodeInput(const char *name, quendal::TelemetryStream &stream,
                        const quendal::CsvWriter &writer) {
  const bool isStdin = std::strcmp(name, "-") == 0;
  errno = 0;
  std::FILE *in = isStdin ? stdin : std::fopen(name, "rb");
  const char *shownName = isStdin ? "standard input" : name;
  if (in == nullptr) {
    std::fprintf(stderr, "quendal-decode: cannot read %s: %s\n", shownName,
                 reasonFor(errno, "cannot open").c_str());
    return InputResult::Unreadable;
  }
  static char chunk[1 << 16];
  InputResult result = InputResult::Read;
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
    // fread need not set errno: keep what it says right away.
    const int readError = std::ferror(in) ? errno : 0;
    stream.feed(std::string_view(chunk, got));
    if (writer.failed()) {
      result = InputResult::OutputFailed;
      break;
    }
    if (got < sizeof chunk) {
      if (std::ferror(in)) {
        std::fprintf(stderr, "quendal-decode: cannot read %s: %s\n", shownName,
                     reasonFor(readError, "read error").c_str());
        result = InputResult::Unreadable;
      }
      break;
    }
  }
  if (result != InputResult::OutputFailed)
    stream.endOfInput();
  if (!isStdin)
    std::fclose(in);
  return result;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<const char *> inputs;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      int error = 0;
      if (!writeBlock(stdout, kUsage, error) || std::fflush(stdout) != 0) {
        error = error != 0 ? error : errno;
        std::fprintf(stderr, "quendal-decode: cannot write the output: %s\n",
                     reasonFor(error, "write error").c_str());
        return 1;
      }
      return 0;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "quendal-decode: unknown option %s\n%s", argv[i], kUsage.data());
      return 2;
    }
    inputs.push_back(argv[i]);
  }
  if (inputs.empty())
    inputs.push_back("-");

  int writeError = 0;
  quendal::CsvWriter writer(
      [&](std::string_view block) { return writeBlock(stdout, block, writeError); });
  quendal::TelemetryStream stream(writer);
  writer.writeHeader();
  bool allRead = true;
  for (const char *input : inputs) {
    const InputResult result = decodeInput(input, stream, writer);
    if (result == InputResult::Unreadable)
      allRead = false;
    if (result == InputResult::OutputFailed)
      break;
  }
  bool written = writer.finish();
  if (written && std::fflush(stdout) != 0) {
    writeError = errno;
    written = false;
  }
  if (!written) {
    std::fprintf(stderr, "quendal-decode: cannot write the output: %s\n",
                 reasonFor(writeError, "write error").c_str());
  }

  const quendal::StreamTotals &totals = stream.totals();
  std::fprintf(stderr, "quendal-decode: %lld S1, %lld S2 and %lld H frames; %lld lines ignored\n",
               static_cast<long long>(totals.framesOf(quendal::FrameKind::S1)),
               static_cast<long long>(totals.framesOf(quendal::FrameKind::S2)),
               static_cast<long long>(totals.framesOf(quendal::FrameKind::H)),
               static_cast<long long>(totals.ignoredLines));
  return allRead && written ? 0 : 1;
}
