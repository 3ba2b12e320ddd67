/*
 * Tests the telemetry decoder. decodeTelemetryLine turns one line into its frame kind and a record
 * of calibrated channel values. decodeTelemetryText splits a text into lines, counts each kind and
 * stores frames by 1-based number in a TelemetryState. Other tests check that a CleanedLine fed in
 * pieces, by beginCleanedLine, repeated appendToCleanedLine, then recogniseCleanedLine and
 * decodeFieldsInto, gives the same kind and values as decoding the whole line. They also check
 * that its kept head matches the character-by-character referenceClean. forEachLine's splitting is
 * checked last.
 */
#include "decoder/frame_decoder.h"

#include "decoder/cleaned_line.h"

#include "tests/reference_clean.h"
#include "tests/test_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quendal {
namespace {

using testing::kHLine;
using testing::repeatLine;

// Reduces a decoded line to its kind, or nullopt when the line is no frame.
std::optional<FrameKind> kindOfLine(std::string_view line) {
  const auto frame = decodeTelemetryLine(line);
  return frame ? std::optional(frame->kind) : std::nullopt;
}

struct LineCase {
  const char *name;
  std::string line;
  std::optional<FrameKind> kind;
};

// Blanks are removed before counting, so "s1 80 ff 00 7f" becomes the ten characters an S1 or S2
// line must have. A tab is not removed and makes eleven. Hex content does not affect recognition.
// An H line needs at least 50 characters, a colon as its tenth and the H marker. A multi-byte
// character or a stray byte counts as one position.
const LineCase kLineCases[] = {
    {"S1AsReceived", "s1 80 ff 00 7f", FrameKind::S1},
    {"S1Compact", "s180ff007f", FrameKind::S1},
    {"S1SpacedOut", "S 1 8 0 F F 0 0 7 F", FrameKind::S1},
    {"S1ElevenCharactersIgnored", "S180FF007F0", std::nullopt},
    {"S1NineCharactersIgnored", "S180FF007", std::nullopt},
    {"S1WithTabIgnored", "S180FF\t007F", std::nullopt},
    {"S1WithoutHexDigitsStillCounts", "S1ZZZZZZZZ", FrameKind::S1},
    {"S2Line", "S2 10 20 30 40", FrameKind::S2},
    {"S3IsNoKind", "S3 10 20 30 40", std::nullopt},
    {"HLine", kHLine, FrameKind::H},
    {"HLineLowerCase", "0000:0001:0100:7fff:h:453:p:1998:t:215216217218219:1", FrameKind::H},
    {"HLineOf49Ignored", kHLine.substr(0, 49), std::nullopt},
    {"HLineOf50", kHLine.substr(0, 50), FrameKind::H},
    {"HLineWithoutColonAt10", "0000:0001-0100:7FFF:H:453:P:1998:T:215216217218219:1", std::nullopt},
    {"HLineWithoutHMarker", "0000:0001:0100:7FFF:X:453:P:1998:T:215216217218219:1", std::nullopt},
    {"LoneLineFeedJoinsTwoLines", "s1 80 ff\n00 7f", std::nullopt},
    {"NonAsciiCharacterIsOnePosition", "S1 80 FF 00 7\xC3\xA9", FrameKind::S1},
    {"NonAsciiCharacterMakesTooLong", "S1 80 FF 00 7F\xC3\xA9", std::nullopt},
    {"StrayByteIsOnePosition", "S1 80 FF 00 7\xB0", FrameKind::S1},
    {"SpacesGoBeforeCharactersAreCounted", "S1 80 FF 00 7\xC3 \xA9", FrameKind::S1},
    {"EmptyLine", "", std::nullopt},
};

class LineRecognition : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRecognition, FindsTheKind) { EXPECT_EQ(kindOfLine(GetParam().line), GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(FrameDecoder, LineRecognition, ::testing::ValuesIn(kLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FrameDecoder, ExampleS1LineGivesTheCalibratedValues) {
  // Slot 0 is the first byte times 5/255: 0x80 is 128, and 128 * 5 / 255 = 640/255 ≈ 2.5098. An S1
  // line fills only slots 0 to 3.
  const auto frame = decodeTelemetryLine("s1 80 ff 00 7f");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->values[0], 2.5098039215686274);
  EXPECT_EQ(frame->values[1], -11.679999999999978);
  EXPECT_EQ(frame->values[2], 112.41);
  EXPECT_EQ(frame->values[3], 26.47960015378699);
  for (std::size_t i = 4; i < 20; ++i)
    EXPECT_EQ(frame->values[i], 0.0) << "slot " << i;
}

// H fields fill slots 8 to 19 and leave 0 to 7 at zero. The four hex fields are calibrated
// linearly, for example 0100 is 256, giving -0.5259 * 256 + 529.62. "453" becomes 45.3, and each
// three-digit group after T becomes tenths in slots 14 to 18.
TEST(FrameDecoder, HLineFieldsGoToTheirChannels) {
  const auto frame = decodeTelemetryLine(kHLine);
  ASSERT_TRUE(frame);
  const FrameRecord &v = frame->values;
  EXPECT_EQ(v[8], 11.03494835);                        // 0000
  EXPECT_EQ(v[9], ((-0.014715782) * 1) + 10.96275368); // 0001
  EXPECT_EQ(v[10], ((-0.5259) * 256) + 529.62);        // 0100
  EXPECT_EQ(v[11], ((-0.50716) * 32767) + 519.534);    // 7FFF
  EXPECT_EQ(v[12], 45.3);
  EXPECT_EQ(v[13], 1016.6283781249999);
  EXPECT_EQ(v[14], 21.5);
  EXPECT_EQ(v[18], 21.9);
  EXPECT_EQ(v[19], 1.0);
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(v[i], 0.0) << "slot " << i;
}

// A line cut to exactly 50 characters is still an H line, but its last field lies beyond the end,
// so slot 19 stays 0.
TEST(FrameDecoder, HLineEdgesOfItsFields) {
  const auto exactly50 = decodeTelemetryLine(kHLine.substr(0, 50));
  ASSERT_TRUE(exactly50);
  EXPECT_EQ(exactly50->values[19], 0.0) << "position 52 of a 50-character line is empty";

  const auto minusOne = decodeTelemetryLine("FFFF" + kHLine.substr(4));
  ASSERT_TRUE(minusOne);
  EXPECT_EQ(minusOne->values[8], 11.050029412);
}

class DecodeText : public ::testing::Test {
protected:
  // gtest builds a new fixture for each test, so every test starts from a fresh state.
  std::unique_ptr<TelemetryState> state = std::make_unique<TelemetryState>();
  // Dereferences readSlot's result, so only valid for frames inside the stored range; frame
  // numbers start at 1.
  double s1(int frame, int slot) { return *readSlot(storeOf(*state, FrameKind::S1), frame, slot); }
};

TEST_F(DecodeText, StartsWithZeroRecordsAndCounts) {
  for (const FrameStore *store : {&storeOf(*state, FrameKind::S1), &storeOf(*state, FrameKind::S2),
                                  &storeOf(*state, FrameKind::H)}) {
    for (int slot = 0; slot < kChannelCount; ++slot)
      EXPECT_EQ(*readSlot(*store, 1, slot), 0.0);
  }
  EXPECT_EQ(countOf(*state, FrameKind::S1) + countOf(*state, FrameKind::S2) +
                countOf(*state, FrameKind::H),
            0);
}

TEST_F(DecodeText, CountsEachKindAndNumbersFramesInLineOrder) {
  // Frames are numbered per kind in line order, and a noise line is skipped. S1 frame 1 is 01,
  // giving 5/255, and frame 2 is 02, giving 10/255. H frames 1 and 3 differ in their first field.
  decodeTelemetryText(*state, kHLine + "\nS1 01 00 00 00\n" + kHLine + "\nnoise\nS2 00 00 00 00\n" +
                                  "S1 02 00 00 00\nFFFF" + kHLine.substr(4) + "\n");
  EXPECT_EQ(countOf(*state, FrameKind::S1), 2);
  EXPECT_EQ(countOf(*state, FrameKind::S2), 1);
  EXPECT_EQ(countOf(*state, FrameKind::H), 3);
  EXPECT_EQ(s1(1, 0), 5.0 / 255);
  EXPECT_EQ(s1(2, 0), 10.0 / 255);
  EXPECT_EQ(*readSlot(storeOf(*state, FrameKind::H), 1, 8), 11.03494835);
  EXPECT_EQ(*readSlot(storeOf(*state, FrameKind::H), 3, 8), 11.050029412);
}

TEST_F(DecodeText, LineEndsAreLineFeedOrCarriageReturnLineFeed) {
  // LF and CRLF both end a line. A lone CR does not, so the second text is one line that is no
  // frame. Its count of 0 shows each decode replaces the counts rather than adding to them.
  decodeTelemetryText(*state, "S1 01 00 00 00\r\nS1 02 00 00 00\nS1 03 00 00 00\r\n");
  EXPECT_EQ(countOf(*state, FrameKind::S1), 3);
  EXPECT_EQ(s1(3, 0), 15.0 / 255);

  decodeTelemetryText(*state, "S1 01 00 00 00\rS1 02 00 00 00");
  EXPECT_EQ(countOf(*state, FrameKind::S1), 0) << "a lone CR stays inside the line";
}

TEST_F(DecodeText, RecordsAboveANewSmallerCountKeepEarlierValues) {
  // Five frames, then three of FF: the count becomes 3 and frames 1 to 3 are overwritten (FF gives
  // 255 * 5/255 = 5). Frames 4 and 5 keep 04 and 05, that is 20/255 and 25/255.
  decodeTelemetryText(*state, "S1 01 00 00 00\nS1 02 00 00 00\nS1 03 00 00 00\nS1 04 00 00 00\n"
                              "S1 05 00 00 00");
  decodeTelemetryText(*state, "S1 FF 00 00 00\nS1 FF 00 00 00\nS1 FF 00 00 00");
  EXPECT_EQ(countOf(*state, FrameKind::S1), 3);
  EXPECT_EQ(s1(3, 0), 5.0);
  EXPECT_EQ(s1(4, 0), 20.0 / 255);
  EXPECT_EQ(s1(5, 0), 25.0 / 255);
  for (int slot = 4; slot < kChannelCount; ++slot)
    EXPECT_EQ(s1(1, slot), 0.0) << "slot " << slot;
}

TEST_F(DecodeText, EmptyTextResetsCountsAndKeepsRecords) {
  // Decoding empty text zeroes the counts but leaves stored frame 1 with its 640/255.
  decodeTelemetryText(*state, "S1 80 FF 00 7F\n" + kHLine);
  decodeTelemetryText(*state, "");
  EXPECT_EQ(countOf(*state, FrameKind::S1), 0);
  EXPECT_EQ(countOf(*state, FrameKind::H), 0);
  EXPECT_EQ(s1(1, 0), 640.0 / 255);
}

TEST_F(DecodeText, FramesPastTheHundredthAreCountedButNotStored) {
  // 99 frames of 01, then 02 as frame 100 and FF as frame 101. Only 100 frames are stored, so
  // frame 101 is counted but readSlot gives nothing. Frames 1 to 99 staying at 5/255 shows it
  // overwrote no slot.
  std::string text = repeatLine("S1 01 00 00 00", 99) + "S1 02 00 00 00\nS1 FF FF FF FF\n";
  decodeTelemetryText(*state, text);
  EXPECT_EQ(countOf(*state, FrameKind::S1), 101);
  EXPECT_EQ(s1(100, 0), 10.0 / 255);
  EXPECT_FALSE(readSlot(storeOf(*state, FrameKind::S1), 101, 0).has_value());
  for (int frame = 1; frame <= 99; ++frame)
    ASSERT_EQ(s1(frame, 0), 5.0 / 255);
}

TEST_F(DecodeText, HCountStopsAt32767) {
  // 32772 H lines stop the H count at 32767. The S1 line after them is still decoded, and frame
  // 100's slot 19 shows earlier H frames were stored normally.
  decodeTelemetryText(*state, repeatLine(kHLine, 32767 + 5) + "S1 01 00 00 00");
  EXPECT_EQ(countOf(*state, FrameKind::H), 32767);
  EXPECT_EQ(countOf(*state, FrameKind::S1), 1) << "lines after the H limit are still decoded";
  EXPECT_EQ(*readSlot(storeOf(*state, FrameKind::H), 100, 19), 1.0);
}

TEST(CleanedLineFeeding, PiecesGiveTheSameResultAsOneWholeLine) {
  // Byte-at-a-time feeding splits the two-byte character across calls, and it must still give the
  // whole-line kind and values.
  for (const std::string &line :
       {std::string("s1 80 ff 00 7f"), kHLine, std::string("S1 80 FF 00 7\xC3\xA9")}) {
    const auto expected = decodeTelemetryLine(line);
    ASSERT_TRUE(expected.has_value()) << line;
    CleanedLine pieces;
    beginCleanedLine(pieces);
    for (char c : line)
      appendToCleanedLine(pieces, std::string_view(&c, 1));
    EXPECT_EQ(recogniseCleanedLine(pieces), expected->kind) << line;
    FrameRecord values{};
    decodeFieldsInto(pieces, expected->kind, values);
    EXPECT_EQ(values, expected->values) << line;
  }
}

// The cleaned head of a line as the decoder keeps it: the first byte of each
// cleaned character, at most CleanedLine::kHeadSize of them.
std::string cleanedOneByOne(std::string_view line) {
  // referenceClean yields each cleaned character as a string of one or more bytes; only its first
  // byte is kept, then the result is cut to kHeadSize.
  std::string head;
  for (const std::string &character : testing::referenceClean(line))
    head += character.front();
  return head.substr(0, CleanedLine::kHeadSize);
}

// Lines are cleaned many bytes at a time; each character must come out the
// same at every place in a block, at a block's end and in a line's last bytes.
TEST(CleanedLineFeeding, EveryCharacterIsCleanedTheSameAtEveryPosition) {
  const std::string hLine = "8f39:8E23:0313:0342:H:452:p:1002:T:214216217217220:0";
  // The inserts sit just inside and just outside the ASCII letter ranges ('`' and '{' around a to
  // z, '@' and '[' around A to Z). Others are blanks, two- and three-byte characters, a lone
  // continuation byte and lead bytes interrupted by ASCII or by blanks.
  const std::string inserts[] = {"`", "a", "z", "{", "@", "A", "Z", "[", " ", "  ", "\xC3\xA9",
                                 "\xE2\x82\xAC", "\x80",
                                 // A lead byte whose sequence is cut short by ASCII: a later
                                 // continuation byte is a character of its own.
                                 "\xC3"
                                 "0123456789abcdef\xA9",
                                 "\xC3  0123456789abcdef\xA9"};
  for (const std::string &insert : inserts) {
    // From position 5 on, so that the line stays an H line while it is fed.
    for (std::size_t at = 5; at <= hLine.size(); ++at) {
      // The insert goes at every position from 5 to the line's end, including after its last byte.
      const std::string line = hLine.substr(0, at) + insert + hLine.substr(at);
      CleanedLine cleaned;
      beginCleanedLine(cleaned);
      // The whole line is appended in one call so the many-bytes-at-a-time path is used, then
      // compared with the reference cleaned one character at a time.
      appendToCleanedLine(cleaned, line);
      EXPECT_EQ(cleaned.view(), cleanedOneByOne(line)) << "at " << at << ": " << line;
    }
  }
}

TEST(ForEachLine, SplitsAtLineFeedAndDropsTheCarriageReturnBeforeIt) {
  std::vector<std::string> lines;
  // A CR before a LF is dropped, but "c\rd" stays one line. The trailing line feed yields a final
  // empty line, while empty text yields none.
  forEachLine("a\r\nb\nc\rd\r\n", [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c\rd", ""}));
  lines.clear();
  forEachLine("", [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_TRUE(lines.empty());
}

} // namespace
} // namespace quendal
