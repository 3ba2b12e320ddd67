/*
 * Reads a time line in three steps: strip the '@' and the blanks, check for the shape of a time,
 * then let parseUtc and the frame-time range decide. The shape check is what splits a refusal into
 * NotATime, NoSuchDate and OutOfRange.
 */
#include "decoder/time_line.h"

namespace quendal {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Whether `text` has the shape of a time (digits and separators where a time
// has them), whatever its numbers: a shape with numbers out of range is an
// impossible date rather than no time at all.
bool hasTimeShape(std::string_view text) {
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
    text.remove_suffix(1);
  constexpr std::string_view kShapeT = "dddd-dd-ddTdd:dd:dd";
  // With a single T the text is exactly 19 characters, and blanks in place of the T only make it
  // longer, so anything shorter has no shape.
  if (text.size() < kShapeT.size())
    return false;
  std::size_t at = 0;
  for (std::size_t i = 0; i < kShapeT.size(); ++i) {
    const char want = kShapeT[i];
    // Where the T belongs, one T or t is taken, or else one or more blanks; no separator at all is
    // no shape.
    if (want == 'T') {
      if (text[at] == 'T' || text[at] == 't') {
        ++at;
        continue;
      }
      const std::size_t from = at;
      while (at < text.size() && isBlank(text[at]))
        ++at;
      if (at == from)
        return false;
      continue;
    }
    if (at >= text.size())
      return false;
    const char c = text[at++];
    if (want == 'd' ? (c < '0' || c > '9') : c != want)
      return false;
  }
  // Anything left after the seconds, such as an offset, makes it no time.
  return at == text.size();
}

} // namespace

TimeLine readTimeLine(std::string_view line) noexcept {
  while (!line.empty() && isBlank(line.front()))
    line.remove_prefix(1);
  if (line.empty() || line.front() != kTimeLineMark)
    return {};
  line.remove_prefix(1);
  while (!line.empty() && isBlank(line.front()))
    line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back()))
    line.remove_suffix(1);
  if (line == "-")
    return {TimeLineKind::Unknown, 0, TimeRefusal::None};
  if (!hasTimeShape(line))
    return {TimeLineKind::Refused, 0, TimeRefusal::NotATime};
  // Example: 2026-02-30T10:00:00Z has the shape, but parseUtc finds no such day, giving
  // NoSuchDate; 1999-12-31T23:59:59Z parses but lies below kEarliestFrameTime, giving OutOfRange.
  const std::optional<UtcSeconds> seconds = parseUtc(line);
  if (!seconds)
    return {TimeLineKind::Refused, 0, TimeRefusal::NoSuchDate};
  if (*seconds < kEarliestFrameTime || *seconds > kLatestFrameTime)
    return {TimeLineKind::Refused, 0, TimeRefusal::OutOfRange};
  return {TimeLineKind::Time, *seconds, TimeRefusal::None};
}

std::string timeLineText(UtcSeconds seconds) {
  return std::string(1, kTimeLineMark) + ' ' + formatUtc(seconds);
}

std::string describeTimeRefusal(TimeRefusal reason) {
  switch (reason) {
  case TimeRefusal::None: return {};
  case TimeRefusal::NotATime: return "not a time (the form is @ YYYY-MM-DDTHH:MM:SSZ, in UTC)";
  case TimeRefusal::NoSuchDate: return "no such date or time of day";
  case TimeRefusal::OutOfRange: return "a time before 2000 or after 2099";
  }
  return {};
}

} // namespace quendal
