#pragma once

// When each character first stood at each place of a copy that grows as the
// decoder's text does: the characters decided, and after them its reading
// not decided yet (CwDecoder::tentative()), which may still change. Places
// count letters, digits, ':' and '*' only: spaces and line ends are left out.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace quendal::testing {

class FirstShown {
public:
  // `character` stands at `place` at `seconds`.
  void show(std::size_t place, char character, double seconds) {
    while (first_.size() <= place) {
      first_.emplace_back();
      first_.back().fill(-1);
    }
    double &first = first_[place][index(character)];
    if (first < 0)
      first = seconds;
  }

  // The reading after the `decided` characters, at `seconds`.
  void showReading(std::size_t decided, std::string_view reading, double seconds) {
    for (const char c : reading)
      if (c != ' ' && c != '\n')
        show(decided++, c, seconds);
  }

  // When `character` first stood at `place`; -1 if it never did.
  double at(std::size_t place, char character) const {
    return place < first_.size() ? first_[place][index(character)] : -1;
  }

private:
  static std::size_t index(char c) { return static_cast<unsigned char>(c) & 127u; }

  std::vector<std::array<double, 128>> first_;
};

} // namespace quendal::testing
