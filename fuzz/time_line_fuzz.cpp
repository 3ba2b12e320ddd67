// Feeds arbitrary text to the readers of times: time lines, ISO 8601 times
// and the dates in recordings' names, and checks what must hold for every
// text: a time read writes back as the same time, a refused line is no time,
// a name's start lies in 2000-2099, and the stream decoder fed the text in
// uneven pieces dates each frame as the time lines read one by one do.

#include "cw/recording_start.h"
#include "decoder/frame_decoder.h"
#include "decoder/telemetry_stream.h"
#include "decoder/time_line.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Dates : quendal::TelemetryStream::Sink {
  const quendal::TelemetryStream *stream = nullptr;
  std::vector<std::optional<quendal::UtcSeconds>> times;
  void onFrame(const quendal::DecodedFrame &, std::int64_t, std::int64_t) override {
    const quendal::LineTimes &t = stream->times();
    times.push_back(t.known() ? std::optional(t.seconds()) : std::nullopt);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);

  const quendal::TimeLine line = quendal::readTimeLine(text);
  if (line.kind == quendal::TimeLineKind::Time) {
    const quendal::TimeLine again = quendal::readTimeLine(quendal::timeLineText(line.seconds));
    if (again.kind != quendal::TimeLineKind::Time || again.seconds != line.seconds)
      std::abort();
  }
  if (line.kind == quendal::TimeLineKind::Refused && line.reason == quendal::TimeRefusal::None)
    std::abort();
  if (const std::optional<quendal::UtcSeconds> utc = quendal::parseUtc(text)) {
    if (quendal::parseUtc(quendal::formatUtc(*utc)) != utc)
      std::abort();
  }
  const quendal::cw::RecordingStart start = quendal::cw::startFromName(text);
  if (start.found == quendal::cw::RecordingStart::Found::Time &&
      (start.seconds < quendal::kEarliestFrameTime || start.seconds > quendal::kLatestFrameTime))
    std::abort();

  // The stream against the lines read one by one.
  std::vector<std::optional<quendal::UtcSeconds>> expected;
  quendal::LineTimes times;
  quendal::forEachLine(text, [&](std::string_view raw) {
    // The stream keeps 64 bytes of a time line from its '@': a longer one is
    // refused.
    const std::size_t first = raw.find_first_not_of(" \t");
    const bool overlong =
        first != std::string_view::npos && raw[first] == '@' && raw.size() - first > 64;
    times.take(overlong ? std::string_view("@") : raw);
    if (quendal::decodeTelemetryLine(raw))
      expected.push_back(times.known() ? std::optional(times.seconds()) : std::nullopt);
  });
  Dates dates;
  quendal::TelemetryStream stream(dates);
  dates.stream = &stream;
  const std::size_t piece = size > 0 ? data[0] % 7 + 1 : 1;
  for (std::size_t at = 0; at < size; at += piece)
    stream.feed(text.substr(at, piece));
  stream.endOfInput();
  if (dates.times != expected)
    std::abort();
  return 0;
}
