#pragma once

// Times of reception: whole seconds of UTC since 1970-01-01T00:00:00Z (Unix
// time, leap seconds not counted), read and written as ISO 8601
// ("2026-12-14T10:22:03Z").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendal {

using UtcSeconds = std::int64_t;

// The earliest time a frame may be dated with: the beacon flew long after it,
// and a clock that says 1970 (a machine without a battery for its clock)
// should not date anything. Earlier times are refused, not guessed.
inline constexpr UtcSeconds kEarliestFrameTime = 946684800; // 2000-01-01T00:00:00Z
// The latest: the end of 2099.
inline constexpr UtcSeconds kLatestFrameTime = 4102444799; // 2099-12-31T23:59:59Z

// The time of a calendar date and time of day, when they exist (month 1-12,
// the month's days, hours 0-23, minutes and seconds 0-59); nothing for an
// impossible date such as 2026-02-30 or 25:00:00.
std::optional<UtcSeconds> utcFromCivil(int year, int month, int day, int hour, int minute,
                                       int second);

// "2026-12-14T10:22:03Z".
std::string formatUtc(UtcSeconds seconds);

// Reads "YYYY-MM-DDTHH:MM:SS" with an optional "Z" (blanks around it
// allowed; 't'/'z' in lower case too; a blank in place of the T); nothing
// when the text is not such a time or names an impossible date.
std::optional<UtcSeconds> parseUtc(std::string_view text);

} // namespace quendal
