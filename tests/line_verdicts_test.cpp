/*
 * Tests the line verdicts built from a decode. decodeTelemetryText, given a TextOutcomes, records
 * one LineOutcome per line and, for each kind, the line index of each frame, without changing the
 * decode itself. judgeLine then takes a line, its index and its outcome. It returns a LineVerdict
 * (Frame, NearMiss or Quiet, with a column) and appends a FieldDoubt for each field read only in
 * part. describeNearMiss, describeDoubt and describeHint turn these into messages, and readField
 * reads one channel's field of a line directly.
 */
#include "decoder/line_verdicts.h"

#include "decoder/frame_decoder.h"
#include "tests/test_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace quendal {
namespace {

// Verdicts of a text of one line.
struct OneLine {
  LineVerdict verdict;
  std::vector<FieldDoubt> doubts;
};

// Decodes the single line into a fresh state to get its outcome, then judges it as line index 0.
// If no outcome was recorded the EXPECT has already failed, and an empty result is returned.
OneLine judge(const std::string &line) {
  auto state = std::make_unique<TelemetryState>();
  TextOutcomes outcomes;
  decodeTelemetryText(*state, line, outcomes);
  EXPECT_EQ(outcomes.lines.size(), 1u) << line;
  if (outcomes.lines.empty())
    return {};
  OneLine result;
  result.verdict = judgeLine(line, 0, outcomes.lines[0], result.doubts);
  return result;
}

struct IgnoredCase {
  const char *name;
  std::string line;
  LineStatus status;
  int column;
  std::string message;
};

// Columns are 1-based positions in the raw line, blanks included. For "S1 80 FF 00" (11 bytes),
// column 12 is just past its end. With a blank where a colon belongs, the report points at column
// 16, the next non-blank "0". Notes, blanks, comments and short colon-separated numbers stay Quiet
// with column 0 and no message.
const IgnoredCase kIgnoredCases[] = {
    {"S1TwoCharactersShort", "S1 80 FF 00", LineStatus::NearMiss, 12,
     "S1 line with 8 characters; an S1 line has exactly 10"},
    {"S2OneCharacterLong", "S2 6A 5C 41 B2 7", LineStatus::NearMiss, 16,
     "S2 line with 11 characters; an S2 line has exactly 10"},
    {"HLineWithBlankForColon", "8F3A:8E21:0312 0344:H:453:P:1002:T:215216217218219:0",
     LineStatus::NearMiss, 16, "H line: \":\" expected, found \"0\""},
    {"HLineWithDroppedDigit", "8F3A:8E1:0312:0344:H:453:P:1002:T:215216217218219:0",
     LineStatus::NearMiss, 10, "H line: \":\" expected, found \"0\""},
    {"HLineWithXForH", "8F3A:8E21:0312:0344:X:453:P:1002:T:215216217218219:0", LineStatus::NearMiss,
     21, "H line: \":H:\" expected, found \":X:\""},
    {"HLineTwoShort", "8F3A:8E21:0312:0344:H:453:P:1002:T:2152162172182", LineStatus::NearMiss, 49,
     "H line with 48 characters; an H line has at least 50"},
    {"HLineMarkOnly", "0312:0344:H:453", LineStatus::NearMiss, 15,
     "H line: \":\" expected, found \"3\""},
    // What a listening writes when a line's start was lost in the noise.
    {"S1WithStarForS", "*1 80 FF 00 7F", LineStatus::NearMiss, 1,
     "S1 line: the start of this line was not heard"},
    {"S1AfterAStar", "*S1 80 FF 00 7F", LineStatus::NearMiss, 1,
     "S1 line: the start of this line was not heard"},
    {"S2WithoutItsS", "2 6A 5C 41 B2", LineStatus::NearMiss, 1,
     "S2 line: the start of this line was not heard"},
    {"SLineWithItsKindLost", "* 80 ** 00 7*", LineStatus::NearMiss, 1,
     "S1 or S2 line: the start of this line was not heard"},
    {"HLineAfterAStar", "*8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0",
     LineStatus::NearMiss, 1, "H line: the start of this line was not heard"},
    {"StarredNote", "* QSL via bureau", LineStatus::Quiet, 0, ""},
    {"NumberedNote", "1 pass at 14:02", LineStatus::Quiet, 0, ""},
    {"Blank", "   ", LineStatus::Quiet, 0, ""},
    {"Comment", "# comment 8F3A", LineStatus::Quiet, 0, ""},
    {"Qrm", "QRM", LineStatus::Quiet, 0, ""},
    {"PassNote", "pass over JO62, 14:02-14:13 UTC", LineStatus::Quiet, 0, ""},
    {"S1InAWord", "S1 beacon heard", LineStatus::Quiet, 0, ""},
    {"ShortDateWithColons", "2014:03:05:12", LineStatus::Quiet, 0, ""},
};

// gtest finds this PrintTo by argument lookup and prints a failing row by its name instead of
// dumping its bytes.
void PrintTo(const IgnoredCase &c, std::ostream *os) { *os << c.name; }

class IgnoredLines : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredLines, GetTheirReasonOrStayQuiet) {
  const IgnoredCase &c = GetParam();
  const OneLine result = judge(c.line);
  EXPECT_EQ(result.verdict.status, c.status);
  EXPECT_EQ(result.verdict.column, c.column);
  // describeNearMiss is only asked for NearMiss rows; Quiet rows expect an empty message.
  EXPECT_EQ(c.status == LineStatus::NearMiss ? describeNearMiss(result.verdict) : "", c.message);
  EXPECT_TRUE(result.doubts.empty());
}

INSTANTIATE_TEST_SUITE_P(LineVerdicts, IgnoredLines, ::testing::ValuesIn(kIgnoredCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct DoubtCase {
  const char *name;
  std::string line;
  int channel;
  int column;
  std::string message;
  std::string hint;
};

const DoubtCase kDoubtCases[] = {
    {"LetterOForZero", "S1 8O FF 00 7F", 0, 5, "RSSI (channel 0): read as 8 from \"8O\"",
     "perhaps \"80\" (O for 0: typing slip)"},
    {"CutZeroInHex", "s1 80 ff 00 tf", 3, 13, "Panel +Y Temp (channel 3): read as 0 from \"TF\"",
     "perhaps \"0F\" (T for 0: cut number)"},
    {"CutNineInDecimal", "8F3A:8E21:0312:0344:H:4N3:P:1002:T:215216217218219:0", 12, 24,
     "MM Hudimity (channel 12): read as 4 from \"4N3\"", "perhaps \"493\" (N for 9: cut number)"},
    {"CutOneIsADigitOnlyOutsideHex", "8F3A:8E21:0312:0344:H:453:P:1002:T:2A5216217218219:0", 14, 37,
     "MM Temp (channel 14): read as 2 from \"2A5\"", "perhaps \"215\" (A for 1: cut number)"},
    {"TwoSlipsInOneField", "8F3A:8E21:0312:0344:H:453:P:IOO2:T:215216217218219:0", 13, 29,
     "MM Pressure (channel 13): read as 0 from \"IOO2\"",
     "perhaps \"1002\" (I for 1: typing slip; O for 0: typing slip; O for 0: typing slip)"},
    {"NoSlipExplainsIt", "S1 80 FF 00 7Z", 3, 14,
     "Panel +Y Temp (channel 3): read as 7 from \"7Z\"", ""},
    {"MissingHeaterField", "8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219", 19, 51,
     "MM Heater (channel 19): no field, the line ends before it; read as 0", ""},
    {"NonAsciiCharacterInField", "S1 80 FF 00 7\xC3\x98", 3, 14,
     "Panel +Y Temp (channel 3): read as 7 from \"7\xC3\x98\"", ""},
};

void PrintTo(const DoubtCase &c, std::ostream *os) { *os << c.name; }

class DoubtfulFieldsOfFrames : public ::testing::TestWithParam<DoubtCase> {};

TEST_P(DoubtfulFieldsOfFrames, SayWhatWasReadAndSuggestTheSlip) {
  const DoubtCase &c = GetParam();
  const OneLine result = judge(c.line);
  EXPECT_EQ(result.verdict.status, LineStatus::Frame);
  // Each of these rows holds exactly one doubtful field.
  ASSERT_EQ(result.doubts.size(), 1u);
  const FieldDoubt &doubt = result.doubts[0];
  EXPECT_EQ(doubt.channel, c.channel);
  EXPECT_EQ(doubt.column, c.column);
  EXPECT_EQ(describeDoubt(doubt), c.message);
  EXPECT_EQ(describeHint(doubt), c.hint);
}

INSTANTIATE_TEST_SUITE_P(LineVerdicts, DoubtfulFieldsOfFrames, ::testing::ValuesIn(kDoubtCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Even though A, B, D and E are in the cut-number table, they are hex digits, so the fields read
// fully and raise no doubt.
TEST(LineVerdicts, HexDigitsThatAreAlsoCutNumbersAreNoDoubt) {
  // A, B, D and E are hexadecimal digits: "AD" is 173, not a slip.
  EXPECT_TRUE(judge("S1 AD BE 0E DA").doubts.empty());
}

TEST(LineVerdicts, HintGivesEachSlipsColumnForTheEdit) {
  // The blank between T and O is skipped, so the two-letter field spans columns 13 and 15, and
  // both letters are taken as a slipped 0.
  const OneLine result = judge("S1 80 FF 00 T O"); // fields "TO": columns 13 and 15
  ASSERT_EQ(result.doubts.size(), 1u);
  const FieldDoubt &doubt = result.doubts[0];
  EXPECT_EQ(doubt.columns[0], 13);
  EXPECT_EQ(doubt.columns[1], 15);
  EXPECT_EQ(doubt.slipDigit[0], '0');
  EXPECT_EQ(doubt.slipDigit[1], '0');
}

TEST(LineVerdicts, FrameNumbersStoredAndCountedAsTheDecoderKeepsThem) {
  auto state = std::make_unique<TelemetryState>();
  TextOutcomes outcomes;
  const std::string text = "QRM\n" + testing::repeatLine("S1 01 02 03 04", 101) + "S2 8O 00 00 00";
  decodeTelemetryText(*state, text, outcomes);
  ASSERT_EQ(outcomes.lines.size(), 103u);
  EXPECT_EQ(outcomes.lines[0].found, LineOutcome::Found::Ignored);
  EXPECT_EQ(outcomes.lines[1],
            (LineOutcome{LineOutcome::Found::Frame, FrameKind::S1, true, true, 1}));
  EXPECT_EQ(outcomes.lines[101],
            (LineOutcome{LineOutcome::Found::Frame, FrameKind::S1, false, true, 101}));
  EXPECT_EQ(outcomes.lines[102].kind, FrameKind::S2);
  EXPECT_EQ(outcomes.lineOfFrame[kindIndex(FrameKind::S1)][0], 1);
  EXPECT_EQ(outcomes.lineOfFrame[kindIndex(FrameKind::S1)][99], 100);
  EXPECT_EQ(outcomes.lineOfFrame[kindIndex(FrameKind::S2)][0], 102);
  EXPECT_EQ(outcomes.lineOfFrame[kindIndex(FrameKind::S2)][1], -1);
  EXPECT_EQ(countOf(*state, FrameKind::S1), 101) << "outcomes change nothing of the decode";

  std::vector<FieldDoubt> doubts;
  // The verdict's frame is the number within its kind (the first S2 frame), while the doubt
  // carries the index passed in (102). The S2 line's first field belongs to channel 4.
  const LineVerdict s2 = judgeLine("S2 8O 00 00 00", 102, outcomes.lines[102], doubts);
  EXPECT_EQ(s2.status, LineStatus::Frame);
  EXPECT_EQ(s2.frame, 1);
  ASSERT_EQ(s2.doubtCount, 1u);
  EXPECT_EQ(doubts[0].line, 102);
  EXPECT_EQ(doubts[0].channel, 4);
}

TEST(LineVerdicts, HLinesPastTheCountLimitAreNeitherCountedNorStored) {
  auto state = std::make_unique<TelemetryState>();
  TextOutcomes outcomes;
  // The 32768th H line still gets frame number 32768 in its outcome, but is neither counted nor
  // stored, and the count stays at 32767.
  decodeTelemetryText(*state, testing::repeatLine(testing::kHLine, 32768), outcomes);
  const LineOutcome &last = outcomes.lines[32767];
  EXPECT_EQ(last.frame, 32768);
  EXPECT_FALSE(last.counted);
  EXPECT_FALSE(last.stored);
  EXPECT_TRUE(outcomes.lines[32766].counted);
  EXPECT_EQ(countOf(*state, FrameKind::H), 32767);
}

TEST(LineVerdicts, StorageIsReusedBetweenDecodes) {
  auto state = std::make_unique<TelemetryState>();
  TextOutcomes outcomes;
  const std::string text = testing::repeatLine("S1 8O 02 03 04", 50);
  decodeTelemetryText(*state, text, outcomes);
  // After a second decode the same buffer must still hold the outcomes. There are 51 of them: 50
  // lines plus the empty line after the trailing line feed.
  const LineOutcome *lines = outcomes.lines.data();
  decodeTelemetryText(*state, text, outcomes);
  EXPECT_EQ(outcomes.lines.data(), lines);
  EXPECT_EQ(outcomes.lines.size(), 51u);
}

TEST(LineVerdicts, ReadFieldTellsHowAPlainOrDoubtfulFieldStands) {
  // readField's arguments are the line, its index and the channel. Channel 1 of this S1 line is
  // "FF" at column 7, read as 255, with the index echoed back. Channel 20 has no field, so its
  // width is 0.
  const FieldDoubt plain = readField("S1 80 FF 00 7F", 4, 1);
  EXPECT_FALSE(plain.doubtful);
  EXPECT_EQ(plain.fieldText(), "FF");
  EXPECT_EQ(plain.column, 7);
  EXPECT_EQ(plain.read, 255);
  EXPECT_EQ(plain.line, 4);
  const FieldDoubt slip = readField("S1 8O FF 00 7F", 0, 0);
  EXPECT_TRUE(slip.doubtful);
  EXPECT_EQ(slip.read, 8);
  EXPECT_EQ(readField("S1 80 FF 00 7F", 0, 20).width, 0) << "no such channel";
}

} // namespace
} // namespace quendal
