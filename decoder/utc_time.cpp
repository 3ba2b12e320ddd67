/*
 * Converts between calendar times and UtcSeconds through std::chrono's civil calendar. parseUtc
 * reads the fixed text form and hands its fields to utcFromCivil, which refuses impossible dates,
 * and formatUtc writes the same form back.
 */
#include "decoder/utc_time.h"

#include <chrono>
#include <cstdio>

namespace quendal {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Reads exactly `count` decimal digits at `at`.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int &value) {
  // The bounds are checked before any digit is read, so a short text fails here instead of being
  // read past its end.
  if (at + count > text.size())
    return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

} // namespace

std::optional<UtcSeconds> utcFromCivil(int year, int month, int day, int hour, int minute,
                                       int second) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // Leap years come from date.ok(): 2024-02-29 passes, 2026-02-29 does not.
  if (month < 1 || month > 12 || day < 1 || day > 31 || !date.ok())
    return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  const UtcSeconds days = sys_days{date}.time_since_epoch().count();
  // Example: 2000-01-01 is day 10957 after 1970-01-01, and 10957 × 86400 = 946684800, the value of
  // kEarliestFrameTime.
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::string formatUtc(UtcSeconds seconds) {
  using namespace std::chrono;
  UtcSeconds days = seconds / 86400;
  UtcSeconds rest = seconds % 86400;
  // Division truncates toward zero, so a time before 1970 is moved back a day: -1 gives days 0 and
  // rest -1, then 86399 and day -1, written 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const year_month_day date{sys_days{std::chrono::days{days}}};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

std::optional<UtcSeconds> parseUtc(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
    text.remove_suffix(1);
  // YYYY-MM-DD, then T or blanks, then HH:MM:SS.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The size check comes before text[4] and text[7], and each || stops at the first failure, so no
  // index reaches past the end.
  if (!readDigits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' ||
      !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day))
    return std::nullopt;
  std::size_t at = 10;
  if (at < text.size() && (text[at] == 'T' || text[at] == 't')) {
    ++at;
  } else {
    const std::size_t blanks = at;
    while (at < text.size() && isBlank(text[at]))
      ++at;
    if (at == blanks)
      return std::nullopt;
  }
  // The time must be exactly the last 8 characters, and checking the size first keeps text[at + 2]
  // and text[at + 5] inside the text. Example: 2026-12-14 10:22:03 has at = 11 after its blank,
  // and a size of 19.
  if (text.size() != at + 8 || !readDigits(text, at, 2, hour) || text[at + 2] != ':' ||
      !readDigits(text, at + 3, 2, minute) || text[at + 5] != ':' ||
      !readDigits(text, at + 6, 2, second))
    return std::nullopt;
  return utcFromCivil(year, month, day, hour, minute, second);
}

} // namespace quendal
