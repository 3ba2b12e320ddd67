// The station archive at the scale of a station over ten years: imports a
// million frames into a new archive file, charts a year of one channel
// brought down to the pixels of a chart, reads a page of the table from the
// middle, and tells the time of each and the program's peak memory.
//
//   build/dev/bench/archive_bench [FRAMES] [FILE]
//
// (a measurement, not a test: the machine's load moves its figures).

#include "archive/archive.h"
#include "decoder/frame_decoder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

constexpr quendal::UtcSeconds kStart = 1797243723 - 10LL * 365 * 86400; // ten years back

} // namespace

int main(int argc, char **argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const std::string path = argc > 2 ? argv[2] : "/tmp/quendal-archive-bench.sqlite";
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");

  // Passes of 15 minutes, a frame every 30 s (S1, S2, H in turn), six passes
  // a day spread over the day: a million frames are about ten years.
  std::vector<std::string> lines;
  std::vector<quendal::UtcSeconds> times;
  lines.reserve(static_cast<std::size_t>(frames));
  times.reserve(static_cast<std::size_t>(frames));
  for (long i = 0; i < frames; ++i) {
    const long pass = i / 30;
    const long inPass = i % 30;
    const quendal::UtcSeconds t = kStart + pass / 6 * 86400 + pass % 6 * 14400 + inPass * 30;
    char line[80];
    const int v = static_cast<int>((i * 7) % 256);
    switch (i % 3) {
    case 0: std::snprintf(line, sizeof line, "S1 %02X FF %02X 7F", v, 255 - v); break;
    case 1: std::snprintf(line, sizeof line, "S2 6A %02X 41 B2", v); break;
    default:
      std::snprintf(line, sizeof line, "8F%02X:8E21:0312:0344:H:453:P:1002:T:215216217218219:0", v);
    }
    lines.emplace_back(line);
    times.push_back(t);
  }

  quendal::archive::Archive archive;
  if (const auto opened = archive.open(path); !opened.ok) {
    std::fprintf(stderr, "%s\n", opened.message.c_str());
    return 1;
  }
  Clock::time_point start = Clock::now();
  double cpu = cpuSeconds();
  if (const auto begun = archive.begin({quendal::archive::SourceKind::Log, "bench.log", "local"});
      !begun.ok) {
    std::fprintf(stderr, "%s\n", begun.message.c_str());
    return 1;
  }
  quendal::archive::FrameEntry entry;
  for (long i = 0; i < frames; ++i) {
    const std::string &line = lines[static_cast<std::size_t>(i)];
    const std::optional<quendal::DecodedFrame> frame = quendal::decodeTelemetryLine(line);
    entry.time = times[static_cast<std::size_t>(i)];
    entry.kind = frame->kind;
    entry.lineNumber = i + 1;
    entry.line = line;
    entry.values = frame->values;
    archive.add(entry);
  }
  const auto committed = archive.commit();
  const double importWall = secondsSince(start);
  const double importCpu = cpuSeconds() - cpu;
  if (!committed.ok) {
    std::fprintf(stderr, "%s\n", committed.message.c_str());
    return 1;
  }
  lines = {};
  times = {};

  // A year of channel 8 (Batt 0 Volt, H frames), brought down to 1000 pixels.
  const quendal::UtcSeconds yearFrom = kStart + 5LL * 365 * 86400;
  const quendal::UtcSeconds yearTo = yearFrom + 365LL * 86400;
  std::vector<quendal::archive::ChartBucket> buckets;
  double chartBest = 1e9;
  for (int run = 0; run < 5; ++run) {
    start = Clock::now();
    archive.chartChannel(8, yearFrom, yearTo, 1000, buckets);
    chartBest = std::min(chartBest, secondsSince(start));
  }
  std::int64_t charted = 0;
  for (const auto &bucket : buckets)
    charted += bucket.frames;

  // A page of 40 rows of the table from the middle of the archive.
  double pageBest = 1e9;
  std::int64_t rows = 0;
  for (int run = 0; run < 5; ++run) {
    start = Clock::now();
    rows = 0;
    std::vector<quendal::archive::StoredFrame> page;
    archive.page({}, archive.frameCount() / 2, 40, page);
    rows = static_cast<std::int64_t>(page.size());
    pageBest = std::min(pageBest, secondsSince(start));
  }

  std::printf("frames imported:          %ld\n", frames);
  std::printf("import (one transaction): %.2f s wall, %.2f s CPU (%.0f frames/s)\n", importWall,
              importCpu, static_cast<double>(frames) / importWall);
  std::printf("archive file:             %.0f MB\n",
              static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  std::printf("a year of channel 8:      %lld frames into %zu pixels in %.1f ms (best of 5)\n",
              static_cast<long long>(charted), buckets.size(), chartBest * 1e3);
  std::printf("a page of the table:      %lld rows from the middle in %.2f ms (best of 5)\n",
              static_cast<long long>(rows), pageBest * 1e3);
  std::printf("peak memory:              %ld MB (the generated log itself is about %ld MB)\n",
              peakKilobytes() / 1024, frames * 80 / 1'000'000);
  return 0;
}
