/*
 * Checks the CSV output. appendCsvField quotes a field only when it holds a comma, a quote or a
 * line break, doubling quotes inside. appendShortestDouble, writeShortestDouble and the
 * appendTenths shortcut must all give std::to_chars's shortest round-trip text. CsvWriter gets
 * decoded frames from a TelemetryStream or directly through onFrame, formats rows in the Long
 * layout (one row per channel) or the Wide one (one row per frame with its line number), and hands
 * blocks of text to a sink that returns false on failure.
 */
#include "csv/csv_output.h"

#include "decoder/frame_decoder.h"
#include "tests/test_lines.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendal {
namespace {

// A writer that appends every block it writes to `out`.
CsvWriter writerInto(std::string &out, CsvFormat format = CsvFormat::Long) {
  // The sink captures out by reference, so out must outlive the writer; returning true tells the
  // writer each block was taken.
  return CsvWriter(
      [&out](std::string_view block) {
        out += block;
        return true;
      },
      format);
}

TEST(CsvOutput, QuotesOnlyWhatNeedsQuoting) {
  std::string out;
  appendCsvField(out, "Panel -Y Temp");
  out += '|';
  appendCsvField(out, "");
  out += '|';
  appendCsvField(out, "a,b");
  out += '|';
  appendCsvField(out, "say \"hi\"");
  out += '|';
  appendCsvField(out, "two\nlines");
  // A plain field and an empty one stay unquoted; the comma, quote and line-break fields are
  // quoted, with each inner quote doubled.
  EXPECT_EQ(out, "Panel -Y Temp||\"a,b\"|\"say \"\"hi\"\"\"|\"two\nlines\"");
}

TEST(CsvOutput, DoublesAreShortestRoundTripWithAPoint) {
  const std::pair<double, const char *> cases[] = {
      {640.0 / 255, "2.5098039215686274"},
      {-11.679999999999978, "-11.679999999999978"},
      {112.41, "112.41"},
      {500.0, "500"},
      {0.0, "0"},
      {1e-7, "1e-07"},
  };
  for (auto [value, text] : cases) {
    std::string out;
    appendShortestDouble(out, value);
    EXPECT_EQ(out, text);
    // Parsing each text back must give the same double, which is what shortest round-trip means.
    EXPECT_EQ(std::stod(out), value);
  }
}

// The writer finds the shortest text its own way; it must be the standard
// library's text for every double: random bit patterns (every exponent,
// subnormals, infinities, NaN), every value the channels give for plain
// fields, short decimals with their neighbours, powers of ten and edges.
TEST(CsvOutput, ShortestTextIsTheStandardLibrarysForEveryKindOfDouble) {
  // Signed zeros, infinities, NaN, the extremes, subnormals and values around 2^53, where not
  // every integer is a double.
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                9007199254740992.0,
                                9007199254740993.0,
                                123456789012345680000.0,
                                1e23,
                                5e-324};
  // A fixed seed makes the million random bit patterns, and so any failure, the same on every run.
  std::mt19937_64 random(20141121);
  for (int i = 0; i < 1000000; ++i) {
    const std::uint64_t bits = random();
    double value = 0;
    // Copying the bits, not converting a number, reaches every exponent, subnormals, infinities
    // and NaN payloads alike.
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);
  }
  for (const TelemetryChannel &channel : ChannelTable) {
    const bool hex = channel.field.radix == Radix::Hex;
    // A hex field of width w has 16^w raw values, for example 65536 for four digits; decimal
    // fields try 0..9 for one digit and 0..9999 otherwise.
    const int count = hex ? 1 << (4 * channel.field.width) : channel.field.width == 1 ? 10 : 10000;
    for (int raw = 0; raw < count; ++raw)
      values.push_back(channel.convert(hex && raw >= 0x8000 ? raw - 0x10000 : raw));
  }
  for (int power = -323; power <= 308; ++power) {
    const double ten = std::pow(10.0, power);
    // Each power of ten from 1e-323 to 1e308 with its neighbours one step below and above, where
    // rounding of the shortest text is most likely to differ.
    for (const double value : {ten, std::nextafter(ten, 0.0),
                               std::nextafter(ten, std::numeric_limits<double>::infinity())})
      values.push_back(value);
  }
  for (int digits = 1; digits <= 9; ++digits) {
    for (int k = 1; k < 2000; k += 7) {
      const double value = k / std::pow(10.0, digits);
      // Each short decimal also as negative, scaled by a million, and one step toward zero.
      for (const double v : {value, -value, value * 1e6, std::nextafter(value, 0.0)})
        values.push_back(v);
    }
  }
  int mismatches = 0;
  for (const double value : values) {
    char expected[32];
    char *const expectedEnd = std::to_chars(expected, expected + sizeof expected, value).ptr;
    char written[32];
    char *const writtenEnd = writeShortestDouble(written, value);
    if (std::string_view(written, writtenEnd) != std::string_view(expected, expectedEnd) &&
        ++mismatches <= 10) {
      ADD_FAILURE() << std::string_view(written, writtenEnd) << " instead of "
                    << std::string_view(expected, expectedEnd);
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << values.size() << " values";
}

// The quick way for whole tenths must give exactly what the general one gives.
TEST(CsvOutput, TenthsAreWrittenAsTheShortestText) {
  // The step is 1 after a multiple of 7 and 3 otherwise, which varies the last digit while keeping
  // 240001 tenths from all being tried.
  for (int tenths = -120000; tenths <= 120000; tenths += tenths % 7 == 0 ? 1 : 3) {
    for (const double value : {tenths / 10.0, static_cast<double>(tenths)}) {
      char quick[32];
      char *end = nullptr;
      std::string general;
      appendShortestDouble(general, value);
      if (appendTenths(value, quick, &end)) {
        ASSERT_EQ(std::string(quick, end), general) << value;
      } else {
        // Declining is allowed only at or above 10000 in magnitude; below that every whole tenth
        // must take the shortcut.
        ASSERT_GE(std::abs(value), 10000.0) << "only large values take the general way: " << value;
      }
    }
  }
  char quick[32];
  char *end = nullptr;
  // Negative zero and a value that is no whole tenth must both be declined.
  EXPECT_FALSE(appendTenths(-0.0, quick, &end));
  EXPECT_FALSE(appendTenths(2.5098039215686274, quick, &end));
}

// A real log's values repeat; the writer must still give each row its own:
// the value the decoder gave that frame, in the text std::to_chars gives it.
TEST(CsvWriter, RepeatedAndChangingValuesComeOutRight) {
  std::string out;
  CsvWriter writer = writerInto(out);
  TelemetryStream stream(writer);
  std::vector<std::string> lines;
  std::string log;
  for (int i = 0; i < 300; ++i) {
    char line[32];
    // Multiplying by 7, coprime to 256, makes the first 256 first bytes all differ; the remaining
    // 44 lines repeat earlier values.
    std::snprintf(line, sizeof line, "S1 %02X 00 00 00", (i * 7) % 256);
    lines.emplace_back(line);
    log += lines.back() + '\n';
  }
  stream.feed(log);
  stream.endOfInput();
  ASSERT_TRUE(writer.finish());
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<DecodedFrame> frame = decodeTelemetryLine(lines[i]);
    ASSERT_TRUE(frame.has_value()) << lines[i];
    char value[32];
    char *const valueEnd = std::to_chars(value, value + sizeof value, frame->values[0]).ptr;
    const std::string expected =
        "S1," + std::to_string(i + 1) + ",0,RSSI,V," + std::string(value, valueEnd) + "\r\n";
    // Searching on from the last match requires the rows to appear in input order as well as with
    // the right values.
    at = out.find(expected, at);
    ASSERT_NE(at, std::string::npos) << expected;
  }
}

// The writer counts each kind's row head up from its last frame; frame
// numbers that gain a digit, jump, go back, repeat or are not positive must
// still come out whole.
TEST(CsvWriter, RowHeadsFollowAnyFrameNumbers) {
  const std::int64_t numbers[] = {0,   1,    2,    9,    10,   11,           19, 20, 99, 100, 7, 8,
                                  999, 1000, 1001, 1099, 1100, 123456789012, 5,  -3, -2, -2,  6};
  std::string out;
  CsvWriter writer = writerInto(out, CsvFormat::Wide);
  DecodedFrame frame{FrameKind::S2, {}};
  std::string expected;
  for (const std::int64_t number : numbers) {
    writer.onFrame(frame, number, 1);
    // The Wide row leaves S1's four columns and H's twelve empty and gives S2's four zero values
    // as "0".
    expected += "S2," + std::to_string(number) + ",1,,,,,0,0,0,0,,,,,,,,,,,,\r\n";
  }
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(out, expected);
}

TEST(CsvWriter, WideFormatHasOneRowPerFrameWithItsLine) {
  std::string out;
  CsvWriter writer = writerInto(out, CsvFormat::Wide);
  TelemetryStream stream(writer);
  writer.writeHeader();
  stream.feed("# copied 5 March\ns1 ff 00 00 00\nQRM\n" + testing::kHLine + "\n");
  stream.endOfInput();
  stream.feed("S2 00 00 FF 00\n");
  stream.endOfInput();
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(out,
            "kind,frame,line,RSSI [V],Panel -Y Temp [C],Panel -Z Temp [C],Panel +Y Temp [C],"
            "Panel +Z Temp [C],Upper Panel Temp [C],MM Temp (6) [C],MM Pressure (7) [hPa],"
            "Batt 0 Volt [V],Batt 1 Volt [V],Panel +Y Curr [mA],Panel -Y Curr [mA],"
            "MM Hudimity [%],MM Pressure (13) [hPa],MM Temp (14) [C],MM Temp 1 [C],"
            "MM Temp 2 [C],MM Temp 3 [C],MM Temp 4 [C],MM Heater\r\n"
            "S1,1,2,5,111.82,112.41,112.24,,,,,,,,,,,,,,,,\r\n"
            "H,1,4,,,,,,,,,11.03494835,10.948037898,"
            "394.9896,-16098.577720000001,45.3,1016.6283781249999,21.5,21.6,21.7,21.8,21.9,1\r\n"
            "S2,1,1,,,,,112.61,112.83,500,-108.37162187500007,,,,,,,,,,,,\r\n");
}

TEST(CsvWriter, StopsFormattingAfterTheFirstFailedWrite) {
  int writes = 0;
  CsvWriter writer([&](std::string_view) {
    ++writes;
    return false;
  });
  TelemetryStream stream(writer);
  writer.writeHeader();
  // About 90 bytes of CSV per S1 frame: 5000 frames fill several blocks.
  stream.feed(testing::repeatLine("S1 01 02 03 04", 5000));
  stream.endOfInput();
  EXPECT_TRUE(writer.failed());
  EXPECT_FALSE(writer.finish());
  // Only the first block is offered to the failing sink; later blocks, including the one finish
  // would flush, are dropped.
  EXPECT_EQ(writes, 1);
}

TEST(CsvWriter, WritesHeaderAndOneRowPerChannel) {
  std::string out;
  CsvWriter writer = writerInto(out);
  TelemetryStream stream(writer);
  writer.writeHeader();
  stream.feed("s1 ff 00 00 00\n");
  stream.endOfInput();
  ASSERT_TRUE(writer.finish());
  // The Long header, then one row per channel of the frame with its index, caption, unit and
  // value.
  EXPECT_EQ(out, "kind,frame,channel,caption,unit,value\r\n"
                 "S1,1,0,RSSI,V,5\r\n"
                 "S1,1,1,Panel -Y Temp,C,111.82\r\n"
                 "S1,1,2,Panel -Z Temp,C,112.41\r\n"
                 "S1,1,3,Panel +Y Temp,C,112.24\r\n");
}

} // namespace
} // namespace quendal
