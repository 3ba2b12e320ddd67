// Writing the command-line decoder's CSV, next to decoding the same log: the
// stream decode of the log of beacon_log.h, with each frame formatted as CSV
// (long and wide) into a buffer that is thrown away block by block, as
// quendal-decode writes it to a file.

#include "bench/beacon_log.h"
#include "csv/csv_output.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

void decodeToCsv(benchmark::State &state, quendal::CsvFormat format) {
  const std::string &log = quendal::bench::beaconLog();
  std::size_t written = 0;
  for (auto _ : state) {
    quendal::CsvWriter writer(
        [&](std::string_view block) {
          written += block.size();
          benchmark::DoNotOptimize(block.data());
          return true;
        },
        format);
    quendal::TelemetryStream stream(writer);
    writer.writeHeader();
    stream.feed(log);
    stream.endOfInput();
    writer.finish();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
  state.counters["csv_bytes"] =
      static_cast<double>(written) / static_cast<double>(state.iterations());
}

void BM_StreamDecodeToLongCsv(benchmark::State &state) {
  decodeToCsv(state, quendal::CsvFormat::Long);
}
BENCHMARK(BM_StreamDecodeToLongCsv)->Unit(benchmark::kMillisecond);

void BM_StreamDecodeToWideCsv(benchmark::State &state) {
  decodeToCsv(state, quendal::CsvFormat::Wide);
}
BENCHMARK(BM_StreamDecodeToWideCsv)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
