// Decoding speed of the Morse decoder against real time.
//
// Ten minutes of beacon lines (S1, S2 and H in turn, 20 WPM, 700 Hz, -5 dB in
// 2500 Hz, so every stage works as on a weak pass) at 8000, 48000 and
// 192000 Hz, fed in blocks of 4096 samples. The counter "x_real_time" is
// seconds of audio decoded per second of CPU time (target: at least 100).
// The audio is made once, outside the timed loop.

#include "cw/cw_decoder.h"
#include "tests/cw_support/beacon_text.h"
#include "tests/cw_support/cw_signal.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace quendal;

constexpr double kAudioSeconds = 600;

const std::vector<float> &recording(int sampleRate) {
  static std::map<int, std::vector<float>> recordings;
  std::vector<float> &samples = recordings[sampleRate];
  if (samples.empty()) {
    testing::CwSignalSettings settings;
    settings.sampleRate = sampleRate;
    settings.snrDb = -5;
    // Lines enough for ten minutes, then cut there.
    testing::CwSignalGenerator generator(testing::makeBeaconLines(40, 20140305), settings);
    samples.resize(static_cast<std::size_t>(kAudioSeconds * sampleRate));
    samples.resize(generator.generate(samples));
  }
  return samples;
}

void BM_DecodeTenMinutes(benchmark::State &state) {
  const int sampleRate = static_cast<int>(state.range(0));
  const std::vector<float> &samples = recording(sampleRate);
  std::size_t characters = 0;
  for (auto _ : state) {
    cw::CwDecoder decoder(sampleRate);
    for (std::size_t at = 0; at < samples.size(); at += 4096) {
      decoder.feed(std::span<const float>(samples).subspan(
          at, std::min<std::size_t>(4096, samples.size() - at)));
      characters = decoder.take().text.size();
    }
    decoder.finish();
    characters += decoder.take().text.size();
    benchmark::DoNotOptimize(characters);
  }
  const double audioSeconds = static_cast<double>(samples.size()) / sampleRate;
  state.counters["x_real_time"] = benchmark::Counter(
      audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// CPU time of the process: the machine may be busy with other work, and the
// target is about one core.
BENCHMARK(BM_DecodeTenMinutes)
    ->Arg(8000)
    ->Arg(48000)
    ->Arg(192000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
