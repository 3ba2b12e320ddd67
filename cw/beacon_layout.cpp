/*
 * Follows a line of beacon text through numbered places: the start, each position of each Morse
 * layout in turn, and off the layout. placeAfter() moves on by one heard character. The other
 * functions go through positionOf() and expectedAt() to tell what the layout wants at a place.
 */
#include "cw/beacon_layout.h"

#include "cw/morse_code.h"

namespace quendal::cw {
namespace {

// A place on a Morse layout: the layout and how many of its characters are
// sent.
struct LayoutPosition {
  const MorseLayout *layout;
  int sent; // 1..length
};

// The place where each layout's first character has been sent, then the off-layout place: layouts
// of lengths 11 and 30 give 1, 12 and 42.
constexpr std::array<int, kFrameKindCount + 1> kFirstPlaces = [] {
  std::array<int, kFrameKindCount + 1> first{};
  int place = 1;
  for (int a = 0; a < kMorseLayouts.count; ++a) {
    first[static_cast<std::size_t>(a)] = place;
    place += kMorseLayouts.layouts[static_cast<std::size_t>(a)].length;
  }
  first[static_cast<std::size_t>(kMorseLayouts.count)] = place;
  return first;
}();

// The layout position of `place`, or nothing at the start and off the layout.
std::optional<LayoutPosition> positionOf(int place) {
  if (place <= kLineStartPlace || place >= kOffLayoutPlace)
    return std::nullopt;
  int a = 0;
  // kFirstPlaces rises, so with the layouts above place 14 stops at the second, with 3 sent.
  while (place >= kFirstPlaces[static_cast<std::size_t>(a + 1)])
    ++a;
  return LayoutPosition{&kMorseLayouts.layouts[static_cast<std::size_t>(a)],
                        place - kFirstPlaces[static_cast<std::size_t>(a)] + 1};
}

// The characters the layout expects at `place`, or nothing where the line is
// complete or off the layout (and at the start).
const CharacterSet *expectedAt(int place) {
  const std::optional<LayoutPosition> position = positionOf(place);
  if (!position || position->sent >= position->layout->length)
    return nullptr;
  // at[] is 0-based, so at[sent] holds the set for the next character.
  return &position->layout->at[static_cast<std::size_t>(position->sent)];
}

// The Morse layout whose lines start with `c`, or -1.
int layoutStartingWith(char c) {
  for (int a = 0; a < kMorseLayouts.count; ++a) {
    // The static_assert in the header makes the first characters disjoint, so at most one layout
    // matches.
    if (kMorseLayouts.layouts[static_cast<std::size_t>(a)].at[0].has(c))
      return a;
  }
  return -1;
}

int lineCount() {
  int lines = 0;
  for (int a = 0; a < kMorseLayouts.count; ++a)
    lines += kMorseLayouts.layouts[static_cast<std::size_t>(a)].lines;
  return lines;
}

} // namespace

int placeAfter(int place, char c) {
  if (c == '\n')
    return kLineStartPlace;
  if (c == ' ' || place == kOffLayoutPlace)
    return place;
  if (place == kLineStartPlace) {
    const int a = layoutStartingWith(c);
    return a < 0 ? kOffLayoutPlace : kFirstPlaces[static_cast<std::size_t>(a)];
  }
  const CharacterSet *expected = expectedAt(place);
  // A '*' passes any position without leaving the layout; a character after a complete line goes
  // off it.
  if (expected == nullptr || (c != kUnknownCharacter && !expected->has(c)))
    return kOffLayoutPlace;
  return place + 1;
}

char fixedAt(int place) {
  const CharacterSet *expected = expectedAt(place);
  return expected != nullptr && expected->size() == 1 ? expected->only() : 0;
}

bool endsShort(int place) { return expectedAt(place) != nullptr; }

bool wordGapMisfits(int place) {
  const std::optional<LayoutPosition> position = positionOf(place);
  if (!position)
    return false;
  return !position->layout->gapFitsAfter[static_cast<std::size_t>(position->sent)];
}

std::optional<double> layoutShare(int place, char c, double general) {
  if (place == kOffLayoutPlace || c == kUnknownCharacter)
    return std::nullopt;
  constexpr double kFit = 1 - kMisfitShare;
  if (place == kLineStartPlace) {
    // Each kind's line once a round.
    const int a = layoutStartingWith(c);
    if (a < 0)
      return kMisfitShare * general;
    const MorseLayout &layout = kMorseLayouts.layouts[static_cast<std::size_t>(a)];
    // This layout's share of all lines, split among its first characters: 2 of 3 lines with one
    // first character gives 0.97 * 2 / 3 ≈ 0.65.
    return kFit * layout.lines / lineCount() / layout.at[0].size();
  }
  const CharacterSet *expected = expectedAt(place);
  // Split evenly among the characters a position takes: 0.97 / 16 ≈ 0.061 for each digit at a
  // hexadecimal position.
  if (expected != nullptr && expected->has(c))
    return kFit / expected->size();
  return kMisfitShare * general;
}

double sentPerRound(char c) {
  int hexPlaces = 0;
  int decimalPlaces = 0;
  int fixed = 0;
  for (const FrameKindInfo &info : FrameKinds) {
    for (const char layoutCharacter : info.layout) {
      hexPlaces += layoutCharacter == 'h' ? 1 : 0;
      decimalPlaces += layoutCharacter == 'd' ? 1 : 0;
      fixed += layoutCharacter == c && c != 'h' && c != 'd' ? 1 : 0;
    }
  }
  // A decimal digit counts in both classes, and a letter A to F only in the hexadecimal one; 'h'
  // and 'd' themselves count in neither.
  const bool hex = layoutCharacters('h').has(c);
  const bool decimal = layoutCharacters('d').has(c);
  return (hex ? hexPlaces / 16.0 : 0.0) + (decimal ? decimalPlaces / 10.0 : 0.0) + fixed;
}

} // namespace quendal::cw
