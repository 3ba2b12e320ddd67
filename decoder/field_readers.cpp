#include "decoder/field_readers.h"

#include <charconv>
#include <limits>
#include <string>

namespace quendal {
namespace {

constexpr bool isIgnorable(char c) { return c == ' ' || c == '\t' || c == '\n'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// Walks a text while skipping the characters that the readers ignore.
class Cursor {
public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // The next significant character, or '\0' at the end of the text.
  char peek() {
    while (pos_ < text_.size() && isIgnorable(text_[pos_]))
      ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  void advance() { ++pos_; }
  std::size_t position() const { return pos_; }

private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Hexadecimal digits after an "&H" prefix, with the 16/32-bit rules.
std::int32_t readHexDigits(std::string_view digits) {
  std::uint64_t value = 0;
  Cursor cursor(digits);
  for (;;) {
    const int digit = hexDigitValue(cursor.peek());
    if (digit < 0)
      break;
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFu)
      return 0; // beyond 32 bits: nothing sensible to read
    cursor.advance();
  }
  if (value <= 0xFFFFu)
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// The value of a decimal number whose text (without ignorable characters) is
// `number`, which the caller has checked to be complete and well formed.
double convertDecimal(std::string_view number, bool hasExponentOrPoint) {
  // Pure digit strings of up to 15 digits are exact as doubles.
  if (!hasExponentOrPoint) {
    std::size_t start = (number[0] == '-' || number[0] == '+') ? 1 : 0;
    if (number.size() - start <= 15) {
      std::int64_t whole = 0;
      for (std::size_t i = start; i < number.size(); ++i)
        whole = whole * 10 + (number[i] - '0');
      const double magnitude = static_cast<double>(whole);
      return number[0] == '-' ? -magnitude : magnitude;
    }
  }
  if (number[0] == '+')
    number.remove_prefix(1); // from_chars takes no plus sign
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                            std::chars_format::general);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal magnitude.
    const bool negative = number[0] == '-';
    std::int64_t magnitude = 0; // power of ten of the leading significant digit, roughly
    std::size_t i = negative ? 1 : 0;
    bool seenNonZero = false;
    bool afterPoint = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
      const char c = number[i];
      if (c == '.') {
        afterPoint = true;
      } else if (!seenNonZero && c == '0') {
        if (afterPoint)
          --magnitude;
      } else {
        seenNonZero = true;
        if (!afterPoint)
          ++magnitude;
      }
    }
    std::int64_t exponent = 0;
    if (i < number.size()) {
      ++i;
      const bool negativeExponent = i < number.size() && number[i] == '-';
      if (i < number.size() && (number[i] == '-' || number[i] == '+'))
        ++i;
      for (; i < number.size(); ++i) {
        if (exponent < 1'000'000'000)
          exponent = exponent * 10 + (number[i] - '0');
      }
      if (negativeExponent)
        exponent = -exponent;
    }
    const double huge = std::numeric_limits<double>::infinity();
    const double result = (magnitude + exponent > 0) ? huge : 0.0;
    return negative ? -result : result;
  }
  return value;
}

double readDecimal(std::string_view text) {
  // First pass: find the extent of the number, and whether it is contiguous.
  Cursor cursor(text);
  const std::size_t begin = (cursor.peek(), cursor.position());
  std::size_t significant = 0; // characters that belong to the number
  std::size_t lastEnd = begin; // one past the last character of the number
  bool hasDigit = false;
  bool hasExponentOrPoint = false;
  auto take = [&] {
    ++significant;
    lastEnd = cursor.position() + 1;
    cursor.advance();
  };

  if (cursor.peek() == '+' || cursor.peek() == '-')
    take();
  while (isDigit(cursor.peek())) {
    take();
    hasDigit = true;
  }
  if (cursor.peek() == '.') {
    take();
    hasExponentOrPoint = true;
    while (isDigit(cursor.peek())) {
      take();
      hasDigit = true;
    }
  }
  if (!hasDigit)
    return 0;
  if (cursor.peek() == 'E' || cursor.peek() == 'e') {
    // The exponent counts only when a digit follows its optional sign.
    Cursor probe = cursor;
    probe.advance();
    if (probe.peek() == '+' || probe.peek() == '-')
      probe.advance();
    if (isDigit(probe.peek())) {
      take();
      hasExponentOrPoint = true;
      if (cursor.peek() == '+' || cursor.peek() == '-')
        take();
      while (isDigit(cursor.peek()))
        take();
    }
  }

  const std::string_view span = text.substr(begin, lastEnd - begin);
  if (span.size() == significant)
    return convertDecimal(span, hasExponentOrPoint);

  // Blanks inside the number: gather its characters without them.
  char small[64];
  std::string large;
  char *out = small;
  if (significant > sizeof small) {
    large.resize(significant);
    out = large.data();
  }
  std::size_t n = 0;
  for (char c : span) {
    if (!isIgnorable(c))
      out[n++] = c;
  }
  return convertDecimal(std::string_view(out, n), hasExponentOrPoint);
}

// Whether `text` starts with `first` and then `upperSecond` in either case
// ("0x", "&h").
bool startsWithPrefix(std::string_view text, char first, char upperSecond) {
  return text.size() >= 2 && text[0] == first &&
         (text[1] == upperSecond || text[1] == upperSecond - 'A' + 'a');
}

} // namespace

double readNumber(std::string_view text) noexcept {
  Cursor cursor(text);
  if (cursor.peek() == '&') {
    cursor.advance();
    const char marker = cursor.peek();
    if (marker == 'H' || marker == 'h') {
      cursor.advance();
      return readHexDigits(text.substr(cursor.position()));
    }
    return 0;
  }
  return readDecimal(text);
}

std::int32_t parseHexField(std::string_view text) noexcept {
  const bool prefixed = startsWithPrefix(text, '0', 'X') || startsWithPrefix(text, '&', 'H');
  return readHexDigits(prefixed ? text.substr(2) : text);
}

} // namespace quendal
