/*
 * Checks how settings text becomes a ConfigSettings and how a settings file is read from disk. The
 * table-driven cases go through parseConfigText alone and compare every field with the aggregate
 * expected. The two plain tests go through readConfigFile, which gives empty settings for a
 * missing file, a directory, a FIFO, an endless device or a file over kMaxConfigSize. PrintTo lets
 * GoogleTest show a failing ConfigSettings readably.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quendal {

// GoogleTest finds this overload by name in ConfigSettings' namespace; it shows only the image
// path and the button state, with "none" or "unchanged" for an empty optional.
void PrintTo(const ConfigSettings &s, std::ostream *os) {
  *os << "{imagePath=" << (s.imagePath ? "\"" + *s.imagePath + "\"" : "none") << ", button="
      << (s.screenshotButtonVisible ? (*s.screenshotButtonVisible ? "shown" : "hidden")
                                    : "unchanged")
      << "}";
}

namespace {

constexpr bool kShown = true;
constexpr bool kHidden = false;

// One parsed-text case: its name becomes the test's suffix, and expected lists, in order, image
// path, button visibility, archive file and whether listened lines go to the archive.
struct FileCase {
  const char *name;
  std::string_view text;
  ConfigSettings expected;
};

// Together the cases show the rules: keys match in any case; blanks, tabs and line ends are
// trimmed only at the ends of key and value; the first '=' splits, so "a=b" stays in the value;
// only YES in any case shows the button, so "Y" or an empty value hides it; unknown, empty or
// '='-less lines change nothing; LF, CR and CRLF each end a line; a later line overrides an
// earlier one.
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
    // Blanks and tabs around keys and values go, as an editor may write them;
    // those inside a value stay.
    {"TabsAroundEquals", "IMAGE_PATH\t=\t/home/op/shots/", {"/home/op/shots/", {}}},
    {"TabsAndBlanksAtBothEnds", " \tSCREENSHOT \t= \tNO\t \r\n", {{}, kHidden}},
    {"TabAfterValue", "SCREENSHOT=YES\t", {{}, kShown}},
    {"TabInsideValueStays", "IMAGE_PATH=/a\tb/", {"/a\tb/", {}}},
    {"TabBeforeHashIsNoComment", "\t#SCREENSHOT=NO", {}},
    // A UTF-8 byte order mark, as Windows editors write one, is dropped; only
    // at the start of the file.
    {"ByteOrderMark", "\xEF\xBB\xBFIMAGE_PATH=/srv/\r\nSCREENSHOT=NO\r\n", {"/srv/", kHidden}},
    {"ByteOrderMarkAlone", "\xEF\xBB\xBF", {}},
    {"ByteOrderMarkOnALaterLineStays", "SCREENSHOT=YES\n\xEF\xBB\xBFSCREENSHOT=NO", {{}, kShown}},
    {"LastOccurrenceWinsHidden", "SCREENSHOT=YES\r\nSCREENSHOT=NO\r\n", {{}, kHidden}},
    {"LastOccurrenceWinsShown", "SCREENSHOT=NO\r\nSCREENSHOT=YES", {{}, kShown}},
    {"LineFeedEndsLines",
     "# shots\nIMAGE_PATH=/tmp/shots/\nSCREENSHOT=no\n",
     {"/tmp/shots/", kHidden}},
    {"CarriageReturnEndsLines", "IMAGE_PATH=/a/\rSCREENSHOT=YES\r", {"/a/", kShown}},
    {"MixedLineEnds", "IMAGE_PATH=/a/\r\n\r\n\nSCREENSHOT=YES", {"/a/", kShown}},
    // The station archive: its file kept as written, listened lines in it
    // unless NO.
    {"ArchiveFile",
     "archive = /srv/Station A/archive.sqlite ",
     {{}, {}, "/srv/Station A/archive.sqlite", {}}},
    {"ArchiveListenedNo", "ARCHIVE_LISTENED=no", {{}, {}, {}, false}},
    {"ArchiveListenedYes", "ARCHIVE_LISTENED=YES", {{}, {}, {}, true}},
};

class ConfigText : public ::testing::TestWithParam<FileCase> {};

TEST_P(ConfigText, GivesTheSettings) {
  EXPECT_EQ(parseConfigText(GetParam().text), GetParam().expected);
}

// The name lambda turns each case's name into the instantiated test's name, so every name in the
// table must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ConfigFile, ConfigText, ::testing::ValuesIn(kFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConfigFile, ReadsTheFileAndIgnoresAMissingOne) {
  const auto dir = std::filesystem::temp_directory_path() / "quendal-config-test";
  std::filesystem::create_directories(dir);
  const auto path = dir / "conf.ini";
  {
    // Binary mode writes the "\n" bytes exactly as given on any platform, so the parser sees Linux
    // line ends.
    std::ofstream(path, std::ios::binary)
        << "# written on Linux\nIMAGE_PATH=/srv/Shots/\nSCREENSHOT=NO\n";
  }
  EXPECT_EQ(readConfigFile(path.string()), (ConfigSettings{"/srv/Shots/", kHidden}));
  // With the directory gone the same path is now missing, and reading it must give empty settings
  // rather than fail.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(readConfigFile(path.string()), ConfigSettings{});
  EXPECT_EQ(readConfigFile(std::filesystem::temp_directory_path().string()), ConfigSettings{})
      << "a directory is no settings file";
}

// Start-up must neither hang nor eat memory on a settings path that is no
// plain file; a file that is far too large is not read either.
TEST(ConfigFile, ReadsOnlyARegularFileOfSaneSize) {
  // The process id in the name keeps runs of this test at the same time from sharing one FIFO.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quendal-config-special-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "fifo.ini";
  // Creating the FIFO can fail where named pipes are unsupported; ASSERT stops the test instead of
  // reading a path that is absent.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(readConfigFile(fifo.string()), ConfigSettings{}) << "a FIFO without a writer";
  EXPECT_EQ(readConfigFile("/dev/zero"), ConfigSettings{}) << "an endless device";

  const auto large = dir / "large.ini";
  {
    std::ofstream out(large, std::ios::binary);
    // The 17-byte "IMAGE_PATH=/srv/\n" line followed by kMaxConfigSize '#' bytes puts the file 17
    // bytes over the limit, so nothing is taken from it.
    out << "IMAGE_PATH=/srv/\n" << std::string(kMaxConfigSize, '#');
  }
  EXPECT_EQ(readConfigFile(large.string()), ConfigSettings{});
  // Truncating to exactly kMaxConfigSize keeps the path line and leaves the rest a '#' comment
  // line; this size must still be read, so the limit is inclusive.
  std::filesystem::resize_file(large, kMaxConfigSize);
  EXPECT_EQ(readConfigFile(large.string()).imagePath, "/srv/") << "exactly the largest size";
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace quendal
