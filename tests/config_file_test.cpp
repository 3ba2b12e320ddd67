#include "config/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace quendal {

void PrintTo(const ConfigSettings &s, std::ostream *os) {
  *os << "{imagePath=" << (s.imagePath ? "\"" + *s.imagePath + "\"" : "none") << ", button="
      << (s.screenshotButtonVisible ? (*s.screenshotButtonVisible ? "shown" : "hidden")
                                    : "unchanged")
      << "}";
}

namespace {

constexpr bool kShown = true;
constexpr bool kHidden = false;

struct FileCase {
  const char *name;
  std::string_view text;
  ConfigSettings expected;
};

const FileCase kFileCases[] = {
    {"EmptyFile", "", {}},
    {"KeyAndValueTrimmed", "image_path = /home/op/shots/", {"/home/op/shots/", {}}},
    {"PathKeepsItsCase", "IMAGE_PATH=/home/Op/Shots/", {"/home/Op/Shots/", {}}},
    {"PathWithoutSeparatorStaysAPrefix", "IMAGE_PATH=/home/op/shots", {"/home/op/shots", {}}},
    {"ValueMayHoldEquals", "IMAGE_PATH=/data/a=b/", {"/data/a=b/", {}}},
    {"PathWithBlankInside", "IMAGE_PATH = /home/op/my shots/ ", {"/home/op/my shots/", {}}},
    {"ScreenshotYesInLowerCase", "SCREENSHOT=yes", {{}, kShown}},
    {"ScreenshotYesWithBlanks", "   SCREENSHOT  =  YES   ", {{}, kShown}},
    {"ScreenshotNo", "SCREENSHOT=NO", {{}, kHidden}},
    {"ScreenshotEmpty", "SCREENSHOT=", {{}, kHidden}},
    {"ScreenshotY", "SCREENSHOT=Y", {{}, kHidden}},
    {"EmptyKey", "=YES", {}},
    {"UnknownKey", "COLOUR=RED", {}},
    {"LineWithoutEquals", "SCREENSHOT", {}},
    {"Comment", "#SCREENSHOT=NO", {}},
    {"BlankBeforeHashIsNoComment", " #SCREENSHOT=NO", {}},
    {"TabBeforeEqualsIsNoKey", "SCREENSHOT\t=NO", {}},
    {"TabAfterValueStays", "SCREENSHOT=YES\t", {{}, kHidden}},
    {"LastOccurrenceWinsHidden", "SCREENSHOT=YES\r\nSCREENSHOT=NO\r\n", {{}, kHidden}},
    {"LastOccurrenceWinsShown", "SCREENSHOT=NO\r\nSCREENSHOT=YES", {{}, kShown}},
    {"LineFeedEndsLines",
     "# shots\nIMAGE_PATH=/tmp/shots/\nSCREENSHOT=no\n",
     {"/tmp/shots/", kHidden}},
    {"CarriageReturnEndsLines", "IMAGE_PATH=/a/\rSCREENSHOT=YES\r", {"/a/", kShown}},
    {"MixedLineEnds", "IMAGE_PATH=/a/\r\n\r\n\nSCREENSHOT=YES", {"/a/", kShown}},
};

class ConfigText : public ::testing::TestWithParam<FileCase> {};

TEST_P(ConfigText, GivesTheSettings) {
  EXPECT_EQ(parseConfigText(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ConfigFile, ConfigText, ::testing::ValuesIn(kFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConfigFile, ReadsTheFileAndIgnoresAMissingOne) {
  const auto dir = std::filesystem::temp_directory_path() / "quendal-config-test";
  std::filesystem::create_directories(dir);
  const auto path = dir / "conf.ini";
  {
    std::ofstream(path, std::ios::binary)
        << "# written on Linux\nIMAGE_PATH=/srv/Shots/\nSCREENSHOT=NO\n";
  }
  EXPECT_EQ(readConfigFile(path.string()), (ConfigSettings{"/srv/Shots/", kHidden}));
  std::filesystem::remove_all(dir);
  EXPECT_EQ(readConfigFile(path.string()), ConfigSettings{});
  EXPECT_EQ(readConfigFile(std::filesystem::temp_directory_path().string()), ConfigSettings{})
      << "a directory is no settings file";
}

} // namespace
} // namespace quendal
