/*
 * Makes pseudo-random beacon lines and measures how far a decoded copy is from them. Both distance
 * functions first drop spaces. characterErrors keeps only two rows of the Levenshtein table.
 * wholeLines keeps the whole table so it can trace one least-cost alignment back from the end and
 * mark the sent lines that alignment breaks. characterErrorRate divides characterErrors by the
 * count of non-space characters sent.
 */
#include "tests/cw_support/beacon_text.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace quendal::testing {

std::string makeBeaconLines(int count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string text;
  char line[80];
  for (int i = 0; i < count; ++i) {
    // One value per statement: the order of evaluation of a call's arguments
    // differs between compilers.
    unsigned v[12];
    for (unsigned &value : v)
      value = static_cast<unsigned>(random() % 65536);
    // i % 3 gives 0 and 1 for S1 and S2, and 2 for the long line, so the order repeats S1, S2,
    // long.
    if (i % 3 < 2) {
      std::snprintf(line, sizeof line, "S%d %02X %02X %02X %02X\n", i % 3 + 1, v[0] % 256,
                    v[1] % 256, v[2] % 256, v[3] % 256);
    } else {
      // The long line has 53 characters with its '\n', which fits the 80-byte buffer.
      std::snprintf(line, sizeof line,
                    "%04X:%04X:%04X:%04X:H:%03u:P:%04u:T:%03u%03u%03u%03u%03u:%u\n", v[0], v[1],
                    v[2], v[3], v[4] % 1000, v[5] % 10000, v[6] % 1000, v[7] % 1000, v[8] % 1000,
                    v[9] % 1000, v[10] % 1000, v[11] % 2);
    }
    text += line;
  }
  return text;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each '\n' closes a line. Text after the last '\n' becomes a final line, and empty text gives
  // no lines.
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
    lines.emplace_back(text.substr(start, end - start));
  if (start < text.size())
    lines.emplace_back(text.substr(start));
  return lines;
}

namespace {

std::string withoutSpaces(std::string_view text) {
  std::string out;
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != ' '; });
  return out;
}

} // namespace

std::int64_t characterErrors(std::string_view sent, std::string_view received) {
  const std::string a = withoutSpaces(sent);
  const std::string b = withoutSpaces(received);
  // previous[j] holds the distance between the first i characters of a and the first j of b, e.g.
  // "AB" against "AC" ends at 1.
  std::vector<std::int64_t> previous(b.size() + 1);
  std::vector<std::int64_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    previous[j] = static_cast<std::int64_t>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<std::int64_t>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::int64_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({substitute, previous[j] + 1, current[j - 1] + 1});
    }
    // After the swap, previous holds row i, so after the loop it holds the last row.
    std::swap(previous, current);
  }
  return previous[b.size()];
}

int wholeLines(std::string_view sent, std::string_view received) {
  const std::string a = withoutSpaces(sent);
  const std::string b = withoutSpaces(received);
  const std::size_t columns = b.size() + 1;
  // The edit distances of all prefixes, for the way back.
  std::vector<std::int32_t> cost((a.size() + 1) * columns);
  auto at = [&](std::size_t i, std::size_t j) -> std::int32_t & { return cost[i * columns + j]; };
  for (std::size_t j = 0; j <= b.size(); ++j)
    at(0, j) = static_cast<std::int32_t>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    at(i, 0) = static_cast<std::int32_t>(i);
    for (std::size_t j = 1; j <= b.size(); ++j)
      at(i, j) = std::min(
          {at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1), at(i - 1, j) + 1, at(i, j - 1) + 1});
  }
  // Back from the end. lineOf[i]: the sent line of a[i] (line ends
  // counted before it).
  const auto lines = static_cast<int>(std::count(a.begin(), a.end(), '\n'));
  // Sent text without a line end has no lines to count.
  if (lines == 0)
    return 0;
  // For "AB\nC\n", lineOf is 0,0,0,1,1,2.
  std::vector<int> lineOf(a.size() + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    lineOf[i + 1] = lineOf[i] + (a[i] == '\n' ? 1 : 0);
  std::vector<bool> broken(static_cast<std::size_t>(lines), false);
  auto breakLine = [&](int line) {
    // A line end received after the last sent one maps to index lines and is clamped onto the last
    // line.
    broken[static_cast<std::size_t>(std::min(line, lines - 1))] = true;
  };
  std::size_t i = a.size();
  std::size_t j = b.size();
  while (i > 0 || j > 0) {
    // Diagonal step. When exactly one of the pair is '\n', a line end was substituted for a
    // character or the reverse, which breaks that line.
    if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1)) {
      if ((a[i - 1] == '\n') != (b[j - 1] == '\n'))
        breakLine(lineOf[i - 1]);
      --i;
      --j;
    } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
      if (a[i - 1] == '\n')
        breakLine(lineOf[i - 1]);
      --i;
    } else {
      // A received character where the sent line of a[i] was due.
      if (b[j - 1] == '\n')
        breakLine(lineOf[i]);
      --j;
    }
  }
  // Counts the lines no step of the alignment marked as broken.
  int whole = 0;
  for (const bool lineBroken : broken)
    whole += lineBroken ? 0 : 1;
  return whole;
}

double characterErrorRate(std::string_view sent, std::string_view received) {
  const auto characters =
      static_cast<std::int64_t>(sent.size()) - std::count(sent.begin(), sent.end(), ' ');
  // Empty sent text scores 0 when received holds only spaces, and 1 otherwise.
  if (characters == 0)
    return received.find_first_not_of(' ') == std::string_view::npos ? 0.0 : 1.0;
  return static_cast<double>(characterErrors(sent, received)) / static_cast<double>(characters);
}

} // namespace quendal::testing
