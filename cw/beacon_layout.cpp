#include "cw/beacon_layout.h"

#include "cw/morse_code.h"

namespace quendal::cw {
namespace {

constexpr int kFirstSPlace = 1; // after "S"
constexpr int kFirstHPlace = 1 + kSLinePlaces;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool isDecimal(char c) { return c >= '0' && c <= '9'; }

// The layout character expected at `place`, or 0 where the line is complete
// or off the layout (and at the start).
char expectedAt(int place) {
  if (place >= kFirstSPlace && place < kFirstSPlace + kSLinePlaces - 1)
    return kSLineLayout[static_cast<std::size_t>(place - kFirstSPlace + 1)];
  if (place >= kFirstHPlace && place < kFirstHPlace + kHLinePlaces - 1)
    return kHLineLayout[static_cast<std::size_t>(place - kFirstHPlace + 1)];
  return 0;
}

bool fits(char expected, char c) {
  switch (expected) {
  case 'h': return isHex(c);
  case 'd': return isDecimal(c);
  case 'n': return c == '1' || c == '2';
  default: return c == expected;
  }
}

// How many characters fit `expected`.
double choices(char expected) {
  switch (expected) {
  case 'h': return 16;
  case 'd': return 10;
  case 'n': return 2;
  default: return 1;
  }
}

} // namespace

int placeAfter(int place, char c) {
  if (c == '\n')
    return kLineStartPlace;
  if (c == ' ' || place == kOffLayoutPlace)
    return place;
  if (place == kLineStartPlace) {
    if (c == 'S')
      return kFirstSPlace;
    return isHex(c) ? kFirstHPlace : kOffLayoutPlace;
  }
  const char expected = expectedAt(place);
  if (expected == 0 || (c != kUnknownCharacter && !fits(expected, c)))
    return kOffLayoutPlace;
  return place + 1;
}

char fixedAt(int place) {
  const char expected = expectedAt(place);
  return expected != 0 && choices(expected) == 1 ? expected : 0;
}

bool endsShort(int place) {
  return place != kLineStartPlace && place != kOffLayoutPlace && expectedAt(place) != 0;
}

bool wordGapMisfits(int place) {
  if (place == kLineStartPlace || place == kOffLayoutPlace)
    return false;
  if (place >= kFirstHPlace)
    return true;
  // S line places: 2 is after "S1", 4, 6 and 8 after a field.
  return place % 2 != 0 || place == kFirstSPlace + kSLinePlaces - 1;
}

std::optional<double> layoutShare(int place, char c, double general) {
  if (place == kOffLayoutPlace || c == kUnknownCharacter)
    return std::nullopt;
  constexpr double kFit = 1 - kMisfitShare;
  if (place == kLineStartPlace) {
    // Two S lines for each H line.
    if (c == 'S')
      return kFit * 2 / 3;
    if (isHex(c))
      return kFit / 3 / 16;
    return kMisfitShare * general;
  }
  const char expected = expectedAt(place);
  if (expected != 0 && fits(expected, c))
    return kFit / choices(expected);
  return kMisfitShare * general;
}

} // namespace quendal::cw
