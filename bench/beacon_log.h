#pragma once

// The log the benchmarks decode: 300,000 lines, about 9 MB, of S1, S2 and H
// lines as operators copy them (lower case, blanks between fields, text after
// the H line's fields, noise lines), LF-separated. Every field is drawn at
// random, so values rarely repeat: the hardest case for writing them out.

#include <cstdio>
#include <random>
#include <string>

namespace quendal::bench {

inline std::string makeLog(int lines) {
  std::mt19937 random(20140305);
  auto hex2 = [&] {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(random() % 256));
    return std::string(text);
  };
  auto hex4 = [&] {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(random() % 65536));
    return std::string(text);
  };
  auto dec = [&](int digits) {
    std::string text;
    for (int i = 0; i < digits; ++i)
      text += static_cast<char>('0' + random() % 10);
    return text;
  };
  std::string log;
  log.reserve(static_cast<std::size_t>(lines) * 32);
  for (int i = 0; i < lines; ++i) {
    switch (i % 10) {
    case 0:
    case 3:
    case 6: log += "s1 " + hex2() + " " + hex2() + " " + hex2() + " " + hex2(); break;
    case 1:
    case 4:
    case 7: log += "S2 " + hex2() + " " + hex2() + " " + hex2() + " " + hex2(); break;
    case 2:
    case 5:
    case 8:
      log += hex4() + ":" + hex4() + ":" + hex4() + ":" + hex4() + ":H:" + dec(3) + ":P:" + dec(4) +
             ":T:" + dec(15) + ":" + dec(1) + "   73 de QDL beacon";
      break;
    default: log += "qrm, lost part of the line " + hex2() + " " + hex2(); break;
    }
    log += '\n';
  }
  return log;
}

inline const std::string &beaconLog() {
  static const std::string log = makeLog(300000);
  return log;
}

} // namespace quendal::bench
