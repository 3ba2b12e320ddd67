// Runs the built quendal-decode program as an operator would.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct DecoderRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program under test: the one built here, or the one that the variable
// QUENDAL_DECODE names (CTest runs these tests on the installed program too).
std::string decoderPath() {
  const char *installed = std::getenv("QUENDAL_DECODE");
  return installed != nullptr ? installed : QUENDAL_DECODE_PATH;
}

// Runs the program with `arguments` (already quoted for the shell) and
// `input` on standard input.
DecoderRun runDecoder(const std::string &arguments, const std::string &input = "") {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quendal-decode-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "in", std::ios::binary) << input; }
  const std::string command = "'" + decoderPath() + "' " + arguments + " <'" +
                              (dir / "in").string() + "' >'" + (dir / "out").string() + "' 2>'" +
                              (dir / "err").string() + "'";
  DecoderRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readFile(dir / "out");
  run.err = readFile(dir / "err");
  std::filesystem::remove_all(dir);
  return run;
}

constexpr const char *kHeader = "kind,frame,channel,caption,unit,value\r\n";

TEST(QuendalDecode, DecodesTheExampleLineToTheLastBit) {
  const DecoderRun run = runDecoder("", "s1 80 ff 00 7f\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kHeader) + "S1,1,0,RSSI,V,2.5098039215686274\r\n"
                                            "S1,1,1,Panel -Y Temp,C,-11.679999999999978\r\n"
                                            "S1,1,2,Panel -Z Temp,C,112.41\r\n"
                                            "S1,1,3,Panel +Y Temp,C,26.47960015378699\r\n");
  EXPECT_NE(run.err.find("1 S1, 0 S2 and 0 H frames; 0 lines ignored"), std::string::npos)
      << run.err;
}

TEST(QuendalDecode, DecodesTheSampleLog) {
  const DecoderRun run = runDecoder(std::string("'") + QUENDAL_SAMPLE_LOG + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.rfind(kHeader, 0), 0u);
  EXPECT_NE(run.out.find("\r\nH,1,19,MM Heater,,0\r\n"), std::string::npos);
  EXPECT_NE(run.out.find("\r\nS2,14,7,MM Pressure,hPa,"), std::string::npos);
  EXPECT_NE(run.err.find("13 S1, 14 S2 and 12 H frames; 6 lines ignored"), std::string::npos)
      << run.err;
}

TEST(QuendalDecode, UnreadableFileIsNamedAndEarlierRowsStay) {
  const DecoderRun run = runDecoder("- '/nonexistent/log file.txt'", "S1 FF 00 00 00\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("S1,1,0,RSSI,V,5\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("cannot read /nonexistent/log file.txt"), std::string::npos) << run.err;
}

TEST(QuendalDecode, DirectoryIsAnUnreadableFile) {
  const DecoderRun run = runDecoder("/");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read /"), std::string::npos) << run.err;
}

// A file with a NUL byte is no text (a binary file, or text saved as UTF-16):
// it is named with the reason, as the window refuses it, and the exit status
// says so. The lines before the one with the NUL byte are decoded, streaming:
// the decoder never reads a whole file first.
TEST(QuendalDecode, FileWithNulBytesIsNamedAsNoText) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quendal-decode-nul-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // "S1 80" saved as UTF-16, little- and big-endian, with a byte order mark.
  const std::string utf16le("\xff\xfeS\x00"
                            "1\x00 \x00"
                            "8\x00"
                            "0\x00\n\x00",
                            14);
  const std::string utf16be("\xfe\xff\x00S\x00"
                            "1\x00 \x00"
                            "8\x00"
                            "0\x00\n",
                            14);
  // Two frames, then a line that starts in the decoder's first 64 KiB block
  // and holds a NUL byte in the next one: what came of it before is dropped.
  std::string straddling = "S1 80 FF 00 7F\nS2 6A 5C 41 B2\n";
  straddling += std::string(65536 - straddling.size() - 14 - 1, '#') + "\nS1 80 FF 00 7F";
  straddling += std::string("\0\nS1 80 FF 00 7F\n", 17);
  struct Case {
    const char *name;
    std::string bytes;
    const char *summary;
  };
  const Case cases[] = {
      {"utf16le.log", utf16le, "0 S1, 0 S2 and 0 H frames; 0 lines ignored"},
      {"utf16be.log", utf16be, "0 S1, 0 S2 and 0 H frames; 0 lines ignored"},
      {"binary.bin",
       std::string("\x7f"
                   "ELF\x02\x01\x01\x00\x00\nS1 80 FF 00 7F\n",
                   25),
       "0 S1, 0 S2 and 0 H frames; 0 lines ignored"},
      {"crashed.log", std::string("S1 80 FF 00 7F\nQRM\nS2 6A 5C\0\0\0\0\n", 32),
       "1 S1, 0 S2 and 0 H frames; 1 lines ignored"},
      {"straddling.log", straddling, "1 S1, 1 S2 and 0 H frames; 1 lines ignored"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    { std::ofstream(path, std::ios::binary) << c.bytes; }
    const std::string reason = "cannot read " + path +
                               ": it is not a text file: it holds NUL bytes (a binary file, or "
                               "text saved as UTF-16)\n";
    for (const char *options : {"", "--check ", "--format wide "}) {
      SCOPED_TRACE(options);
      const DecoderRun run = runDecoder(options + ("'" + path + "'"));
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
    }
  }

  // The other inputs are still decoded, also standard input after the file;
  // standard input is named as such.
  const DecoderRun more =
      runDecoder("'" + (dir / "utf16le.log").string() + "' -", "S1 FF 00 00 00\n");
  EXPECT_EQ(more.status, 1);
  EXPECT_NE(more.out.find("\r\nS1,1,0,RSSI,V,5\r\n"), std::string::npos) << more.out;
  const DecoderRun piped = runDecoder("", utf16le);
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("cannot read standard input: it is not a text file"), std::string::npos)
      << piped.err;
  std::filesystem::remove_all(dir);
}

TEST(QuendalDecode, CheckListsEachFindingWhereAnEditorCanJumpToIt) {
  const std::string log = "# pass of 5 March\n"
                          "S1 8O FF 00 7F\n"
                          "QRM\n"
                          "S2 6A 5C 41 B2 7\n"
                          "8F3A:8E21:0312:0344:H:4N3:P:1002:T:215216217218219:0\n"
                          "S1 80 FF 00 7F\n";
  const DecoderRun run = runDecoder("--check", log);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out,
            "<stdin>:2:5: warning: RSSI (channel 0): read as 8 from \"8O\"; perhaps \"80\" (O for "
            "0: typing slip)\n"
            "<stdin>:4:16: warning: S2 line with 11 characters; an S2 line has exactly 10\n"
            "<stdin>:5:24: warning: MM Hudimity (channel 12): read as 4 from \"4N3\"; perhaps "
            "\"493\" (N for 9: cut number)\n");
  EXPECT_NE(run.err.find("2 S1, 0 S2 and 1 H frames; 3 lines ignored"), std::string::npos)
      << run.err;

  const DecoderRun clean = runDecoder("--check", "S1 80 FF 00 7F\nQRM\n");
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "");

  // A file that cannot be read outweighs the findings; lines count per file.
  const DecoderRun files = runDecoder(
      std::string("--check - '/nonexistent/log' '") + QUENDAL_SAMPLE_LOG + "'", "S1 80 FF 00\n");
  EXPECT_EQ(files.status, 1);
  EXPECT_NE(files.out.find("<stdin>:1:12: warning: S1 line with 8 characters"), std::string::npos)
      << files.out;
  EXPECT_NE(files.out.find("beacon-2014-03-05.log:19:10: warning: Panel -Z Temp (channel 2)"),
            std::string::npos)
      << files.out;
}

TEST(QuendalDecode, WideFormatNumbersLinesPerFile) {
  const DecoderRun run = runDecoder(std::string("--format wide - '") + QUENDAL_SAMPLE_LOG + "'",
                                    "QRM\nS1 FF 00 00 00\n");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.rfind("kind,frame,line,RSSI [V],", 0), 0u) << run.out.substr(0, 200);
  // The first frame is line 2 of standard input; frames are numbered on
  // across the files, so the sample log's first S1 line is S1 frame 2.
  EXPECT_NE(run.out.find("\r\nS1,1,2,5,111.82,112.41,112.24,,,,,,,,,,,,,,,,\r\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("\r\nS1,2,"), std::string::npos);
  std::size_t rows = 0;
  for (std::size_t at = run.out.find("\r\n"); at != std::string::npos;
       at = run.out.find("\r\n", at + 2))
    ++rows;
  EXPECT_EQ(rows, 1u + 1 + 13 + 14 + 12) << "a header and one row per frame";

  EXPECT_EQ(runDecoder("--format=tall").status, 2);
  EXPECT_EQ(runDecoder("--format").status, 2);
  EXPECT_EQ(runDecoder("--format=long", "S1 FF 00 00 00\n").out.rfind(kHeader, 0), 0u);
}

TEST(QuendalDecode, TimeColumnDatesFramesByTheTimeLinesBeforeThem) {
  const std::string log = "S1 80 FF 00 7F\n"
                          "@ 2026-12-14T10:22:03Z\n"
                          "S2 6A 5C 41 B2\n"
                          "@ 2026-13-14T10:22:03Z\n"
                          "S1 80 FF 00 7F\n";
  const DecoderRun wide = runDecoder("--time --format wide", log);
  EXPECT_EQ(wide.status, 0);
  ASSERT_EQ(wide.out.rfind("kind,frame,line,RSSI [V],", 0), 0u);
  EXPECT_NE(wide.out.find(",MM Heater,time\r\n"), std::string::npos) << wide.out;
  EXPECT_NE(wide.out.find("\r\nS1,1,1,2.5098039215686274,-11.679999999999978,112.41,26."
                          "47960015378699,,,,,,,,,,,,,,,,,\r\n"),
            std::string::npos)
      << wide.out;
  EXPECT_NE(wide.out.find(",2026-12-14T10:22:03Z\r\nS1,2,5,"), std::string::npos) << wide.out;
  EXPECT_TRUE(wide.out.ends_with(",,\r\n")) << "the frame after the refused time line is undated";
  EXPECT_NE(wide.err.find("standard input line 4: the time line is refused: no such date"),
            std::string::npos)
      << wide.err;

  const DecoderRun rows = runDecoder("--time", log);
  EXPECT_EQ(rows.out.substr(0, rows.out.find("\r\n")),
            "kind,frame,channel,caption,unit,value,time");
  EXPECT_NE(rows.out.find("S2,1,4,Panel +Z Temp,C,34.02899269511725,2026-12-14T10:22:03Z\r\n"),
            std::string::npos);
  // Without --time the time lines change nothing but the count of ignored lines.
  const DecoderRun plain = runDecoder("", log);
  EXPECT_EQ(plain.out.find("2026"), std::string::npos);
  const DecoderRun check = runDecoder("--check", log);
  EXPECT_EQ(check.status, 3);
  EXPECT_EQ(check.out, "<stdin>:4:1: warning: time line: no such date or time of day\n");
}

TEST(QuendalDecode, HelpAndWrongOptions) {
  const DecoderRun help = runDecoder("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(
      help.out.find("Usage: quendal-decode [--format long|wide] [--time] [--check] [FILE ...]"),
      std::string::npos);
  EXPECT_NE(help.out.find("\n  --check "), std::string::npos) << help.out;
  const DecoderRun version = runDecoder("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quendal-decode " QUENDAL_VERSION "\n");
  EXPECT_EQ(runDecoder("-- --version").status, 1) << "a file of that name, which is not there";
  const DecoderRun wrong = runDecoder("--frobnicate");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("unknown option --frobnicate"), std::string::npos);
}

// Runs `shellCommand`, in which DECODE stands for the program, with standard
// output going to /dev/full: every write fails with "No space left on device".
DecoderRun runIntoFullDevice(const std::string &shellCommand) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quendal-decode-full-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string command = shellCommand;
  command.replace(command.find("DECODE"), 6, std::string("'") + QUENDAL_DECODE_PATH + "'");
  command += " >/dev/full 2>'" + (dir / "err").string() + "'";
  DecoderRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = readFile(dir / "err");
  std::filesystem::remove_all(dir);
  return run;
}

TEST(QuendalDecode, OutputThatCannotBeWrittenIsAFailure) {
  const DecoderRun help = runIntoFullDevice("DECODE --help");
  EXPECT_EQ(help.status, 1);
  EXPECT_NE(help.err.find("cannot write the output: No space left on device"), std::string::npos)
      << help.err;

  // Endless input: the decoder must stop at the first failed write instead of
  // decoding on (timeout's status 124 would mean it did not stop).
  const DecoderRun endless = runIntoFullDevice("yes 'S1 01 02 03 04' | timeout 20 DECODE");
  EXPECT_EQ(endless.status, 1);
  EXPECT_NE(endless.err.find("cannot write the output: No space left on device"), std::string::npos)
      << endless.err;
}

// A reader that stops early (`| head -1`): the decoder ends as other filters
// do, ended by SIGPIPE (status 141 in the shell) without a message.
TEST(QuendalDecode, ClosedPipeEndsQuietlyAsOtherFilters) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quendal-decode-pipe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto quoted = [&](const char *name) { return "'" + (dir / name).string() + "'"; };
  // Far more CSV than a pipe holds.
  const std::string command = "yes 'S1 01 02 03 04' | head -n 100000 | ('" + decoderPath() +
                              "' 2>" + quoted("err") + "; echo $? >" + quoted("status") +
                              ") | head -n 1 >" + quoted("out");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(dir / "status"), "141\n");
  EXPECT_EQ(readFile(dir / "err"), "");
  EXPECT_EQ(readFile(dir / "out"), kHeader);
  std::filesystem::remove_all(dir);
}

} // namespace
