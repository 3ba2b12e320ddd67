// Runs the built quendal-archive program as an operator would, on real
// archive files in a temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Result of one shell run: status is the exit code, or -1 when the shell did not exit normally
// (for example, killed by a signal); out and err hold the captured standard output and standard
// error bytes.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the whole file as raw bytes; a file that cannot be opened inserts nothing, so the result
// is an empty string rather than an error.
std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class QuendalArchive : public ::testing::Test {
protected:
  // The folder name carries the process id and the test's name, so tests in one process and
  // concurrent runs of the suite each get their own folder; remove_all clears leftovers from an
  // earlier run that reused the same pid.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quendal-archive-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  void write(const std::string &name, const std::string &text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  // `command` is a shell command line; quendal-archive is "$A".
  ProgramRun run(const std::string &command, const std::string &input = "") const {
    // Rewriting "in" on every call means an empty input really is empty, not the previous
    // command's input. The command runs inside dir_, so relative names such as a.sqlite land
    // there, and out and err are overwritten each time. Because `command` is wrapped in single
    // quotes for sh -c, it must contain no single quote; $A and $CW are expanded by that inner
    // shell from the environment set here.
    write("in", input);
    const std::string line = "cd '" + dir_.string() + "' && A='" + QUENDAL_ARCHIVE_PATH + "' CW='" +
                             QUENDAL_CW_PATH + "' sh -c '" + command + "' <in >out 2>err";
    ProgramRun result;
    const int raw = std::system(line.c_str());
    // std::system returns a wait status, not the exit code, so it is decoded with the wait macros.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(dir_ / "out");
    result.err = readFile(dir_ / "err");
    return result;
  }

  fs::path dir_;
};

// Four frame lines, each after an "@" time line; the last comes more than an hour after the third,
// which the summary below reports as a second pass.
const std::string kLog = "pass over the ocean\n"
                         "@ 2026-12-14T10:22:03Z\n"
                         "S1 80 FF 00 7F\n"
                         "@ 2026-12-14T10:22:40Z\n"
                         "S2 6A 5C 41 B2\n"
                         "@ 2026-12-14T10:23:15Z\n"
                         "8F3A:8E21:0312:0344:H:4N3:P:1002:T:215216217218219:0\n"
                         "@ 2026-12-14T11:58:00Z\n"
                         "S1 8O FE 01 7E\n";

TEST_F(QuendalArchive, AddsALogOnceAndExportsItByTimeKindAndChannel) {
  write("pass.log", kLog);
  const ProgramRun added = run("$A add --archive a.sqlite --station DL1ABC pass.log");
  EXPECT_EQ(added.status, 0) << added.err;
  // Feedback goes to standard error; the second add of the same file counts every frame as already
  // there, so duplicates are detected across runs.
  EXPECT_EQ(added.err, "quendal-archive: pass.log: 4 frames added, 0 already there\n");
  const ProgramRun again = run("$A add --archive a.sqlite --station DL1ABC pass.log");
  EXPECT_EQ(again.err, "quendal-archive: pass.log: 0 frames added, 4 already there\n");

  const ProgramRun all = run("$A export --archive a.sqlite --channels 0,5,12");
  EXPECT_EQ(all.status, 0) << all.err;
  // CSV with CRLF line ends: one column per requested channel, left empty where a frame's kind has
  // no such channel.
  EXPECT_EQ(all.out, "time,station,kind,RSSI [V],Upper Panel Temp [C],MM Hudimity [%],doubtful\r\n"
                     "2026-12-14T10:22:03Z,DL1ABC,S1,2.5098039215686274,,,\r\n"
                     "2026-12-14T10:22:40Z,DL1ABC,S2,,44.12888504421376,,\r\n"
                     "2026-12-14T10:23:15Z,DL1ABC,H,,,0.4,12\r\n"
                     "2026-12-14T11:58:00Z,DL1ABC,S1,0.1568627450980392,,,0\r\n");
  // --from/--to and --kind together leave only the S2 frame at 10:22:40.
  const ProgramRun range = run("$A export --archive a.sqlite --from 2026-12-14T10:22:30Z "
                               "--to 2026-12-14T11:00:00Z --kind S2 --channels 4");
  EXPECT_EQ(range.out, "time,station,kind,Panel +Z Temp [C],doubtful\r\n"
                       "2026-12-14T10:22:40Z,DL1ABC,S2,34.02899269511725,\r\n");

  const ProgramRun summary = run("$A summary --archive a.sqlite");
  EXPECT_EQ(summary.out,
            "a.sqlite: 4 frames\n"
            "first 2026-12-14T10:22:03Z, last 2026-12-14T11:58:00Z, 2 passes\n"
            "2026-12-14T10:22:03Z - 2026-12-14T10:23:15Z: 3 frames (1 S1, 1 S2, 1 H)\n"
            "2026-12-14T11:58:00Z - 2026-12-14T11:58:00Z: 1 frames (1 S1, 0 S2, 0 H)\n");
}

TEST_F(QuendalArchive, TakesAQuendalCwRecordingThroughAPipe) {
  // The recorder-style file name gives the start time; with no --station the frames are listed
  // under "local", and input read through the pipe is reported as standard input despite --name.
  fs::copy_file(QUENDAL_CW_SAMPLE, path("gqrx_20261214_102203_145825000.wav"));
  const ProgramRun added = run("$CW gqrx_20261214_102203_145825000.wav | $A add --archive a.sqlite "
                               "--source recording --name gqrx_20261214_102203_145825000.wav");
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.err, "quendal-archive: standard input: 3 frames added, 0 already there\n");
  const ProgramRun exported = run("$A export --archive a.sqlite --channels 0");
  EXPECT_EQ(exported.out, "time,station,kind,RSSI [V],doubtful\r\n"
                          "2026-12-14T10:22:03Z,local,S1,2.5098039215686274,\r\n"
                          "2026-12-14T10:22:13Z,local,S2,,\r\n"
                          "2026-12-14T10:22:22Z,local,H,,\r\n");
}

TEST_F(QuendalArchive, BadInputIsNamedAndTheArchiveStaysAsItWas) {
  write("pass.log", kLog);
  ASSERT_EQ(run("$A add --archive a.sqlite pass.log").status, 0);
  const std::string before = readFile(dir_ / "a.sqlite");

  // A log with a time line that is not a time: its frames after it are
  // stored without a time.
  write("slips.log",
        "@ 2026-12-14T10:22:03Z\nS1 80 FF 00 01\n@ 2026-02-30T10:00:00Z\nS1 80 FF 00 02\n");
  // 2026-02-30 is no real date, so the second frame is kept but stored without a time; with
  // pass.log's four frames that makes the six counted below.
  const ProgramRun slips = run("$A add --archive a.sqlite slips.log");
  EXPECT_EQ(slips.status, 0);
  EXPECT_NE(slips.err.find("slips.log line 3: the time line is refused: no such date or time of "
                           "day; the frames after it are stored without a time"),
            std::string::npos)
      << slips.err;
  EXPECT_NE(run("$A summary --archive a.sqlite").out.find("6 frames, 1 without a time"),
            std::string::npos);

  // Not an archive: refused, named, untouched.
  write("notes.sqlite", "S1 80 FF 00 7F\nthis is no database, but a note of a pass\n");
  const ProgramRun notes = run("$A add --archive notes.sqlite pass.log");
  EXPECT_EQ(notes.status, 1);
  EXPECT_NE(notes.err.find("The archive notes.sqlite: it is no archive: not an SQLite database"),
            std::string::npos)
      << notes.err;
  // The refused file must be byte for byte as written, and exporting from a missing archive must
  // not create it.
  EXPECT_EQ(readFile(dir_ / "notes.sqlite"),
            "S1 80 FF 00 7F\nthis is no database, but a note of a pass\n");
  EXPECT_EQ(run("$A export --archive missing.sqlite").status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "missing.sqlite"));

  // A binary file among the logs adds nothing of itself.
  write("binary.log", std::string("S1 80 FF 00 7F\n\0\0\0", 18));
  const ProgramRun binary = run("$A add --archive a.sqlite binary.log");
  EXPECT_EQ(binary.status, 1);
  EXPECT_NE(binary.err.find("binary.log: it is not a text file"), std::string::npos);
  // Still six frames: the text-looking first line of the binary file was not added either.
  EXPECT_NE(run("$A summary --archive a.sqlite").out.find("6 frames"), std::string::npos);

  // Wrong usage exits with 2, kept apart from 1 for bad files or archives.
  for (const char *wrong :
       {"$A", "$A remove", "$A export --from yesterday", "$A add --source radio",
        "$A export --channels 20", "$A summary extra"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(run(wrong).status, 2);
  }
}

TEST_F(QuendalArchive, MergesAnotherStationsArchiveAndExportsTheFramesTheyShare) {
  write("mine.log",
        "@ 2026-12-14T10:22:03Z\nS1 80 FF 00 7F\n@ 2026-12-14T10:23:03Z\nS1 81 FF 00 7F\n");
  write("theirs.log",
        "@ 2026-12-14T10:22:06Z\nS1 80 FF 00 7F\n@ 2026-12-14T10:23:05Z\nS1 8I FF 00 7F\n");
  ASSERT_EQ(run("$A add --archive mine.sqlite --station DL1ABC mine.log").status, 0);
  ASSERT_EQ(run("$A add --archive theirs.sqlite theirs.log").status, 0);
  // theirs.sqlite was built without a station; --station on merge names its frames DL2XYZ.
  const ProgramRun merged = run("$A merge --archive mine.sqlite --station DL2XYZ theirs.sqlite");
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.err, "quendal-archive: theirs.sqlite: 2 frames added, 0 already there\n");
  const ProgramRun out = run("$A export --archive mine.sqlite --merged --channels 0,1");
  EXPECT_EQ(out.status, 0) << out.err;
  // Frames a few seconds apart from the two stations are exported as one row at mine's time. The
  // second frame's stations disagree on channel 0, so its readings cell lists each station's
  // value.
  EXPECT_EQ(out.out,
            "time,stations,kind,RSSI [V],Panel -Y Temp [C],doubtful,readings\r\n"
            "2026-12-14T10:22:03Z,DL1ABC DL2XYZ,S1,2.5098039215686274,-11.679999999999978,,\r\n"
            "2026-12-14T10:23:03Z,DL1ABC DL2XYZ,S1,2.5294117647058822,-11.679999999999978,0,"
            "0: DL1ABC 2.5294117647058822 DL2XYZ 0.1568627450980392\r\n");
  // A log file is no archive to merge (1); a merge with no archive given is a usage error (2).
  EXPECT_EQ(run("$A merge --archive mine.sqlite mine.log").status, 1);
  EXPECT_EQ(run("$A merge --archive mine.sqlite").status, 2);
}

} // namespace
