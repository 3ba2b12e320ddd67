// Decoding speed against the cost of merely finding the lines of the text,
// on the log of beacon_log.h.

#include "bench/beacon_log.h"
#include "decoder/frame_decoder.h"
#include "decoder/telemetry_stream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

void BM_LineSplitMemchr(benchmark::State &state) {
  const std::string &log = quendal::bench::beaconLog();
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
  const std::string &log = quendal::bench::beaconLog();
  auto telemetry = std::make_unique<quendal::TelemetryState>();
  for (auto _ : state) {
    quendal::decodeTelemetryText(*telemetry, log);
    benchmark::DoNotOptimize(telemetry->counts[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_DecodeTelemetryText)->Unit(benchmark::kMillisecond);

// The window's decode: the same, and every line's outcome for the copy
// assistant, into storage kept from one run to the next.
void BM_DecodeWithOutcomes(benchmark::State &state) {
  const std::string &log = quendal::bench::beaconLog();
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
    void onFrame(const quendal::DecodedFrame &frame, std::int64_t, std::int64_t) override {
      total += frame.values[static_cast<std::size_t>(quendal::kindInfo(frame.kind).firstChannel)];
    }
  };
  const std::string &log = quendal::bench::beaconLog();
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
