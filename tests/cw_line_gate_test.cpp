#include "cw/line_gate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace quendal::cw {
namespace {

struct GateCase {
  const char *name;
  std::vector<std::string> chunks; // decided text as the lattice hands it out
  std::string written;
  std::size_t dropped;
  std::vector<std::vector<std::size_t>> doubtful = {}; // offsets in each chunk
};

const GateCase kCases[] = {
    {"noise keys a character or two between silences", {"S\n", "E5\n", "D", "\n"}, "", 3},
    {"a beacon line passes whole, in whatever pieces",
     {"S", "1 ", "80 FF", " 00 7F\n"},
     "S1 80 FF 00 7F\n",
     0},
    {"three characters are enough; blanks do not count", {"S 1\nS 1 8\n"}, "S 1 8\n", 1},
    {"lone dits are no Morse, however many", {"SEEEI5\nHSEEEEE5\n", "EEI"}, "", 2},
    {"the first dah lets a line of the layout through", {"E5E", "A:1", "\n"}, "E5EA:1\n", 0},
    // Off the layout a line must be more certain: two certain dahs in its
    // first eight characters.
    {"speech's lone dits off the layout", {"E HS FEEHE5 EH5E\n"}, "", 1},
    {"a line off the layout with certain dahs", {"NE 1A 7\n"}, "NE 1A 7\n", 0},
    {"doubtful dahs off the layout do not count", {"NE 1A 7\n"}, "", 1, {{0, 3, 4}}},
    {"a line dropped off the layout stays dropped to its end",
     {"EEEEEEEE", " S1 80 FF", "\nS1 7"},
     "S1 7",
     1},
    {"a line after a dropped one", {"5\n8F3A:8E21", "\n"}, "8F3A:8E21\n", 1},
    {"an unfinished line waits", {"S1"}, "", 0},
};

const std::vector<std::size_t> kNone;

TEST(CwLineGate, WritesOnlyLinesLongEnoughToBeSent) {
  for (const GateCase &c : kCases) {
    SCOPED_TRACE(c.name);
    LineGate gate;
    std::string out;
    std::vector<std::size_t> doubtful;
    std::size_t lineEnds = 0;
    for (std::size_t i = 0; i < c.chunks.size(); ++i)
      lineEnds +=
          gate.pass(c.chunks[i], i < c.doubtful.size() ? c.doubtful[i] : kNone, out, doubtful);
    EXPECT_EQ(out, c.written);
    EXPECT_EQ(lineEnds, static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')));
    EXPECT_EQ(gate.dropped(), c.dropped);
  }
}

// A held start is shown while it waits, and no longer once its line is
// dropped.
TEST(CwLineGate, ShowsTheHeldStartUntilTheLineIsDropped) {
  LineGate gate;
  std::string out;
  std::vector<std::size_t> doubtful;
  gate.pass("EEEEEEE", {}, out, doubtful);
  EXPECT_EQ(gate.held(), "EEEEEEE");
  gate.pass("E S1", {}, out, doubtful);
  EXPECT_EQ(gate.held(), "");
  EXPECT_EQ(out, "");
}

// A line whose frames hold no tone waits, beacon-like or not, until they
// do; one that ends first is dropped.
TEST(CwLineGate, ALineWhoseFramesHoldNoToneWaits) {
  LineGate gate;
  std::string out;
  std::vector<std::size_t> doubtful;
  gate.setHoldsNoTone(true);
  gate.pass("S1 80 FF\nS2 6A", {}, out, doubtful);
  EXPECT_EQ(out, "");
  EXPECT_EQ(gate.dropped(), 1u);
  gate.setHoldsNoTone(false);
  gate.pass(" 7C\n", {}, out, doubtful);
  EXPECT_EQ(out, "S2 6A 7C\n");
}

// Doubts keep their characters: in held text, in text passed on at once,
// and not from a dropped line.
TEST(CwLineGate, DoubtfulCharactersKeepTheirPlace) {
  LineGate gate;
  std::string out;
  std::vector<std::size_t> doubtful;
  gate.pass("E\nS1", {0, 3}, out, doubtful); // E (dropped), then 1 of "S1" held
  gate.pass(" 80 F*\n", {4, 6}, out, doubtful);
  EXPECT_EQ(out, "S1 80 F*\n");
  EXPECT_EQ(doubtful, (std::vector<std::size_t>{1, 6, 8}));
}

} // namespace
} // namespace quendal::cw
