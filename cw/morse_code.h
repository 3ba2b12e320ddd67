#pragma once

// The Morse code as the beacon sends it: letters, digits and ':'.
//
// An element pattern is numbered like a node of a binary tree: the empty
// pattern is 1, and each element appends one bit (dit 0, dah 1) below the
// leading 1, so "-..." (B) is 0b1'1000 = 24 and ":" ("---...") is
// 0b1'111000 = 120. Patterns of up to kMaxElements elements have numbers
// below kPatternCount; every longer pattern is kTooLongPattern.

#include <array>
#include <cstdint>
#include <string_view>

namespace quendal::cw {

using MorsePattern = std::uint8_t;

inline constexpr int kMaxElements = 6;
inline constexpr MorsePattern kEmptyPattern = 1;
inline constexpr MorsePattern kTooLongPattern = 0;
inline constexpr int kPatternCount = 1 << (kMaxElements + 1); // 128: numbers 0..127

// What an element pattern that is no character decodes to.
inline constexpr char kUnknownCharacter = '*';

struct MorseCharacter {
  char character;
  std::string_view elements; // '.' and '-'
};

inline constexpr std::array<MorseCharacter, 37> kMorseTable{{
    {'A', ".-"},     {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},     {'F', "..-."},
    {'G', "--."},    {'H', "...."},  {'I', ".."},    {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},
    {'M', "--"},     {'N', "-."},    {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},
    {'S', "..."},    {'T', "-"},     {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},
    {'Y', "-.--"},   {'Z', "--.."},  {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"},
    {'4', "....-"},  {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."}, {'9', "----."},
    {':', "---..."},
}};

// The pattern after `pattern` and one more element.
constexpr MorsePattern appendElement(MorsePattern pattern, bool dah) {
  if (pattern == kTooLongPattern || pattern >= kPatternCount / 2)
    return kTooLongPattern;
  return static_cast<MorsePattern>(pattern * 2 + (dah ? 1 : 0));
}

// The pattern of a string of '.' and '-'; kTooLongPattern when it has more
// than kMaxElements elements.
constexpr MorsePattern patternOf(std::string_view elements) {
  MorsePattern pattern = kEmptyPattern;
  for (const char element : elements)
    pattern = appendElement(pattern, element == '-');
  return pattern;
}

// The number of elements in `pattern` (kMaxElements + 1 for kTooLongPattern).
constexpr int elementCount(MorsePattern pattern) {
  if (pattern == kTooLongPattern)
    return kMaxElements + 1;
  int count = 0;
  for (; pattern > 1; pattern /= 2)
    ++count;
  return count;
}

// The character of each pattern number; kUnknownCharacter where the table has
// none, and for the empty and the too-long pattern.
inline constexpr std::array<char, kPatternCount> kCharacterOfPattern = [] {
  std::array<char, kPatternCount> characters{};
  characters.fill(kUnknownCharacter);
  for (const MorseCharacter &entry : kMorseTable)
    characters[patternOf(entry.elements)] = entry.character;
  return characters;
}();

constexpr char characterOf(MorsePattern pattern) { return kCharacterOfPattern[pattern]; }

// The elements of `character` (upper case), or an empty view when the table
// has no such character.
constexpr std::string_view elementsOf(char character) {
  for (const MorseCharacter &entry : kMorseTable) {
    if (entry.character == character)
      return entry.elements;
  }
  return {};
}

static_assert(patternOf("-...") == 24 && patternOf("---...") == 120);
static_assert(characterOf(patternOf("---...")) == ':' && characterOf(patternOf(".")) == 'E');
static_assert(patternOf(".......") == kTooLongPattern);
static_assert(characterOf(patternOf("...-.-")) == kUnknownCharacter);
static_assert(elementCount(patternOf("-----")) == 5);
static_assert([] {
  // Every character has its own pattern of 1 to kMaxElements elements.
  std::array<int, kPatternCount> uses{};
  for (const MorseCharacter &entry : kMorseTable) {
    const MorsePattern pattern = patternOf(entry.elements);
    if (pattern == kTooLongPattern || entry.elements.empty() || ++uses[pattern] > 1)
      return false;
  }
  return true;
}());

} // namespace quendal::cw
