/*
 * Finds when a recording began, from a date and time in its file name or from a broadcast WAV's
 * origination fields. Both entry points read six numbers at fixed offsets and hand them to judge.
 * judge returns Time, or Impossible where utcFromCivil gives no value or the seconds lie outside
 * kEarliestFrameTime..kLatestFrameTime. Finding nothing returns a default RecordingStart, whose
 * found is None.
 */
#include "cw/recording_start.h"

#include <array>
#include <optional>

namespace quendal::cw {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `count` decimal digits from `at` with no check of its own; callers pass only places
// already found to hold digits.
int number(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

// The text is kept in every outcome, so an impossible date can still be shown as the file wrote
// it.
RecordingStart judge(std::string_view text, int year, int month, int day, int hour, int minute,
                     int second) {
  RecordingStart start;
  start.text = std::string(text);
  const std::optional<UtcSeconds> seconds = utcFromCivil(year, month, day, hour, minute, second);
  if (!seconds || *seconds < kEarliestFrameTime || *seconds > kLatestFrameTime) {
    start.found = RecordingStart::Found::Impossible;
    return start;
  }
  start.found = RecordingStart::Found::Time;
  start.seconds = *seconds;
  return start;
}

// Whether `text` from `at` has the shape `shape`, with no digit just before
// or after it: 'd' is a digit, '?' the separator between date and time ('_',
// 'T' or '-'), '~' one between hours, minutes and seconds ('-', ':' or '.'),
// any other character itself.
bool matches(std::string_view text, std::size_t at, std::string_view shape) {
  if (at + shape.size() > text.size())
    return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = text[at + i];
    switch (shape[i]) {
    case 'd':
      if (!isDigit(c))
        return false;
      break;
    case '?':
      // A lowercase 't' passes as well.
      if (c != '_' && c != 'T' && c != 't' && c != '-')
        return false;
      break;
    case '~':
      if (c != '-' && c != ':' && c != '.')
        return false;
      break;
    default:
      if (c != shape[i])
        return false;
    }
  }
  // Digits must not run on.
  const std::size_t end = at + shape.size();
  // A run of nine digits before the separator never matches: at its first digit, the ninth
  // character is no separator, and at its second digit a digit lies before it.
  return (at == 0 || !isDigit(text[at - 1])) && (end == text.size() || !isDigit(text[end]));
}

} // namespace

RecordingStart startFromName(std::string_view path) {
  // Only the part after the last '/' is searched, so digits in directory names are never read.
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos)
    path.remove_prefix(slash + 1);
  // (shape, where the numbers are: year, month, day, hour, minute, second)
  struct Shape {
    std::string_view shape;
    std::array<std::size_t, 6> at;
  };
  // The offsets pick the six fields from the matched text: in YYYYMMDD_HHMMSS they start at 0, 4,
  // 6, 9, 11 and 13. The first two shapes share their first eleven characters and part after the
  // hour.
  static constexpr std::array<Shape, 3> kShapes = {{
      {"dddd-dd-dd?dd~dd~dd", {0, 5, 8, 11, 14, 17}},
      {"dddd-dd-dd?dddddd", {0, 5, 8, 11, 13, 15}},
      {"dddddddd?dddddd", {0, 4, 6, 9, 11, 13}},
  }};
  // Positions are tried left to right and the first shape that matches is judged at once. A later
  // date in the name is never looked at, even when the first one is impossible.
  for (std::size_t at = 0; at < path.size(); ++at) {
    if (!isDigit(path[at]))
      continue;
    for (const Shape &shape : kShapes) {
      if (!matches(path, at, shape.shape))
        continue;
      const std::string_view text = path.substr(at, shape.shape.size());
      return judge(text, number(text, shape.at[0], 4), number(text, shape.at[1], 2),
                   number(text, shape.at[2], 2), number(text, shape.at[3], 2),
                   number(text, shape.at[4], 2), number(text, shape.at[5], 2));
    }
  }
  return {};
}

// Only when both fields hold nothing but zeros, separators or spaces is there no date. A blank
// date beside a set time, or the reverse, goes on and fails the shape test below as Impossible.
RecordingStart startFromOrigination(std::string_view date, std::string_view time) {
  // Recorders that fill the chunk without a clock write nothing or zeros.
  if (date.find_first_not_of("0-:._ ") == std::string_view::npos &&
      time.find_first_not_of("0-:._ ") == std::string_view::npos)
    return {};
  const std::string shown = std::string(date) + ' ' + std::string(time);
  const auto digitsAt = [](std::string_view text, std::initializer_list<std::size_t> places) {
    for (const std::size_t at : places) {
      if (at >= text.size() || !isDigit(text[at]))
        return false;
    }
    return true;
  };
  // The lengths must be exactly 10 and 8. The separator places (date 4 and 7, time 2 and 5) are
  // not checked, so any character passes there.
  if (date.size() != 10 || time.size() != 8 || !digitsAt(date, {0, 1, 2, 3, 5, 6, 8, 9}) ||
      !digitsAt(time, {0, 1, 3, 4, 6, 7})) {
    RecordingStart start;
    start.found = RecordingStart::Found::Impossible;
    start.text = shown;
    return start;
  }
  return judge(shown, number(date, 0, 4), number(date, 5, 2), number(date, 8, 2),
               number(time, 0, 2), number(time, 3, 2), number(time, 6, 2));
}

} // namespace quendal::cw
