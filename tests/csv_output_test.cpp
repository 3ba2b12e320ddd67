#include "tools/csv_output.h"

#include "tests/test_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quendal {
namespace {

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
    EXPECT_EQ(std::stod(out), value);
  }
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
  EXPECT_EQ(writes, 1);
}

TEST(CsvWriter, WritesHeaderAndOneRowPerChannel) {
  std::string out;
  CsvWriter writer([&](std::string_view block) {
    out += block;
    return true;
  });
  TelemetryStream stream(writer);
  writer.writeHeader();
  stream.feed("s1 ff 00 00 00\n");
  stream.endOfInput();
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(out, "kind,frame,channel,caption,unit,value\r\n"
                 "S1,1,0,RSSI,V,5\r\n"
                 "S1,1,1,Panel -Y Temp,C,111.82\r\n"
                 "S1,1,2,Panel -Z Temp,C,112.41\r\n"
                 "S1,1,3,Panel +Y Temp,C,112.24\r\n");
}

} // namespace
} // namespace quendal
