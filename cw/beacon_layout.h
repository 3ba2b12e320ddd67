#pragma once

// The layout of the beacon's lines, as the Morse lattice weighs characters
// against it, worked out from the decoder's table of line kinds
// (decoder/channel_table.h): each kind's layout, one character per position,
// 'h' a hexadecimal digit, 'd' a decimal digit, anything else itself. Kinds
// whose layouts differ only in fixed characters at the same positions are
// sent alike and share one Morse layout: an S line is "S", then "1" or "2",
// and four fields of two hexadecimal digits. An H line is four fields of four
// hexadecimal digits, "H" and three decimal digits, "P" and four, "T" and
// fifteen, and a final digit, with ':' between its fields. Spaces do not
// count (the lattice may hear a word gap or not).
//
// A place in a line is where the characters so far put the next one: at the
// start, at a position of one of the Morse layouts, or off the layout (not
// the beacon, or a character that does not fit: then the line is plain Morse
// for the rest of it, weighed as any Morse text).

#include "decoder/channel_table.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quendal::cw {

// A set of ASCII characters.
struct CharacterSet {
  std::array<std::uint64_t, 2> bits{};

  constexpr void add(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 128)
      bits[u / 64] |= std::uint64_t{1} << (u % 64);
  }
  constexpr bool has(char c) const {
    const auto u = static_cast<unsigned char>(c);
    return u < 128 && ((bits[u / 64] >> (u % 64)) & 1) != 0;
  }
  constexpr int size() const {
    int count = 0;
    for (int u = 0; u < 128; ++u)
      count += has(static_cast<char>(u)) ? 1 : 0;
    return count;
  }
  // The one character of a set of one.
  constexpr char only() const {
    for (int u = 0; u < 128; ++u) {
      if (has(static_cast<char>(u)))
        return static_cast<char>(u);
    }
    return 0;
  }
  constexpr bool sharesWith(const CharacterSet &other) const {
    return (bits[0] & other.bits[0]) != 0 || (bits[1] & other.bits[1]) != 0;
  }
};

// What a position of a kind's layout takes.
constexpr CharacterSet layoutCharacters(char layoutCharacter) {
  CharacterSet set;
  if (layoutCharacter == 'h' || layoutCharacter == 'd') {
    for (char c = '0'; c <= '9'; ++c)
      set.add(c);
    if (layoutCharacter == 'h') {
      for (char c = 'A'; c <= 'F'; ++c)
        set.add(c);
    }
  } else {
    set.add(layoutCharacter);
  }
  return set;
}

inline constexpr int kMaxLayoutLength = 64;

// One Morse layout: the kinds of line sent alike.
struct MorseLayout {
  int length = 0;
  int lines = 0; // kinds of line it stands for, each sent once a round
  std::array<CharacterSet, kMaxLayoutLength> at{};
  // Whether a word gap fits after n characters (the beacon sends one after
  // the fixed start and between the fields of a kind with spaced fields).
  std::array<bool, kMaxLayoutLength + 1> gapFitsAfter{};
};

struct MorseLayouts {
  std::array<MorseLayout, kFrameKindCount> layouts{};
  int count = 0;
};

namespace detail {

constexpr bool isDigitClass(char layoutCharacter) {
  return layoutCharacter == 'h' || layoutCharacter == 'd';
}

// Where a word gap fits in a line of `info`: before each of its fields.
constexpr std::array<bool, kMaxLayoutLength + 1> gapsOf(const FrameKindInfo &info) {
  std::array<bool, kMaxLayoutLength + 1> gaps{};
  if (!info.spacedFields)
    return gaps;
  for (int i = info.firstChannel; i < info.firstChannel + info.channelCount; ++i)
    gaps[static_cast<std::size_t>(ChannelTable[static_cast<std::size_t>(i)].field.position - 1)] =
        true;
  return gaps;
}

// Whether a line of `info` is sent as `layout`, of kind `kind` sent alike.
constexpr bool sentAlike(const FrameKindInfo &info, const FrameKindInfo &kind) {
  if (info.layout.size() != kind.layout.size() || gapsOf(info) != gapsOf(kind))
    return false;
  for (std::size_t p = 0; p < info.layout.size(); ++p) {
    const char a = info.layout[p];
    const char b = kind.layout[p];
    if ((isDigitClass(a) || isDigitClass(b)) && a != b)
      return false;
  }
  return true;
}

constexpr MorseLayouts makeMorseLayouts() {
  MorseLayouts result;
  std::array<int, kFrameKindCount> layoutOf{};
  for (std::size_t k = 0; k < FrameKinds.size(); ++k) {
    const FrameKindInfo &info = FrameKinds[k];
    int found = -1;
    for (std::size_t j = 0; j < k && found < 0; ++j) {
      if (sentAlike(info, FrameKinds[j]))
        found = layoutOf[j];
    }
    if (found < 0) {
      found = result.count++;
      MorseLayout &layout = result.layouts[static_cast<std::size_t>(found)];
      layout.length = static_cast<int>(info.layout.size());
      layout.gapFitsAfter = gapsOf(info);
    }
    layoutOf[k] = found;
    MorseLayout &layout = result.layouts[static_cast<std::size_t>(found)];
    ++layout.lines;
    for (std::size_t p = 0; p < info.layout.size(); ++p) {
      const CharacterSet add = layoutCharacters(info.layout[p]);
      layout.at[p].bits[0] |= add.bits[0];
      layout.at[p].bits[1] |= add.bits[1];
    }
  }
  return result;
}

} // namespace detail

inline constexpr MorseLayouts kMorseLayouts = detail::makeMorseLayouts();

static_assert(
    [] {
      for (int a = 0; a < kMorseLayouts.count; ++a) {
        const MorseLayout &layout = kMorseLayouts.layouts[static_cast<std::size_t>(a)];
        if (layout.length < 1 || layout.length > kMaxLayoutLength)
          return false;
        for (int b = 0; b < a; ++b) {
          if (layout.at[0].sharesWith(kMorseLayouts.layouts[static_cast<std::size_t>(b)].at[0]))
            return false;
        }
      }
      return true;
    }(),
    "the first character of a line tells its Morse layout");

// The S lines' layout; its first character is the 'S' that the lattice puts
// where an S line's start was not heard.
inline constexpr std::string_view kSLineLayout = kindInfo(FrameKind::S1).layout;

// Places are numbered: 0 the start of a line, then for each Morse layout in
// turn the positions after its first character, its second, ... (the last:
// the line is complete), then off the layout.
inline constexpr int kLineStartPlace = 0;
inline constexpr int kOffLayoutPlace = [] {
  int place = 1;
  for (int a = 0; a < kMorseLayouts.count; ++a)
    place += kMorseLayouts.layouts[static_cast<std::size_t>(a)].length;
  return place;
}();
inline constexpr int kLinePlaces = kOffLayoutPlace + 1;

// The place after `c` is sent at `place` (a space leaves it where it is, a
// line end goes back to the start).
int placeAfter(int place, char c);

// How likely the layout makes `c` at `place`, when the place judges it
// (nothing off the layout, and for '*', a character nobody could read, which
// keeps its place in the line). `general` is the share `c` has in beacon
// text anywhere: a character that does not fit gets kMisfitShare of it.
std::optional<double> layoutShare(int place, char c, double general);

inline constexpr double kMisfitShare = 0.03;

// The one character the layout allows at `place` (the ':', 'H', 'P' and 'T'
// of an H line), or 0 where it allows more than one or judges nothing.
char fixedAt(int place);

// Whether a line that ends at `place` ends short of its layout: an S or an H
// line with characters still to come (a character lost, or one too few
// heard). Off the layout any line may end.
bool endsShort(int place);

// Whether a word gap (a space) before the character at `place` breaks the
// layout: S lines have them only after "S1" or "S2" and between their
// fields, H lines none. Off the layout anything goes.
bool wordGapMisfits(int place);

// How often the beacon sends `c` in one round of its lines (each kind's line
// once, spaces aside): a fixed character once for each time it stands in a
// layout, and each position of a digit field shared evenly among the digits
// it takes (1/16 to each hexadecimal digit, 1/10 to each decimal one).
double sentPerRound(char c);

// The characters of one round: the lengths of all kinds' layouts.
inline constexpr double kCharactersPerRound = [] {
  int characters = 0;
  for (const FrameKindInfo &info : FrameKinds)
    characters += static_cast<int>(info.layout.size());
  return static_cast<double>(characters);
}();

} // namespace quendal::cw
