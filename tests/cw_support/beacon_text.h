#pragma once

// Beacon text for the Morse tests: lines of the shapes the beacon sends, and
// how far a decoded copy is from them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::testing {

// `count` beacon lines, each ending in '\n', in the beacon's order S1, S2, H,
// S1, ...: "S1 80 FF 00 7F" (S1/S2, then four two-digit hexadecimal fields
// separated by word gaps) and
// "8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0" (four four-digit
// hexadecimal fields, then humidity, pressure, five temperatures and the
// heater in decimal). Field values are drawn from `seed`.
std::string makeBeaconLines(int count, std::uint64_t seed);

// The lines of `text`, without their '\n'.
std::vector<std::string> splitLines(std::string_view text);

// Levenshtein distance between `sent` and `received` with spaces removed from
// both; a line end is a character like any other.
std::int64_t characterErrors(std::string_view sent, std::string_view received);

// characterErrors over the number of characters of `sent` other than spaces.
double characterErrorRate(std::string_view sent, std::string_view received);

// How many lines of `sent` (each ending in '\n') came out whole in `received`: along an alignment
// of least edit distance (spaces removed), a line is whole unless a line end
// was inserted into it or before it (a split line, or a stray line before
// it), or its own line end was lost. A wrong character leaves a line whole.
int wholeLines(std::string_view sent, std::string_view received);

} // namespace quendal::testing
