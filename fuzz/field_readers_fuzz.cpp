// Feeds arbitrary text to the field readers and checks what must hold for
// every text: blanks are ignored wherever they stand, and a plain run of
// decimal digits reads as the C library reads it.

#include "decoder/field_readers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const double value = quendal::readNumber(text);
  const std::int32_t hex = quendal::parseHexField(text);
  if (std::isnan(value))
    std::abort();

  if (!text.empty()) {
    // A blank inserted anywhere changes nothing for readNumber, and nothing
    // for parseHexField past its two-character prefix test.
    const std::size_t at = data[0] % (size + 1);
    std::string spaced(text);
    spaced.insert(at, 1, ' ');
    if (!sameNumber(quendal::readNumber(spaced), value))
      std::abort();
    if (at >= 2 && quendal::parseHexField(spaced) != hex)
      std::abort();
  }

  // Decimal digits only: the nearest double, as strtod gives it.
  if (!text.empty() && text.size() < 400 &&
      text.find_first_not_of("0123456789") == std::string_view::npos) {
    const std::string digits(text);
    if (quendal::readNumber(text) != std::strtod(digits.c_str(), nullptr))
      std::abort();
  }
  return 0;
}
