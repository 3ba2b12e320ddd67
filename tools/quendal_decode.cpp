// quendal-decode: turns logs of copied Quendal beacons into CSV.

#include "csv/background_output.h"
#include "csv/csv_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// Turns text logs of copied beacon lines into CSV, or with --check into compiler-style findings.
// main parses the options and picks a Sink: CheckReport for --check, TimedCsv around the CsvWriter
// for --time, or else the CsvWriter itself. One TelemetryStream is built over that sink and lives
// across all inputs, so frame numbers run on from file to file. decodeInput feeds each input in 64
// KiB chunks and stops at a NUL byte or a failed output. CSV goes through a BackgroundOutput on
// the stdout descriptor, while findings go through stdio's stdout.
constexpr std::string_view kUsage =
    "Usage: quendal-decode [--format long|wide] [--time] [--check] [FILE ...]\n"
    "Decodes Quendal CW telemetry logs (one beacon line per text line) into CSV.\n"
    "\n"
    "Reads each FILE in turn, or standard input when no FILE is given or for '-'.\n"
    "Writes one row per channel value to standard output:\n"
    "  kind,frame,channel,caption,unit,value\n"
    "Frame n of a kind is the n-th line of that kind in the whole input; there is\n"
    "no limit on the number of frames. A summary goes to standard error.\n"
    "\n"
    "Options:\n"
    "  --format long   (the default) the rows above\n"
    "  --format wide   one row per frame: kind,frame,line and one column per\n"
    "                  channel (\"RSSI [V]\", ...), the other kinds' cells empty;\n"
    "                  line is the frame's line number in its file\n"
    "  --time          add a last column, time: the frame's UTC time\n"
    "                  (2026-12-14T10:22:03Z) from the time line before it\n"
    "                  (\"@ 2026-12-14T10:22:03Z\", as quendal-cw writes them),\n"
    "                  empty where it is not known; each FILE starts undated.\n"
    "                  A time line that is not a time is named on standard\n"
    "                  error, and the lines after it are undated\n"
    "  --check         check the log instead: one line per finding on standard\n"
    "                  output, FILE:LINE:COLUMN: warning: MESSAGE (<stdin> for\n"
    "                  standard input), for lines that look like telemetry but\n"
    "                  were ignored, and for fields that are not wholly digits,\n"
    "                  with the likely copying slip, and for time lines that\n"
    "                  are not a time\n"
    "  -h, --help      print this text and exit\n"
    "  --version       print the program's name and version and exit\n"
    "  --              end the options: every argument after it is a FILE\n"
    "\n"
    "Exit status:\n"
    "  0  success (with --check: and no finding)\n"
    "  1  a FILE cannot be read, or is no text: it holds NUL bytes (a binary\n"
    "     file, or text saved as UTF-16), and only its lines before the first\n"
    "     NUL byte are decoded; the other files are still decoded. Or the\n"
    "     output cannot be written (a full disk): the decoder stops at the\n"
    "     first failed write.\n"
    "  2  a wrong option\n"
    "  3  --check found something\n"
    "A reader that stops early (quendal-decode big.log | head -1) ends the\n"
    "decoder quietly, as it ends other filters: by SIGPIPE, status 141 in the\n"
    "shell.\n";

constexpr std::string_view kVersion = "quendal-decode " QUENDAL_VERSION "\n";

// Writes `block` to `out`; false (with the reason in `error`) when the output
// did not take all of it.
bool writeBlock(std::FILE *out, std::string_view block, int &error) {
  // errno is cleared first, so when fwrite sets none the error stays 0 and reasonFor falls back to
  // its text.
  errno = 0;
  if (std::fwrite(block.data(), 1, block.size(), out) == block.size())
    return true;
  error = errno;
  return false;
}

// strerror's text for a nonzero error, else the fallback.
std::string reasonFor(int error, const char *fallback) {
  return error != 0 ? std::strerror(error) : fallback;
}

// OutputFailed makes main stop reading further inputs; Unreadable only sets the exit status.
enum class InputResult { Read, Unreadable, OutputFailed };

// Why an input with a NUL byte is not decoded on, in the words of the
// window's File > Open.
constexpr const char *kNotText =
    "it is not a text file: it holds NUL bytes (a binary file, or text saved as UTF-16)";

// Feeds one input to the stream, chunk by chunk, and stops early when the
// output has failed: there is no point in decoding what cannot be written.
// A NUL byte ends the input as not text: the lines before the one that holds
// it are decoded, that line and the rest are not. Text never holds one, while
// UTF-16 has one in its first characters and binary files have them early.
template <typename Output>
InputResult decodeInput(const char *name, quendal::TelemetryStream &stream, const Output &output) {
  const bool isStdin = std::strcmp(name, "-") == 0;
  // Cleared so that an fopen failure without errno is shown as "cannot open".
  errno = 0;
  std::FILE *in = isStdin ? stdin : std::fopen(name, "rb");
  const char *shownName = isStdin ? "standard input" : name;
  if (in == nullptr) {
    std::fprintf(stderr, "quendal-decode: cannot read %s: %s\n", shownName,
                 reasonFor(errno, "cannot open").c_str());
    return InputResult::Unreadable;
  }
  // One static buffer is shared by every call, keeping 64 KiB off the stack.
  static char chunk[1 << 16];
  InputResult result = InputResult::Read;
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
    // fread need not set errno: keep what it says right away.
    const int readError = std::ferror(in) ? errno : 0;
    const std::string_view bytes(chunk, got);
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
      // Only whole lines before the NUL are fed. For "A\nB\0", nul is 3 and the last newline
      // before it is at 1, so "A\n" is fed; with no newline before the NUL, nothing is.
      // abandonInput then takes the place of endOfInput.
      const std::size_t lineEnd = bytes.substr(0, nul).rfind('\n');
      stream.feed(bytes.substr(0, lineEnd == std::string_view::npos ? 0 : lineEnd + 1));
      stream.abandonInput();
      // When the output has failed, OutputFailed is returned and the NUL is not named.
      if (!output.failed())
        std::fprintf(stderr, "quendal-decode: cannot read %s: %s\n", shownName, kNotText);
      if (!isStdin)
        std::fclose(in);
      return output.failed() ? InputResult::OutputFailed : InputResult::Unreadable;
    }
    stream.feed(bytes);
    if (output.failed()) {
      result = InputResult::OutputFailed;
      break;
    }
    // A short read means end of file or an error, and ferror tells them apart; a file of exactly
    // 64 KiB needs one more fread, which returns 0.
    if (got < sizeof chunk) {
      if (std::ferror(in)) {
        std::fprintf(stderr, "quendal-decode: cannot read %s: %s\n", shownName,
                     reasonFor(readError, "read error").c_str());
        result = InputResult::Unreadable;
      }
      break;
    }
  }
  // After a failed output nothing more goes to the stream; a read error still ends the input, so
  // the lines before it are finished.
  if (result != InputResult::OutputFailed)
    stream.endOfInput();
  // Standard input is never closed.
  if (!isStdin)
    std::fclose(in);
  return result;
}

// The findings of --check, one line each, in the form compilers use:
// FILE:LINE:COLUMN: warning: MESSAGE.
class CheckReport final : public quendal::TelemetryStream::Sink {
public:
  explicit CheckReport(std::FILE *out) : out_(out) {}

  // Called before each input, so each finding names the file its line came from.
  void startInput(const char *name) { name_ = std::strcmp(name, "-") == 0 ? "<stdin>" : name; }

  void onFrame(const quendal::DecodedFrame &, std::int64_t, std::int64_t) override {}

  // A near-miss line is reported at its column, then each doubtful field at its own column with
  // the likely slip, when describeHint gives one.
  void onVerdict(std::int64_t lineNumber, const quendal::LineVerdict &verdict,
                 std::span<const quendal::FieldDoubt> doubts) override {
    if (verdict.status == quendal::LineStatus::NearMiss)
      report(lineNumber, verdict.column, quendal::describeNearMiss(verdict));
    for (const quendal::FieldDoubt &doubt : doubts) {
      std::string message = quendal::describeDoubt(doubt);
      if (const std::string hint = quendal::describeHint(doubt); !hint.empty())
        message += "; " + hint;
      report(lineNumber, doubt.column, message);
    }
  }

  void onTimeLine(std::int64_t lineNumber, const quendal::TimeLine &timeLine) override {
    if (timeLine.kind == quendal::TimeLineKind::Refused)
      report(lineNumber, 1, "time line: " + quendal::describeTimeRefusal(timeLine.reason));
  }

  bool failed() const { return error_ != 0 || failed_; }
  int error() const { return error_; }
  std::int64_t findings() const { return findings_; }

private:
  // Findings are counted even after a write failure, so the summary and exit status 3 still hold;
  // only the writing stops.
  void report(std::int64_t lineNumber, std::int32_t column, const std::string &message) {
    ++findings_;
    if (failed())
      return;
    line_ = name_;
    line_ += ':' + std::to_string(lineNumber) + ':' + std::to_string(column) + ": warning: ";
    line_ += message;
    line_ += '\n';
    // failed_ is needed as well as error_ because a short fwrite can leave error_ at 0.
    failed_ = !writeBlock(out_, line_, error_);
  }

  std::FILE *out_;
  std::string name_;
  std::string line_;
  std::int64_t findings_ = 0;
  int error_ = 0;
  bool failed_ = false;
};

// The CSV with the time column: frames go to the writer, and a time line
// that is not a time is named on standard error.
class TimedCsv final : public quendal::TelemetryStream::Sink {
public:
  // Frames pass straight to the writer, which takes the time column from stream.times() through
  // setTimeColumn.
  explicit TimedCsv(quendal::CsvWriter &writer) : writer_(writer) {}
  void startInput(const char *name) {
    name_ = std::strcmp(name, "-") == 0 ? "standard input" : name;
  }
  void onFrame(const quendal::DecodedFrame &frame, std::int64_t frameNumber,
               std::int64_t lineNumber) override {
    writer_.onFrame(frame, frameNumber, lineNumber);
  }
  // A refused time line is named on stderr, not in the CSV.
  void onTimeLine(std::int64_t lineNumber, const quendal::TimeLine &timeLine) override {
    if (timeLine.kind == quendal::TimeLineKind::Refused)
      std::fprintf(
          stderr,
          "quendal-decode: %s line %lld: the time line is refused: %s; the lines after it are "
          "not dated\n",
          name_.c_str(), static_cast<long long>(lineNumber),
          quendal::describeTimeRefusal(timeLine.reason).c_str());
  }
  bool failed() const { return writer_.failed(); }

private:
  quendal::CsvWriter &writer_;
  std::string name_;
};

} // namespace

int main(int argc, char **argv) {
  std::vector<const char *> inputs;
  bool optionsEnded = false;
  bool check = false;
  bool withTime = false;
  quendal::CsvFormat format = quendal::CsvFormat::Long;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help or version takes effect wherever it stands before "--", and the arguments after it are
    // not checked.
    if (!optionsEnded && (arg == "--help" || arg == "-h" || arg == "--version")) {
      int error = 0;
      const std::string_view text = arg == "--version" ? kVersion : kUsage;
      // The text sits in stdio's buffer until fflush, so a write failure may surface only there,
      // with its reason in errno.
      if (!writeBlock(stdout, text, error) || std::fflush(stdout) != 0) {
        error = error != 0 ? error : errno;
        std::fprintf(stderr, "quendal-decode: cannot write the output: %s\n",
                     reasonFor(error, "write error").c_str());
        return 1;
      }
      return 0;
    }
    // Both "--format wide" and "--format=wide" are taken. A "--format" at the end leaves value
    // empty, which is rejected.
    if (!optionsEnded && (arg == "--format" || arg.starts_with("--format="))) {
      std::string_view value;
      if (arg == "--format") {
        if (i + 1 < argc)
          value = argv[++i];
      } else {
        // 9 is the length of "--format=".
        value = arg.substr(9);
      }
      if (value != "long" && value != "wide") {
        std::fprintf(stderr, "quendal-decode: --format takes long or wide\n%s", kUsage.data());
        return 2;
      }
      format = value == "wide" ? quendal::CsvFormat::Wide : quendal::CsvFormat::Long;
      continue;
    }
    if (!optionsEnded && arg == "--check") {
      check = true;
      continue;
    }
    if (!optionsEnded && arg == "--time") {
      withTime = true;
      continue;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is standard input, not an option. Unlike options in quendal-cw, options here may
    // follow files.
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "quendal-decode: unknown option %s\n%s", argv[i], kUsage.data());
      return 2;
    }
    inputs.push_back(argv[i]);
  }
  if (inputs.empty())
    inputs.push_back("-");

  int writeError = 0;
  // The CSV goes straight to the file descriptor from a thread of its own;
  // nothing has gone through stdout's buffer before it. --check writes its
  // findings through stdout and needs no thread.
  std::optional<quendal::BackgroundOutput> output;
  if (!check)
    output.emplace(STDOUT_FILENO);
  // With --check the writer gets no frames and neither writeHeader nor finish runs, so the empty
  // output is never reached.
  quendal::CsvWriter writer(
      [&](std::string &buffer, std::size_t used) { return output->handOver(buffer, used); },
      format);
  CheckReport report(stdout);
  TimedCsv timed(writer);
  quendal::TelemetryStream::Sink &sink =
      check      ? static_cast<quendal::TelemetryStream::Sink &>(report)
      : withTime ? static_cast<quendal::TelemetryStream::Sink &>(timed)
                 : writer;
  // Lines are judged only for --check, whose CheckReport reports the verdicts.
  quendal::TelemetryStream stream(sink, check ? quendal::TelemetryStream::JudgeLines::Yes
                                              : quendal::TelemetryStream::JudgeLines::No);
  if (withTime)
    writer.setTimeColumn(&stream.times());
  if (!check)
    writer.writeHeader();
  bool allRead = true;
  for (const char *input : inputs) {
    // Both sinks are told each input's name; only the one in use reads it.
    report.startInput(input);
    timed.startInput(input);
    const InputResult result =
        check ? decodeInput(input, stream, report) : decodeInput(input, stream, writer);
    if (result == InputResult::Unreadable)
      allRead = false;
    if (result == InputResult::OutputFailed)
      break;
  }
  // The writer hands over its last buffer before the background output is finished; && skips
  // output->finish when writer.finish fails.
  bool written = check ? !report.failed() : writer.finish() && output->finish();
  writeError = check ? report.error() : output->error();
  // Findings still in stdout's buffer can fail here, at the end.
  if (written && std::fflush(stdout) != 0) {
    writeError = errno;
    written = false;
  }
  if (!written) {
    std::fprintf(stderr, "quendal-decode: cannot write the output: %s\n",
                 reasonFor(writeError, "write error").c_str());
  }

  // The summary is written even after a failed write or an unreadable input.
  const quendal::StreamTotals &totals = stream.totals();
  std::fprintf(stderr, "quendal-decode: %s; %lld lines ignored\n",
               quendal::describeFrameCounts(totals).c_str(),
               static_cast<long long>(totals.ignoredLines));
  if (check)
    std::fprintf(stderr, "quendal-decode: %lld findings\n",
                 static_cast<long long>(report.findings()));
  // A read or write failure (1) outranks findings (3).
  if (!allRead || !written)
    return 1;
  return check && report.findings() > 0 ? 3 : 0;
}
