#pragma once

// The cleaning of a line written the plain way, one byte at a time, for the
// tests and the fuzz target to check the decoder's block-wise cleaning
// against.

#include <string>
#include <string_view>
#include <vector>

namespace quendal::testing {

// The cleaned characters of `line`, each as the bytes it stands for: spaces
// dropped, ASCII letters upper-cased, a UTF-8 sequence one character, and any
// byte outside a sequence one character on its own.
inline std::vector<std::string> referenceClean(std::string_view line) {
  std::vector<std::string> chars;
  int due = 0;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ')
      continue;
    if (byte >= 0x80 && byte < 0xC0 && due > 0) {
      --due;
      chars.back() += c;
      continue;
    }
    due = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    chars.emplace_back(1, (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 32) : c);
  }
  return chars;
}

} // namespace quendal::testing
