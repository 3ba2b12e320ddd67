#pragma once

// The station archive: every frame ever received, with its UTC time (or
// none), kept in one SQLite file on the user's machine.
//
// Each frame is stored with its kind, its raw fields as the line has them,
// the 20 channel values (NULL for the channels of other kinds), the line as
// received, where it came from (a source: typed, a log file, a recording or
// the sound card, of a station), its doubtful fields and why. The same frame
// from the same source (same time, same place in the source, same line) is
// stored once: adding a log again adds nothing.
//
// An addition is one transaction: it is stored whole or not at all. A crash,
// a kill or a full disk in the middle leaves the archive as it was before
// the addition (SQLite's write-ahead log), and the outcome says so. The
// schema's version is PRAGMA user_version; an archive of an older version is
// upgraded in place when it is opened for writing, and one of a newer
// version is refused. A file that is not an archive of this program (another
// program's database, a damaged file, text) is refused and left untouched.

#include "decoder/channel_table.h"
#include "decoder/telemetry_state.h"
#include "decoder/utc_time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quendal::archive {

inline constexpr int kSchemaVersion = 2;

enum class SourceKind : std::uint8_t { Typed, Log, Recording, SoundCard };
std::string_view sourceKindName(SourceKind kind); // "typed", "log", "recording", "sound card"
std::optional<SourceKind> sourceKindFromName(std::string_view name);

// Where frames came from: a log file's or recording's path, "typed" text's
// name (the window's file or "untitled"), a sound card's name; and the
// station that received them.
struct Source {
  SourceKind kind = SourceKind::Log;
  std::string name;
  std::string station;
};

// One frame to add.
struct FrameEntry {
  std::optional<UtcSeconds> time;
  FrameKind kind = FrameKind::S1;
  std::int64_t lineNumber = 0; // its line within its source (1-based)
  std::string_view line;       // as received, without its line end
  FrameRecord values{};        // the slots of its kind
  std::uint32_t doubtful = 0;  // bit c: channel c's field was doubtful
  std::string_view doubts;     // why, one sentence a field, LF between
};

// What became of an open or an addition: `ok`, or what went wrong in a
// sentence that names the archive's file (for the user).
struct Outcome {
  bool ok = true;
  std::string message;
};

struct AddOutcome : Outcome {
  std::int64_t added = 0;
  std::int64_t alreadyThere = 0;
};

// Which frames a reading takes.
struct Filter {
  std::optional<UtcSeconds> from; // at or after
  std::optional<UtcSeconds> to;   // at or before
  std::optional<FrameKind> kind;
  std::optional<std::string> station;
  bool undated = true; // frames without a time too (when neither from nor to is given)
};

// One stored frame as read back.
struct StoredFrame {
  std::int64_t id = 0;
  std::optional<UtcSeconds> time;
  FrameKind kind = FrameKind::S1;
  std::string station;
  SourceKind sourceKind = SourceKind::Log;
  std::string sourceName;
  std::string line;
  std::string raw;
  FrameRecord values{};
  std::uint32_t doubtful = 0;
  std::string doubts;
};

// A pass: frames no further apart than kPassGapSeconds.
inline constexpr UtcSeconds kPassGapSeconds = 10 * 60;
struct Pass {
  UtcSeconds first = 0;
  UtcSeconds last = 0;
  std::array<std::int64_t, kFrameKindCount> frames{};
};

// Several stations: a frame as one or more stations heard it. The copies of
// one frame are frames of the same kind from different stations no more than
// kMergeSeconds apart whose raw fields mostly agree (at most half of them
// differ); a field whose copies disagree is doubtful, and `readings` tells
// each station's value of it.
inline constexpr UtcSeconds kMergeSeconds = 30;
struct StationReading {
  std::string station;
  double value = 0;
};
struct MergedFrame {
  UtcSeconds time = 0; // the earliest copy's
  FrameKind kind = FrameKind::S1;
  std::vector<std::string> stations; // in the order they heard it
  FrameRecord values{};              // the first station's, where copies agree the same
  std::uint32_t doubtful = 0;        // doubtful in a copy, or copies disagree
  std::uint32_t disagreeing = 0;     // copies disagree
  // For each disagreeing channel (bit set in `disagreeing`), each station's reading.
  std::array<std::vector<StationReading>, kChannelCount> readings{};
};

struct Summary {
  std::int64_t frames = 0;
  std::int64_t undated = 0;
  std::optional<UtcSeconds> first;
  std::optional<UtcSeconds> last;
  std::vector<Pass> passes;
};

// A point of one channel against time (charting).
struct ChannelPoint {
  UtcSeconds time = 0;
  double value = 0;
  bool doubtful = false;
};

struct ChartBucket {
  UtcSeconds first = 0; // of the frames in it
  UtcSeconds last = 0;
  double min = 0;
  double max = 0;
  double mean = 0;
  std::int64_t frames = 0;
  std::int64_t doubtful = 0; // frames of the span left out as doubtful
};

class Archive {
public:
  enum class Mode { ReadWrite, ReadOnly };

  // Opens (ReadWrite: creating when there is none, upgrading an older
  // version) the archive at `path`. On failure the archive is not open and
  // the outcome says why.
  Outcome open(const std::string &path, Mode mode = Mode::ReadWrite);
  bool isOpen() const { return db_ != nullptr; }
  const std::string &path() const { return path_; }
  void close();

  Archive();
  ~Archive();
  Archive(const Archive &) = delete;
  Archive &operator=(const Archive &) = delete;

  // Adds frames as one transaction: begin(), add() for each, commit(). A
  // failure in add() or commit() rolls the whole addition back; the outcome
  // of commit() tells it. An addition not committed (the archive closed or
  // destroyed before) is rolled back.
  Outcome begin(const Source &source);
  bool add(const FrameEntry &frame);
  AddOutcome commit();
  void rollback();

  // The same, for frames at hand.
  AddOutcome addAll(const Source &source, std::span<const FrameEntry> frames);

  // Frames in time order (undated last), one at a time: memory does not grow
  // with the archive. `each` returns false to stop.
  Outcome forEach(const Filter &filter, const std::function<bool(const StoredFrame &)> &each);

  // A page of the frames the filter takes, in the order of their time (the
  // undated first; newestFirst: the other way round) and then of their
  // addition: `count` frames from the
  // `offset`-th. For a table that shows a few rows of millions: nothing but
  // the page is read into memory.
  Outcome page(const Filter &filter, std::int64_t offset, int count, std::vector<StoredFrame> &out,
               bool newestFirst = false);
  // How many frames the filter takes.
  Outcome count(const Filter &filter, std::int64_t &frames);

  // The frames of one channel with a time in [from, to], in time order.
  Outcome forEachPoint(int channel, UtcSeconds from, UtcSeconds to,
                       const std::function<void(const ChannelPoint &)> &each);

  // The frames of one channel in [from, to] brought down to `buckets` equal
  // spans of time (the pixels a chart has for them): for each span that holds
  // any frame whose field was not doubtful, its first and last time,
  // minimum, maximum, mean and frames, in time order; the frames whose field
  // was doubtful go to `doubtful` as points of their own (at most
  // kMostDoubtfulPoints). The work is the archive's (one query over the time
  // index), and what comes back is at most `buckets` rows.
  Outcome chartChannel(int channel, UtcSeconds from, UtcSeconds to, int buckets,
                       std::vector<ChartBucket> &out,
                       std::vector<ChannelPoint> *doubtful = nullptr);
  static constexpr int kMostDoubtfulPoints = 10000;

  Outcome summarise(const Filter &filter, Summary &summary);

  // The dated frames of all stations in [from, to], their copies merged
  // (see MergedFrame), in time order; one at a time, with memory for the
  // frames of kMergeSeconds only.
  Outcome forEachMerged(UtcSeconds from, UtcSeconds to, std::optional<FrameKind> kind,
                        const std::function<void(const MergedFrame &)> &each);

  // Adds the frames of another station's archive at `path` (with their
  // stations and sources; `asStation`: all under that station name, for an
  // archive whose station is "local") in one transaction; frames already
  // there are not added twice.
  AddOutcome addArchive(const std::string &path, const std::optional<std::string> &asStation);

  // How long an addition waits for another program's addition to end
  // before it says the archive is locked (3 s unless set).
  void setBusyTimeout(int milliseconds);

  // Frames stored, all of them.
  std::int64_t frameCount();

  // Test support: the SQLite handle (to simulate a full disk with PRAGMA
  // max_page_count).
  sqlite3 *handle() const { return db_; }

private:
  Outcome fail(std::string_view what);
  Outcome prepareSchema(bool writable);

  sqlite3 *db_ = nullptr;
  std::string path_;
  struct Statements;
  std::unique_ptr<Statements> statements_;
  // The addition under way.
  bool adding_ = false;
  bool addFailed_ = false;
  std::string addError_;
  std::int64_t sourceId_ = 0;
  std::int64_t added_ = 0;
  std::int64_t alreadyThere_ = 0;
};

// The archive's place when the user names none: archive.sqlite in the
// user's data folder ($XDG_DATA_HOME/quendal-telemetry-decoder, or
// ~/.local/share/quendal-telemetry-decoder).
std::string defaultArchivePath();

// The raw fields of a line of `kind`, as the cleaned line has them, blank
// between ("80 FF 00 7F").
std::string rawFields(std::string_view line, FrameKind kind);

} // namespace quendal::archive
