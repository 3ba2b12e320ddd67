// Decoding speed against the cost of merely finding the lines of the text.
//
// The log: 300,000 lines, about 9 MB, of S1, S2 and H lines as operators copy
// them (lower case, blanks between fields, some copying errors), LF-separated.

#include "decoder/frame_decoder.h"
#include "decoder/telemetry_stream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

std::string makeLog(int lines) {
  std::mt19937 random(20140305);
  auto hex2 = [&] {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(random() % 256));
    return std::string(text);
  };
  auto hex4 = [&] {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(random() % 65536));
    return std::string(text);
  };
  auto dec = [&](int digits) {
    std::string text;
    for (int i = 0; i < digits; ++i)
      text += static_cast<char>('0' + random() % 10);
    return text;
  };
  std::string log;
  log.reserve(static_cast<std::size_t>(lines) * 32);
  for (int i = 0; i < lines; ++i) {
    switch (i % 10) {
    case 0:
    case 3:
    case 6: log += "s1 " + hex2() + " " + hex2() + " " + hex2() + " " + hex2(); break;
    case 1:
    case 4:
    case 7: log += "S2 " + hex2() + " " + hex2() + " " + hex2() + " " + hex2(); break;
    case 2:
    case 5:
    case 8:
      log += hex4() + ":" + hex4() + ":" + hex4() + ":" + hex4() + ":H:" + dec(3) + ":P:" + dec(4) +
             ":T:" + dec(15) + ":" + dec(1) + "   73 de QDL beacon";
      break;
    default: log += "qrm, lost part of the line " + hex2() + " " + hex2(); break;
    }
    log += '\n';
  }
  return log;
}

const std::string &logText() {
  static const std::string log = makeLog(300000);
  return log;
}

void BM_LineSplitMemchr(benchmark::State &state) {
  const std::string &log = logText();
  for (auto _ : state) {
    std::size_t lines = 0;
    const char *cursor = log.data();
    const char *const end = log.data() + log.size();
    while (cursor < end) {
      const void *found = std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor));
      if (found == nullptr)
        break;
      ++lines;
      cursor = static_cast<const char *>(found) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_LineSplitMemchr)->Unit(benchmark::kMillisecond);

void BM_DecodeTelemetryText(benchmark::State &state) {
  const std::string &log = logText();
  auto telemetry = std::make_unique<quendal::TelemetryState>();
  for (auto _ : state) {
    quendal::decodeTelemetryText(*telemetry, log);
    benchmark::DoNotOptimize(telemetry->s1Count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_DecodeTelemetryText)->Unit(benchmark::kMillisecond);

// The window's decode: the same, and every line's outcome for the copy
// assistant, into storage kept from one run to the next.
void BM_DecodeWithOutcomes(benchmark::State &state) {
  const std::string &log = logText();
  auto telemetry = std::make_unique<quendal::TelemetryState>();
  quendal::TextOutcomes outcomes;
  for (auto _ : state) {
    quendal::decodeTelemetryText(*telemetry, log, outcomes);
    benchmark::DoNotOptimize(outcomes.lines.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_DecodeWithOutcomes)->Unit(benchmark::kMillisecond);

// Every line decoded and every frame handed on, as the command-line decoder
// does before it formats the rows.
void BM_StreamDecodeEveryLine(benchmark::State &state) {
  struct Sum : quendal::TelemetryStream::Sink {
    double total = 0;
    void onFrame(const quendal::DecodedFrame &frame, std::int64_t) override {
      total += frame.values[static_cast<std::size_t>(quendal::kindInfo(frame.kind).firstChannel)];
    }
  };
  const std::string &log = logText();
  for (auto _ : state) {
    Sum sum;
    quendal::TelemetryStream stream(sum);
    stream.feed(log);
    stream.endOfInput();
    benchmark::DoNotOptimize(sum.total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_StreamDecodeEveryLine)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
