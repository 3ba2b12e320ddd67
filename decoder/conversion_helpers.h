#pragma once

// Small conversions between raw values and display texts. Texts are UTF-8;
// a length counts characters.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendal {

// The code of the first character in Windows-1252 minus 65: "A" is 0, "a" is
// 32, "0" is -17. A character that Windows-1252 cannot represent counts as
// "?" (-2). Throws std::invalid_argument for an empty text.
double letterIndex(std::string_view text);

// `text` followed by blanks up to `width` characters; never shortened.
// Throws std::overflow_error when the text is longer than the width by more
// than 32768 characters (the blank count does not fit 16 bits).
std::string padRight(std::string_view text, std::int16_t width);

// 1970-01-01 00:00:00 plus `seconds` (rounded to the nearest second, halves to
// even), as a plain calendar date-time without time zone. Empty when the
// result falls outside the years 1 to 9999 or `seconds` is not a number.
std::optional<std::chrono::sys_seconds> unixTimeToDate(double seconds) noexcept;

// The 8 binary digits of `value`, most significant first: 5 is "00000101".
std::string byteToBinary(std::uint8_t value);

// The 2 upper-case hexadecimal digits of `value`: 10 is "0A".
std::string byteToHex(std::uint8_t value);

// Days and clock time of a number of seconds: 90061 is "1d 01:01:01", -1 is
// "-1d 23:59:59" (days round towards minus infinity).
std::string formatDuration(std::int32_t seconds);

} // namespace quendal
