/*
 * Converts between raw values and display texts. Each UTF-8 text is decoded one code point at a
 * time by firstCodePoint and mapped to a Windows-1252 byte through the identity ranges or the
 * kWindows1252High table. Character counts come from counting the bytes that are not continuation
 * bytes. The date, byte and duration formatters are independent pure functions, and the only
 * failures are the exceptions thrown by letterIndex and padRight.
 */
#include "decoder/conversion_helpers.h"

#include "decoder/windows_1252.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quendal {
namespace {

// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
constexpr bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t countCharacters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Each ASCII or lead byte starts a character, so "é" (C3 A9) counts as one.
    if (!isContinuationByte(static_cast<unsigned char>(c)))
      ++count;
  }
  return count;
}

// The first code point of a UTF-8 text, or nothing for a malformed start.
std::optional<char32_t> firstCodePoint(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80)
    return lead;
  int extra = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() <= static_cast<std::size_t>(extra))
    return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if (!isContinuationByte(byte))
      return std::nullopt;
    // Each continuation byte adds six payload bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (byte & 0x3F);
  }
  return value;
}

// The byte that holds `codePoint` in Windows-1252, '?' when none does. The
// five unassigned bytes hold no character, so U+0081, U+008D, U+008F, U+0090
// and U+009D have no byte here: a Windows program that writes such a text
// writes "?" for them too.
int windows1252Code(char32_t codePoint) {
  // ASCII and U+00A0..U+00FF have the same number as their Windows-1252 byte; only bytes
  // 0x80..0x9F need the table.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    return static_cast<int>(codePoint);
  }
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
    // Entry i stands for byte 0x80 + i, and zero entries never match.
    if (kWindows1252High[i] != 0 && kWindows1252High[i] == codePoint)
      return static_cast<int>(0x80 + i);
  }
  return '?';
}

std::string twoDigits(std::int64_t value) {
  // Expects a value from 0 to 99; formatDuration passes hours, minutes and seconds, which stay
  // below 60.
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

} // namespace

double letterIndex(std::string_view text) {
  if (text.empty())
    throw std::invalid_argument("letterIndex: empty text");
  const std::optional<char32_t> codePoint = firstCodePoint(text);
  const int code = codePoint ? windows1252Code(*codePoint) : '?';
  // The difference goes through int16 before becoming a double: "0" gives 48 − 65 = −17.
  return static_cast<double>(static_cast<std::int16_t>(code - 65));
}

std::string padRight(std::string_view text, std::int16_t width) {
  const std::int64_t count =
      static_cast<std::int64_t>(width) - static_cast<std::int64_t>(countCharacters(text));
  // Negative counts down to the int16 minimum are allowed and simply append nothing.
  if (count < std::numeric_limits<std::int16_t>::min()) {
    throw std::overflow_error("padRight: text longer than the width by more than 32768");
  }
  std::string result(text);
  if (count > 0)
    result.append(static_cast<std::size_t>(count), ' ');
  return result;
}

std::optional<std::chrono::sys_seconds> unixTimeToDate(double seconds) noexcept {
  using namespace std::chrono;
  // Seconds from 1970-01-01 to 0001-01-01 and to 10000-01-01.
  constexpr double kFirst = -62135596800.0;
  constexpr double kPastLast = 253402300800.0;
  if (!std::isfinite(seconds))
    return std::nullopt;
  // Rounds in the current floating-point rounding mode, which is ties to even by default: 2.5
  // becomes 2.
  const double whole = std::nearbyint(seconds);
  if (whole < kFirst || whole >= kPastLast)
    return std::nullopt;
  return sys_seconds{} + std::chrono::seconds(static_cast<std::int64_t>(whole));
}

std::string byteToBinary(std::uint8_t value) {
  std::string result;
  result.reserve(8);
  for (unsigned mask = 128; mask > 0; mask /= 2)
    result += (value & mask) == mask ? '1' : '0';
  return result;
}

std::string byteToHex(std::uint8_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  return {kDigits[value / 16], kDigits[value % 16]};
}

std::string formatDuration(std::int32_t seconds) {
  // floor keeps the remainder within 0..86399 for negative input: −1 gives days −1 and rest 86399,
  // which prints as 23:59:59.
  const auto days = static_cast<std::int64_t>(std::floor(static_cast<double>(seconds) / 86400));
  const std::int64_t rest = seconds - days * 86400;
  const std::int64_t hours = rest / 3600;
  const std::int64_t minutes = (rest - hours * 3600) / 60;
  const std::int64_t secs = rest - hours * 3600 - minutes * 60;
  return std::to_string(days) + "d " + twoDigits(hours) + ":" + twoDigits(minutes) + ":" +
         twoDigits(secs);
}

} // namespace quendal
