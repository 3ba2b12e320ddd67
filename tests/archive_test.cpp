// The station archive against real SQLite files in a temporary folder.

#include "archive/archive.h"
#include "archive/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quendal::archive {
namespace {

namespace fs = std::filesystem;

constexpr UtcSeconds kT0 = 1797243723; // 2026-12-14T10:22:03Z

// Each test works in its own folder, named by process id and test name, so concurrent runs share
// no file. It is cleared first in case an earlier run left it behind, and removed afterwards.
class ArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quendal-archive-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const char *name = "archive.sqlite") const { return (dir_ / name).string(); }

  // The whole file as bytes, used to prove that a refused file was left untouched.
  static std::string bytesOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

// An S1 entry in which only values[0] (set from `rssi`) and values[1] are set.
FrameEntry s1(std::optional<UtcSeconds> time, std::int64_t lineNumber, const char *line,
              double rssi = 2.5) {
  FrameEntry entry;
  entry.time = time;
  entry.kind = FrameKind::S1;
  entry.lineNumber = lineNumber;
  entry.line = line;
  entry.values[0] = rssi;
  entry.values[1] = -11.68;
  return entry;
}

// Every frame forEach hands over for `filter`, with the callback returning true for each one. A
// failed read is reported with EXPECT rather than ASSERT, so the test goes on with what was read.
std::vector<StoredFrame> all(Archive &archive, const Filter &filter = {}) {
  std::vector<StoredFrame> frames;
  const Outcome read = archive.forEach(filter, [&](const StoredFrame &frame) {
    frames.push_back(frame);
    return true;
  });
  EXPECT_TRUE(read.ok) << read.message;
  return frames;
}

TEST_F(ArchiveTest, KeepsEachFrameWithItsTimeSourceAndDoubtsOnceAcrossOpens) {
  const Source log{SourceKind::Log, "/logs/pass.log", "DL1ABC"};
  // A second S1 frame 40 s after the first, with doubt bit 0 set and its doubt text.
  FrameEntry doubtful = s1(kT0 + 40, 3, "S1 8O FE 01 7E", 0.03);
  doubtful.doubtful = 1u << 0;
  doubtful.doubts = "RSSI (channel 0): read as 8 from \"8O\"; perhaps \"80\"";
  FrameEntry h;
  h.kind = FrameKind::H;
  h.lineNumber = 2;
  h.line = "8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0";
  h.values[8] = -25.4;
  h.values[19] = 0;
  const std::vector<FrameEntry> frames = {s1(kT0, 1, "S1 80 FF 00 7F"), h, doubtful};
  {
    Archive archive;
    ASSERT_TRUE(archive.open(file()).ok);
    const AddOutcome first = archive.addAll(log, frames);
    ASSERT_TRUE(first.ok) << first.message;
    // Adding the same source and frames again adds none and counts all 3 as already there. The
    // first frame from another source is added anew, giving 4 rows.
    EXPECT_EQ(first.added, 3);
    // The same log again, and the same lines from another source.
    const AddOutcome again = archive.addAll(log, frames);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.alreadyThere, 3);
    const AddOutcome other =
        archive.addAll({SourceKind::Recording, "pass.wav", "DL1ABC"}, std::span(frames).first(1));
    EXPECT_EQ(other.added, 1);
  }
  Archive archive;
  ASSERT_TRUE(archive.open(file(), Archive::Mode::ReadOnly).ok);
  const std::vector<StoredFrame> stored = all(archive);
  ASSERT_EQ(stored.size(), 4u);
  // Time order, the undated H frame last.
  EXPECT_EQ(stored[0].time, kT0);
  EXPECT_EQ(stored[0].line, "S1 80 FF 00 7F");
  // The stored raw form drops the "S1 " prefix.
  EXPECT_EQ(stored[0].raw, "80 FF 00 7F");
  EXPECT_EQ(stored[0].station, "DL1ABC");
  EXPECT_EQ(stored[2].time, kT0 + 40);
  EXPECT_EQ(stored[2].doubtful, 1u);
  EXPECT_EQ(stored[2].doubts, doubtful.doubts);
  EXPECT_EQ(stored[2].values[0], 0.03);
  EXPECT_EQ(stored[3].time, std::nullopt);
  EXPECT_EQ(stored[3].kind, FrameKind::H);
  // For H, the raw form drops the ':' separators and the letter fields and splits the run of
  // digits into three-digit groups.
  EXPECT_EQ(stored[3].raw, "8F3A 8E21 0312 0344 453 1002 215 216 217 218 219 0");
  EXPECT_EQ(stored[3].values[8], -25.4);

  Filter range;
  // This range catches only the kT0 + 40 frame: both kT0 frames fall before it and the H frame has
  // no time.
  range.from = kT0 + 1;
  range.to = kT0 + 60;
  ASSERT_EQ(all(archive, range).size(), 1u);
  Filter hOnly;
  hOnly.kind = FrameKind::H;
  EXPECT_EQ(all(archive, hOnly).size(), 1u);
}

TEST_F(ArchiveTest, SummaryGroupsPassesByTheGapBetweenFrames) {
  Archive archive;
  ASSERT_TRUE(archive.open(file()).ok);
  std::vector<std::string> lines;
  std::vector<FrameEntry> frames;
  // Two passes 95 minutes apart, 30 s between frames, and one undated frame.
  for (int i = 0; i < 20; ++i) {
    lines.push_back("S1 80 FF 00 " + std::to_string(10 + i));
  }
  for (int i = 0; i < 20; ++i) {
    // Frames 0–11 come every 30 s up to kT0 + 330. Frames 12–19 start at kT0 + 5700 + 360 = kT0 +
    // 6060, and that 5730 s gap splits the two passes.
    const UtcSeconds t = kT0 + (i < 12 ? i * 30 : 95 * 60 + i * 30);
    frames.push_back(s1(t, i + 1, lines[static_cast<std::size_t>(i)].c_str()));
  }
  frames.push_back(s1(std::nullopt, 21, "S1 80 FF 00 7F"));
  ASSERT_TRUE(archive.addAll({SourceKind::Log, "a.log", "local"}, frames).ok);
  Summary summary;
  ASSERT_TRUE(archive.summarise({}, summary).ok);
  // The undated frame counts among the 21 but belongs to no pass.
  EXPECT_EQ(summary.frames, 21);
  EXPECT_EQ(summary.undated, 1);
  ASSERT_EQ(summary.passes.size(), 2u);
  EXPECT_EQ(summary.passes[0].first, kT0);
  EXPECT_EQ(summary.passes[0].last, kT0 + 11 * 30);
  EXPECT_EQ(summary.passes[0].frames[0], 12);
  EXPECT_EQ(summary.passes[1].frames[0], 8);
  // Frame 19 lies at kT0 + 5700 + 570.
  EXPECT_EQ(summary.last, kT0 + 95 * 60 + 19 * 30);

  std::vector<ChannelPoint> points;
  ASSERT_TRUE(archive
                  .forEachPoint(0, kT0, kT0 + 4 * 3600,
                                [&](const ChannelPoint &point) { points.push_back(point); })
                  .ok);
  // All 20 dated frames fall within the four hours; the undated one gives no point.
  EXPECT_EQ(points.size(), 20u);
}

TEST_F(ArchiveTest, AFullDiskLeavesTheArchiveAsItWasAndSaysSo) {
  Archive archive;
  ASSERT_TRUE(archive.open(file()).ok);
  ASSERT_TRUE(archive
                  .addAll({SourceKind::Log, "first.log", "local"},
                          std::vector{s1(kT0, 1, "S1 80 FF 00 7F")})
                  .ok);
  // No room beyond the pages the archive has now.
  ASSERT_EQ(sqlite3_exec(archive.handle(), "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // 5000 new frames need far more pages than the cap allows, so the addition has to fail part-way.
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i)
    lines.push_back("S1 80 FF 00 7F " + std::to_string(i));
  std::vector<FrameEntry> frames;
  for (int i = 0; i < 5000; ++i)
    frames.push_back(s1(kT0 + i, i + 1, lines[static_cast<std::size_t>(i)].c_str()));
  const AddOutcome full = archive.addAll({SourceKind::Log, "big.log", "local"}, frames);
  EXPECT_FALSE(full.ok);
  // The message must name the file, the cause and that nothing changed.
  EXPECT_NE(full.message.find(file()), std::string::npos) << full.message;
  EXPECT_NE(full.message.find("the disk is full"), std::string::npos) << full.message;
  EXPECT_NE(full.message.find("the archive is as it was"), std::string::npos) << full.message;
  archive.close();
  Archive reopened;
  ASSERT_TRUE(reopened.open(file()).ok);
  // After reopening only the earlier frame is there: none of the 5000 were kept.
  EXPECT_EQ(reopened.frameCount(), 1);
}

TEST_F(ArchiveTest, AProgramKilledInTheMiddleOfAnAdditionAddsNothing) {
  {
    Archive archive;
    ASSERT_TRUE(archive.open(file()).ok);
    ASSERT_TRUE(archive
                    .addAll({SourceKind::Log, "first.log", "local"},
                            std::vector{s1(kT0, 1, "S1 80 FF 00 7F")})
                    .ok);
  }
  // The child writes one byte after adding frame 100000, so the kill is sure to land while its
  // addition is still open and uncommitted.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Archive archive;
    if (!archive.open(file()).ok || !archive.begin({SourceKind::Log, "big.log", "local"}).ok)
      ::_exit(1);
    for (int i = 0; i < 200000; ++i) {
      const std::string line = "S1 80 FF 00 " + std::to_string(i);
      archive.add(s1(kT0 + i, i + 1, line.c_str()));
      if (i == 100000 && ::write(ready[1], "x", 1) != 1)
        ::_exit(1);
    }
    ::pause(); // killed before it commits
    ::_exit(0);
  }
  char x = 0;
  ASSERT_EQ(::read(ready[0], &x, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Killed by the signal, not stopped by its own _exit after a failure.
  ASSERT_TRUE(WIFSIGNALED(status));
  Archive archive;
  ASSERT_TRUE(archive.open(file()).ok);
  // The uncommitted 100001 frames are gone; only the frame committed before the fork remains.
  EXPECT_EQ(archive.frameCount(), 1);
}

TEST_F(ArchiveTest, AFileThatIsNoArchiveIsRefusedAndLeftAsItIs) {
  // Another program's SQLite database, a damaged archive, a text file.
  {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file("other.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE contacts(call TEXT); INSERT INTO contacts VALUES('DL1ABC')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  {
    Archive archive;
    // A real archive first; below, its first 100 bytes, which hold the SQLite file header, are
    // overwritten.
    ASSERT_TRUE(archive.open(file("damaged.sqlite")).ok);
    ASSERT_TRUE(
        archive
            .addAll({SourceKind::Log, "a.log", "local"}, std::vector{s1(kT0, 1, "S1 80 FF 00 7F")})
            .ok);
  }
  {
    std::string bytes = bytesOf(file("damaged.sqlite"));
    for (std::size_t i = 0; i < 100; ++i)
      bytes[i] = static_cast<char>(0xA5);
    std::ofstream(file("damaged.sqlite"), std::ios::binary) << bytes;
    std::ofstream(file("notes.txt"), std::ios::binary) << "S1 80 FF 00 7F\nnot a database\n";
  }
  struct Case {
    const char *name;
    const char *said;
  };
  // Each file must be refused in both modes, with a message naming the file and the reason, and no
  // archive may be left open.
  for (const Case c :
       {Case{"other.sqlite", "another program"}, Case{"damaged.sqlite", "not an SQLite database"},
        Case{"notes.txt", "not an SQLite database"}}) {
    SCOPED_TRACE(c.name);
    const std::string before = bytesOf(file(c.name));
    for (const Archive::Mode mode : {Archive::Mode::ReadWrite, Archive::Mode::ReadOnly}) {
      Archive archive;
      const Outcome opened = archive.open(file(c.name), mode);
      EXPECT_FALSE(opened.ok);
      EXPECT_FALSE(archive.isOpen());
      EXPECT_NE(opened.message.find(file(c.name)), std::string::npos) << opened.message;
      EXPECT_NE(opened.message.find(c.said), std::string::npos) << opened.message;
    }
    // Even the read-write attempt leaves the file's bytes as they were.
    EXPECT_EQ(bytesOf(file(c.name)), before);
  }
}

TEST_F(ArchiveTest, AnOlderArchiveIsUpgradedInPlaceAndANewerOneRefused) {
  {
    // An archive as version 1 wrote it, with a frame.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    // The first schema step plus the application id and user_version 1, with one frame.
    const std::string sql = std::string(kSchemaSteps[0]) +
                            "PRAGMA application_id=" + std::to_string(kApplicationId) +
                            "; PRAGMA user_version=1;"
                            "INSERT INTO stations VALUES(1,'local');"
                            "INSERT INTO sources VALUES(1,'log','old.log',1);"
                            "INSERT INTO frames(time,kind,source_id,line_number,line,raw,c0) "
                            "VALUES(1797243723,'S1',1,1,'S1 80 FF 00 7F','80 FF 00 7F',2.5);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  {
    Archive archive;
    // A read-only open refuses the old version, while a read-write open upgrades it in place and
    // keeps the frame.
    EXPECT_FALSE(archive.open(file(), Archive::Mode::ReadOnly).ok);
    const Outcome opened = archive.open(file());
    ASSERT_TRUE(opened.ok) << opened.message;
    const std::vector<StoredFrame> frames = all(archive);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].values[0], 2.5);
  }
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
  sqlite3_stmt *stmt = nullptr;
  // The upgrade must have left a schema object named frames_by_time.
  sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE name='frames_by_time'", -1,
                     &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  sqlite3_finalize(stmt);
  // A version past any the code knows must be refused, with "newer version" in the message.
  sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  Archive archive;
  const Outcome newer = archive.open(file());
  EXPECT_FALSE(newer.ok);
  EXPECT_NE(newer.message.find("newer version"), std::string::npos) << newer.message;
}

TEST_F(ArchiveTest, ALockedOrReadOnlyArchiveRefusesTheAdditionAndKeepsItsFrames) {
  Archive first;
  ASSERT_TRUE(first.open(file()).ok);
  ASSERT_TRUE(
      first.addAll({SourceKind::Log, "a.log", "local"}, std::vector{s1(kT0, 1, "S1 80 FF 00 7F")})
          .ok);
  // A second window or tool on the same archive reads while the first adds,
  // and waits for its own addition.
  ASSERT_TRUE(first.begin({SourceKind::SoundCard, "default", "local"}).ok);
  Archive second;
  ASSERT_TRUE(second.open(file()).ok);
  second.setBusyTimeout(50);
  // The second still reads, seeing only the committed frame.
  EXPECT_EQ(all(second).size(), 1u);
  // Its own begin waits the 50 ms busy timeout and then fails with "locked"; once the first rolls
  // back it succeeds.
  const Outcome locked = second.begin({SourceKind::Log, "b.log", "local"});
  EXPECT_FALSE(locked.ok);
  EXPECT_NE(locked.message.find("locked"), std::string::npos) << locked.message;
  first.rollback();
  EXPECT_TRUE(second.begin({SourceKind::Log, "b.log", "local"}).ok);
  second.rollback();

  Archive readOnly;
  ASSERT_TRUE(readOnly.open(file(), Archive::Mode::ReadOnly).ok);
  // Read-only access refuses an addition with a message naming the file and keeps the frame count.
  const Outcome refused = readOnly.begin({SourceKind::Log, "c.log", "local"});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.message.find(file()), std::string::npos);
  EXPECT_EQ(readOnly.frameCount(), 1);
}

TEST_F(ArchiveTest, StationsMergeTheFramesTheyHeardAlikeAndShowWhereTheyDisagree) {
  // Station A's archive, made as every station makes its own ("local").
  {
    Archive a;
    ASSERT_TRUE(a.open(file("a.sqlite")).ok);
    ASSERT_TRUE(
        a.addAll({SourceKind::Log, "pass.log", "local"},
                 std::vector{s1(kT0, 1, "S1 80 FF 00 7F"), s1(kT0 + 60, 2, "S1 81 FF 00 7F", 2.53),
                             s1(kT0 + 120, 3, "S1 82 FF 00 7F", 2.55)})
            .ok);
  }
  Archive mine;
  ASSERT_TRUE(mine.open(file()).ok);
  // Station B heard the first frame 4 s later, the second with a slip in one
  // field, not the third; and a frame A did not hear.
  FrameEntry slip = s1(kT0 + 63, 2, "S1 8I FF 00 7F", 0.15);
  slip.doubtful = 1u;
  ASSERT_TRUE(mine.addAll({SourceKind::Recording, "b.wav", "DL2XYZ"},
                          std::vector{s1(kT0 + 4, 1, "S1 80 FF 00 7F"), slip,
                                      s1(kT0 + 300, 3, "S1 90 FF 00 7F", 2.8)})
                  .ok);
  // Station A's frames are stored as "local", so the merge names the station explicitly. All 3 are
  // added, and merging again adds none.
  const AddOutcome merged = mine.addArchive(file("a.sqlite"), std::string("DL1ABC"));
  ASSERT_TRUE(merged.ok) << merged.message;
  EXPECT_EQ(merged.added, 3);
  EXPECT_EQ(mine.addArchive(file("a.sqlite"), std::string("DL1ABC")).added, 0);

  std::vector<MergedFrame> frames;
  ASSERT_TRUE(mine.forEachMerged(kT0 - 10, kT0 + 1000, std::nullopt,
                                 [&](const MergedFrame &f) { frames.push_back(f); })
                  .ok);
  // kT0 and kT0 + 4 are expected as one frame heard by both stations; kT0 + 60 and kT0 + 63 as
  // another.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].time, kT0);
  EXPECT_EQ(frames[0].stations, (std::vector<std::string>{"DL1ABC", "DL2XYZ"}));
  EXPECT_EQ(frames[0].disagreeing, 0u);
  EXPECT_EQ(frames[1].stations, (std::vector<std::string>{"DL1ABC", "DL2XYZ"}));
  // Bit 0 marks channel 0, where the stations' readings differ.
  EXPECT_EQ(frames[1].disagreeing, 1u);
  // The doubt bit comes from B's entry.
  EXPECT_EQ(frames[1].doubtful & 1u, 1u);
  ASSERT_EQ(frames[1].readings[0].size(), 2u);
  EXPECT_EQ(frames[1].readings[0][0].station, "DL1ABC");
  EXPECT_EQ(frames[1].readings[0][0].value, 2.53);
  EXPECT_EQ(frames[1].readings[0][1].station, "DL2XYZ");
  EXPECT_EQ(frames[1].readings[0][1].value, 0.15);
  // A's kT0 + 120 frame and B's kT0 + 300 frame each stand alone.
  EXPECT_EQ(frames[2].stations, std::vector<std::string>{"DL1ABC"});
  EXPECT_EQ(frames[3].stations, std::vector<std::string>{"DL2XYZ"});

  // Not an archive: refused, this one unchanged.
  std::ofstream(file("notes.txt")) << "S1 80 FF 00 7F\n";
  const AddOutcome refused = mine.addArchive(file("notes.txt"), std::nullopt);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.message.find(file("notes.txt")), std::string::npos) << refused.message;
  // 3 frames of its own plus 3 merged; the refused file added nothing.
  EXPECT_EQ(mine.frameCount(), 6);
}

} // namespace
} // namespace quendal::archive
