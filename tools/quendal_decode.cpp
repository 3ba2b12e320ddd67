// quendal-decode: turns logs of copied Quendal beacons into CSV.

#include "tools/telemetry_stream.h"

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

std::string_view kindName(quendal::FrameKind kind) {
  switch (kind) {
  case quendal::FrameKind::S1: return "S1";
  case quendal::FrameKind::S2: return "S2";
  case quendal::FrameKind::H: break;
  }
  return "H";
}

class CsvWriter final : public quendal::TelemetryStream::Sink {
public:
  explicit CsvWriter(std::FILE *out) : out_(out) { buffer_.reserve(kFlushAt + 4096); }

  void writeHeader() { buffer_ += "kind,frame,channel,caption,unit,value\r\n"; }

  void onFrame(const quendal::DecodedFrame &frame, std::int64_t frameNumber) override {
    const quendal::KindChannels span = quendal::channelsOf(frame.kind);
    for (int i = span.first; i < span.first + span.count; ++i) {
      const quendal::TelemetryChannel &channel = quendal::ChannelTable[static_cast<std::size_t>(i)];
      buffer_ += kindName(frame.kind);
      buffer_ += ',';
      buffer_ += std::to_string(frameNumber);
      buffer_ += ',';
      buffer_ += std::to_string(i);
      buffer_ += ',';
      quendal::appendCsvField(buffer_, channel.caption);
      buffer_ += ',';
      quendal::appendCsvField(buffer_, channel.unit);
      buffer_ += ',';
      quendal::appendShortestDouble(buffer_, frame.values[static_cast<std::size_t>(i)]);
      buffer_ += "\r\n";
    }
    if (buffer_.size() >= kFlushAt)
      flush();
  }

  // Writes what is buffered; false when the output could not take it.
  bool flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
      failed_ = true;
    }
    buffer_.clear();
    return !failed_;
  }

  bool finish() { return flush() && std::fflush(out_) == 0 && !std::ferror(out_); }

private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  std::FILE *out_;
  std::string buffer_;
  bool failed_ = false;
};

// Feeds one input to the stream; false (with a message) when it cannot be read.
bool decodeInput(const char *name, quendal::TelemetryStream &stream) {
  const bool isStdin = std::strcmp(name, "-") == 0;
  std::FILE *in = isStdin ? stdin : std::fopen(name, "rb");
  const char *shownName = isStdin ? "standard input" : name;
  if (in == nullptr) {
    std::fprintf(stderr, "quendal-decode: cannot read %s: %s\n", shownName, std::strerror(errno));
    return false;
  }
  static char chunk[1 << 16];
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
    stream.feed(std::string_view(chunk, got));
    if (got < sizeof chunk) {
      if (std::ferror(in)) {
        std::fprintf(stderr, "quendal-decode: cannot read %s: %s\n", shownName,
                     std::strerror(errno));
        ok = false;
      }
      break;
    }
  }
  stream.endOfInput();
  if (!isStdin)
    std::fclose(in);
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<const char *> inputs;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage.data(), stdout);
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

  CsvWriter writer(stdout);
  quendal::TelemetryStream stream(writer);
  writer.writeHeader();
  bool allRead = true;
  for (const char *input : inputs) {
    if (!decodeInput(input, stream))
      allRead = false;
  }
  const bool written = writer.finish();
  if (!written)
    std::fprintf(stderr, "quendal-decode: cannot write the output\n");

  const quendal::StreamTotals &totals = stream.totals();
  std::fprintf(stderr, "quendal-decode: %lld S1, %lld S2 and %lld H frames; %lld lines ignored\n",
               static_cast<long long>(totals.s1Frames), static_cast<long long>(totals.s2Frames),
               static_cast<long long>(totals.hFrames), static_cast<long long>(totals.ignoredLines));
  return allRead && written ? 0 : 1;
}
