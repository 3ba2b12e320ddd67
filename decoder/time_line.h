#pragma once

// Time lines: the plain-text form that dates the lines of a log.
//
//   @ 2026-12-14T10:22:03Z
//
// A line whose first character other than a blank is '@' is a time line. The
// time after it (UTC, ISO 8601, to the second; the Z may be left out, a blank
// may stand for the T) dates the lines that follow it, up to the next time
// line. "@ -" says that the time of the lines that follow is not known. A
// time line is never a frame (no kind of line starts with '@') and the copy
// assistant keeps quiet about it; one that holds no time, an impossible date
// or a time outside 2000-2099 is refused: the lines after it are not dated
// until the next time line, nothing is guessed.

#include "decoder/utc_time.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quendal {

inline constexpr char kTimeLineMark = '@';

enum class TimeLineKind : std::uint8_t {
  None,    // not a time line
  Time,    // a time: `seconds`
  Unknown, // "@ -": the time is not known from here on
  Refused, // a time line that is not a time: `reason`
};

enum class TimeRefusal : std::uint8_t {
  None,
  NotATime,   // the text after '@' is no YYYY-MM-DDTHH:MM:SS
  NoSuchDate, // it is, but no such date or time of day exists
  OutOfRange, // before 2000 or after 2099
};

struct TimeLine {
  TimeLineKind kind = TimeLineKind::None;
  UtcSeconds seconds = 0;
  TimeRefusal reason = TimeRefusal::None;
};

// What `line` (without its line end) is as a time line.
TimeLine readTimeLine(std::string_view line) noexcept;

// "@ 2026-12-14T10:22:03Z", or "@ -" for an unknown time; without a line end.
std::string timeLineText(UtcSeconds seconds);
inline constexpr std::string_view kUnknownTimeLine = "@ -";

// Why a time line was refused, for a message: "not a time (the form is
// @ YYYY-MM-DDTHH:MM:SSZ)", "no such date or time of day", "before 2000 or
// after 2099".
std::string describeTimeRefusal(TimeRefusal reason);

// Keeps the time that dates the lines of a text as they go by: fed each line
// (or just the time lines), it holds the time of the lines that follow.
class LineTimes {
public:
  // Takes one line; returns what it was as a time line.
  TimeLine take(std::string_view line) noexcept {
    const TimeLine read = readTimeLine(line);
    switch (read.kind) {
    case TimeLineKind::None: break;
    case TimeLineKind::Time: known_ = true, seconds_ = read.seconds; break;
    case TimeLineKind::Unknown:
    case TimeLineKind::Refused: known_ = false; break;
    }
    return read;
  }
  // Forgets the time (a new input starts undated).
  void reset() noexcept { known_ = false; }
  bool known() const noexcept { return known_; }
  UtcSeconds seconds() const noexcept { return seconds_; }

private:
  bool known_ = false;
  UtcSeconds seconds_ = 0;
};

} // namespace quendal
