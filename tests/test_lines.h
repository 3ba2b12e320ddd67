#pragma once

// Telemetry lines shared by the tests.

#include <string>

namespace quendal::testing {

// A complete H line of 54 characters: hex fields 0000, 0001, 0100, 7FFF,
// humidity 453, pressure 1998, temperatures 215 216 217 218 219, heater 1.
inline const std::string kHLine = "0000:0001:0100:7FFF:H:453:P:1998:T:215216217218219:1:X";

inline std::string repeatLine(const std::string &line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += line + "\n";
  return text;
}

} // namespace quendal::testing
