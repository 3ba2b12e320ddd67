/*
 * Keeps decoded telemetry frames in an SQLite archive and reads them back for tables, counts,
 * charts, pass summaries and merged multi-station views. An Archive opens one connection, checks
 * or upgrades the schema, and prepares the statements used when adding. Adding is begin, then add
 * for each frame, then commit, all inside one write transaction; addAll and addArchive wrap that
 * sequence, and any failure rolls the whole addition back. Queries build their SQL from a Filter
 * through whereOf and bind, so the order of the placeholders and the order of the bound values
 * must match.
 */
#include "archive/archive.h"

#include "archive/schema.h"

#include <sqlite3.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace quendal::archive {
namespace {

// The twenty channel columns in index order, so that channel c sits at bind index 7 + c in the
// insert and at result column 8 + c in kFrameColumns.
constexpr const char *kChannelColumns =
    "c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,c12,c13,c14,c15,c16,c17,c18,c19";

// Why SQLite failed, in the user's words.
std::string reasonOf(sqlite3 *db, int code) {
  // Open enables extended result codes; masking with 0xff reduces each one to its primary code so
  // that one case covers all its variants.
  switch (code & 0xff) {
  case SQLITE_FULL: return "the disk is full";
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
    return "it is locked by another program (another window or tool adding to it)";
  case SQLITE_READONLY: return "it may not be written (read-only)";
  case SQLITE_NOTADB:
    return "it is no archive: not an SQLite database (a damaged file, or another kind of file)";
  case SQLITE_CORRUPT: return "it is damaged";
  case SQLITE_CANTOPEN: return "it cannot be opened";
  case SQLITE_PERM: return "it may not be read or written (permissions)";
  default: break;
  }
  // Codes with no wording here fall back to SQLite's own message, taken from the connection when
  // there is one.
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

// Finalizes its statement when it leaves scope, on every return path; finalizing a null statement
// does nothing, so a failed prepare is covered too.
struct Statement {
  sqlite3_stmt *stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// The view points into SQLite's buffer and is valid only until the statement is stepped, reset or
// finalized. A NULL column gives an empty view.
std::string_view textColumn(sqlite3_stmt *stmt, int column) {
  const unsigned char *text = sqlite3_column_text(stmt, column);
  return text == nullptr
             ? std::string_view()
             : std::string_view(reinterpret_cast<const char *>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// Linear search over FrameKinds by stored name; an unknown name gives nullopt and callers choose
// their own fallback.
std::optional<FrameKind> kindFromName(std::string_view name) {
  for (const FrameKindInfo &info : FrameKinds) {
    if (info.name == name)
      return info.kind;
  }
  return std::nullopt;
}

} // namespace

std::string_view sourceKindName(SourceKind kind) {
  switch (kind) {
  case SourceKind::Typed: return "typed";
  case SourceKind::Log: return "log";
  case SourceKind::Recording: return "recording";
  case SourceKind::SoundCard: return "sound card";
  }
  // Reached only for a value outside the enum's named cases.
  return "log";
}

std::optional<SourceKind> sourceKindFromName(std::string_view name) {
  for (const SourceKind kind :
       {SourceKind::Typed, SourceKind::Log, SourceKind::Recording, SourceKind::SoundCard}) {
    if (sourceKindName(kind) == name)
      return kind;
  }
  // Also accepts the spelling without a space, besides every name sourceKindName produces.
  if (name == "soundcard")
    return SourceKind::SoundCard;
  return std::nullopt;
}

struct Archive::Statements {
  // Prepared once when the archive is opened for writing and reused for every addition; left null
  // for read-only archives, which is how begin and addArchive tell the two modes apart.
  Statement station, stationId, source, sourceId, insert;
};

Archive::Archive() = default;
Archive::~Archive() { close(); }

// Rolls back an open addition first, and finalizes the prepared statements before closing, so that
// the close does not have to wait on outstanding statements.
void Archive::close() {
  if (adding_)
    rollback();
  statements_.reset();
  if (db_ != nullptr)
    sqlite3_close_v2(db_);
  db_ = nullptr;
}

Outcome Archive::fail(std::string_view what) {
  return {false, "The archive " + path_ + ": " + std::string(what)};
}

Outcome Archive::open(const std::string &path, Mode mode) {
  close();
  // Stored before opening so that every failure message, including ones from this open, names the
  // file.
  path_ = path;
  const int flags =
      mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  sqlite3 *db = nullptr;
  // sqlite3_open_v2 can hand back a connection even when it fails, so it is closed on that path as
  // well.
  const int opened = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (opened != SQLITE_OK) {
    const std::string reason = reasonOf(db, opened);
    sqlite3_close_v2(db);
    return fail(reason);
  }
  db_ = db;
  sqlite3_extended_result_codes(db_, 1);
  // Another window or tool that adds at the same time: wait for it a while.
  sqlite3_busy_timeout(db_, 3000);
  // A schema that is foreign, too new or not writable leaves the object closed, with db_ null.
  const Outcome schema = prepareSchema(mode == Mode::ReadWrite);
  if (!schema.ok) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  return schema;
}

Outcome Archive::prepareSchema(bool writable) {
  // Runs a one-row query and stores its first column in value; a query that returns no row leaves
  // value as it was and still counts as success.
  const auto pragmaInt = [&](const char *sql, std::int64_t &value) -> int {
    Statement s;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &s.stmt, nullptr);
    if (rc != SQLITE_OK)
      return rc;
    rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_ROW)
      value = sqlite3_column_int64(s.stmt, 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  };
  std::int64_t version = 0, application = 0, tables = 0;
  int rc = pragmaInt("PRAGMA user_version", version);
  if (rc == SQLITE_OK)
    rc = pragmaInt("PRAGMA application_id", application);
  if (rc == SQLITE_OK)
    rc = pragmaInt("SELECT count(*) FROM sqlite_schema", tables);
  if (rc != SQLITE_OK)
    return fail(reasonOf(db_, rc));
  // A database with no tables at all is taken as new and is made into an archive; one with tables
  // must carry this program's application id.
  if (tables > 0 && application != kApplicationId)
    return fail("it is no archive of this program: an SQLite database of another program; it is "
                "left as it is");
  if (version > static_cast<std::int64_t>(kSchemaSteps.size()))
    return fail("it was written by a newer version of this program (archive version " +
                std::to_string(version) + "; this one knows up to " +
                std::to_string(kSchemaSteps.size()) + ")");
  // Read-only use needs the schema at exactly the current version, because it cannot be upgraded;
  // no statements are prepared, so adding is refused later.
  if (!writable) {
    if (version < static_cast<std::int64_t>(kSchemaSteps.size()))
      return fail(version == 0 ? "it is empty or no archive"
                               : "it is of an older version, and read-only here: open it for "
                                 "writing once to upgrade it");
    return {};
  }
  char *error = nullptr;
  // WAL lets readers go on while one writer adds; only writable archives switch the journal mode.
  rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                    &error);
  sqlite3_free(error);
  error = nullptr;
  if (rc != SQLITE_OK)
    return fail(reasonOf(db_, rc));
  if (version < static_cast<std::int64_t>(kSchemaSteps.size())) {
    // The steps it lacks, in one transaction: an upgrade that fails leaves the
    // older archive as it was.
    std::string sql = "BEGIN IMMEDIATE;";
    // user_version counts the steps already applied. Example: version 2 with four steps runs
    // kSchemaSteps[2] and [3], then sets user_version to 4.
    for (std::size_t step = static_cast<std::size_t>(version); step < kSchemaSteps.size(); ++step)
      sql += kSchemaSteps[step];
    sql += "PRAGMA application_id=" + std::to_string(kApplicationId) + ";";
    sql += "PRAGMA user_version=" + std::to_string(kSchemaSteps.size()) + ";COMMIT;";
    rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    if (rc != SQLITE_OK) {
      // A failed statement ends exec with the transaction still open, so the upgrade is undone
      // here explicitly.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return fail((version == 0 ? "it cannot be made: " : "it cannot be upgraded: ") +
                  reasonOf(db_, rc));
    }
  }
  statements_ = std::make_unique<Statements>();
  // ON CONFLICT DO NOTHING turns a repeated frame into a row with no change; add counts those as
  // already there. The 28 placeholders are the six leading columns, the twenty channels, and
  // doubtful and doubts.
  const std::string insert =
      std::string("INSERT INTO frames(time,kind,source_id,line_number,line,raw,") +
      kChannelColumns +
      ",doubtful,doubts) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
      "ON CONFLICT DO NOTHING";
  const std::pair<Statement *, std::string> all[] = {
      {&statements_->station, "INSERT INTO stations(name) VALUES(?) ON CONFLICT DO NOTHING"},
      {&statements_->stationId, "SELECT id FROM stations WHERE name=?"},
      {&statements_->source,
       "INSERT INTO sources(kind,name,station_id) VALUES(?,?,?) ON CONFLICT DO NOTHING"},
      {&statements_->sourceId, "SELECT id FROM sources WHERE kind=? AND name=? AND station_id=?"},
      {&statements_->insert, insert},
  };
  // PERSISTENT tells SQLite these statements are kept and reused many times.
  for (const auto &[statement, sql] : all) {
    rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement->stmt,
                            nullptr);
    if (rc != SQLITE_OK)
      return fail(reasonOf(db_, rc));
  }
  return {};
}

Outcome Archive::begin(const Source &source) {
  // statements_ is only set for a writable archive, so a read-only or closed one fails here.
  if (db_ == nullptr || !statements_)
    return fail("it is not open for writing");
  if (adding_)
    rollback();
  // IMMEDIATE takes the write lock now, so waiting on another writer happens here under the busy
  // timeout rather than in the middle of adding frames.
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    return fail(reasonOf(db_, rc) + "; nothing was added");
  adding_ = true;
  addFailed_ = false;
  addError_.clear();
  added_ = alreadyThere_ = 0;
  // Resetting after each step lets the same prepared statement run again for the next source.
  const auto stepReset = [&](sqlite3_stmt *stmt) {
    const int result = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return result;
  };
  sqlite3_stmt *station = statements_->station.stmt;
  sqlite3_bind_text(station, 1, source.station.data(), static_cast<int>(source.station.size()),
                    SQLITE_TRANSIENT);
  rc = stepReset(station);
  std::int64_t stationId = 0;
  // The station is inserted if new and then looked up by name, since the insert does nothing when
  // the station exists. A found row sets rc back to SQLITE_DONE so that the next stage proceeds.
  if (rc == SQLITE_DONE) {
    sqlite3_stmt *id = statements_->stationId.stmt;
    sqlite3_bind_text(id, 1, source.station.data(), static_cast<int>(source.station.size()),
                      SQLITE_TRANSIENT);
    rc = sqlite3_step(id);
    if (rc == SQLITE_ROW)
      stationId = sqlite3_column_int64(id, 0), rc = SQLITE_DONE;
    sqlite3_reset(id);
  }
  if (rc == SQLITE_DONE) {
    const std::string_view kind = sourceKindName(source.kind);
    sqlite3_stmt *insertSource = statements_->source.stmt;
    // Kind names are views of string literals, which outlive the statement, so SQLite need not
    // copy them.
    sqlite3_bind_text(insertSource, 1, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
    sqlite3_bind_text(insertSource, 2, source.name.data(), static_cast<int>(source.name.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(insertSource, 3, stationId);
    rc = stepReset(insertSource);
    if (rc == SQLITE_DONE) {
      sqlite3_stmt *id = statements_->sourceId.stmt;
      sqlite3_bind_text(id, 1, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
      sqlite3_bind_text(id, 2, source.name.data(), static_cast<int>(source.name.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(id, 3, stationId);
      rc = sqlite3_step(id);
      if (rc == SQLITE_ROW)
        sourceId_ = sqlite3_column_int64(id, 0), rc = SQLITE_DONE;
      sqlite3_reset(id);
    }
  }
  if (rc != SQLITE_DONE) {
    const std::string reason = reasonOf(db_, rc);
    rollback();
    return fail(reason + "; nothing was added");
  }
  return {};
}

bool Archive::add(const FrameEntry &frame) {
  // Once one insert fails, every later add refuses at once, so addAll stops and commit rolls back
  // instead of storing part of the batch.
  if (!adding_ || addFailed_)
    return false;
  sqlite3_stmt *s = statements_->insert.stmt;
  if (frame.time)
    sqlite3_bind_int64(s, 1, *frame.time);
  else
    sqlite3_bind_null(s, 1);
  const FrameKindInfo &kind = kindInfo(frame.kind);
  sqlite3_bind_text(s, 2, kind.name.data(), static_cast<int>(kind.name.size()), SQLITE_STATIC);
  sqlite3_bind_int64(s, 3, sourceId_);
  sqlite3_bind_int64(s, 4, frame.lineNumber);
  // An empty view may have no data, which SQLite would take for NULL.
  const auto text = [](std::string_view view) { return view.data() != nullptr ? view.data() : ""; };
  sqlite3_bind_text(s, 5, text(frame.line), static_cast<int>(frame.line.size()), SQLITE_STATIC);
  const std::string raw = rawFields(frame.line, frame.kind);
  // raw and the frame's texts stay alive until the step below, which is all SQLITE_STATIC needs
  // here, since the statement is reset before they go.
  sqlite3_bind_text(s, 6, raw.data(), static_cast<int>(raw.size()), SQLITE_STATIC);
  // Only channels of the frame's kind get values; the rest are NULL, which is what lets
  // forEachPoint and chartChannel pick frames by "cN IS NOT NULL".
  for (int c = 0; c < kChannelCount; ++c) {
    if (c >= kind.firstChannel && c < kind.firstChannel + kind.channelCount)
      sqlite3_bind_double(s, 7 + c, frame.values[static_cast<std::size_t>(c)]);
    else
      sqlite3_bind_null(s, 7 + c);
  }
  sqlite3_bind_int64(s, 7 + kChannelCount, frame.doubtful);
  sqlite3_bind_text(s, 8 + kChannelCount, text(frame.doubts), static_cast<int>(frame.doubts.size()),
                    SQLITE_STATIC);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) {
    addFailed_ = true;
    addError_ = reasonOf(db_, rc);
    return false;
  }
  // The conflict clause makes a duplicate step succeed with no row changed; that distinguishes new
  // frames from ones already stored.
  if (sqlite3_changes(db_) > 0)
    ++added_;
  else
    ++alreadyThere_;
  return true;
}

AddOutcome Archive::commit() {
  AddOutcome outcome;
  if (!adding_) {
    outcome.ok = false;
    outcome.message = fail("no addition is under way").message;
    return outcome;
  }
  int rc = SQLITE_OK;
  // A failed add or a failed COMMIT both fall through to the rollback, and the stored error is
  // reported with the assurance that nothing was kept.
  if (!addFailed_) {
    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      adding_ = false;
      outcome.added = added_;
      outcome.alreadyThere = alreadyThere_;
      return outcome;
    }
    addError_ = reasonOf(db_, rc);
  }
  rollback();
  outcome.ok = false;
  outcome.message = fail(addError_ + ". Nothing of this addition was stored; the archive is as "
                                     "it was before it")
                        .message;
  return outcome;
}

void Archive::rollback() {
  if (!adding_)
    return;
  // After some errors SQLite has already ended the transaction itself; autocommit being on shows
  // that, and then no ROLLBACK is sent.
  if (sqlite3_get_autocommit(db_) == 0)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  adding_ = false;
}

// One transaction for the whole batch: either all new frames are stored or none are, and the
// counts come from commit.
AddOutcome Archive::addAll(const Source &source, std::span<const FrameEntry> frames) {
  const Outcome begun = begin(source);
  if (!begun.ok) {
    AddOutcome outcome;
    outcome.ok = false;
    outcome.message = begun.message;
    return outcome;
  }
  for (const FrameEntry &frame : frames) {
    if (!add(frame))
      break;
  }
  return commit();
}

namespace {

// The WHERE clause of a filter, and its bindings in order.
struct Where {
  // Starts with " WHERE 1" so every condition can be appended with " AND".
  std::string sql;
  std::vector<std::int64_t> numbers;
  // Every number condition is appended to the SQL before every text condition, so binding all
  // numbers and then all texts follows the placeholder order. A new condition must keep that
  // order.
  std::vector<std::string> texts; // bound after the numbers
};

Where whereOf(const Filter &filter) {
  Where where;
  std::string sql = " WHERE 1";
  if (filter.from) {
    sql += " AND f.time >= ?";
    where.numbers.push_back(*filter.from);
  }
  if (filter.to) {
    sql += " AND f.time <= ?";
    where.numbers.push_back(*filter.to);
  }
  // With from or to set, the comparisons already drop rows whose time is NULL; without them,
  // undated frames are dropped unless the filter asks for them.
  if (!filter.from && !filter.to && !filter.undated)
    sql += " AND f.time IS NOT NULL";
  if (filter.kind) {
    sql += " AND f.kind = ?";
    where.texts.emplace_back(kindInfo(*filter.kind).name);
  }
  if (filter.station) {
    sql += " AND st.name = ?";
    where.texts.push_back(*filter.station);
  }
  where.sql = sql;
  return where;
}

// Binds from index 1 in the order whereOf collected the values; callers add their own placeholders
// after these.
void bind(sqlite3_stmt *stmt, const Where &where) {
  int at = 1;
  for (const std::int64_t n : where.numbers)
    sqlite3_bind_int64(stmt, at++, n);
  for (const std::string &t : where.texts)
    sqlite3_bind_text(stmt, at++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

} // namespace

namespace {

// Column order read by readFrame: id, time, kind, station, source kind, source name, line, raw,
// then channels from column 8, then doubtful and doubts.
const std::string kFrameColumns =
    std::string("SELECT f.id,f.time,f.kind,st.name,so.kind,so.name,f.line,f.raw,") +
    kChannelColumns +
    ",f.doubtful,f.doubts FROM frames f JOIN sources so ON so.id=f.source_id "
    "JOIN stations st ON st.id=so.station_id";

void readFrame(sqlite3_stmt *stmt, StoredFrame &frame) {
  frame.id = sqlite3_column_int64(stmt, 0);
  frame.time = sqlite3_column_type(stmt, 1) == SQLITE_NULL
                   ? std::nullopt
                   : std::optional(sqlite3_column_int64(stmt, 1));
  // Unknown stored names fall back to the first kind and to log, so a row never fails to read.
  frame.kind = kindFromName(textColumn(stmt, 2)).value_or(FrameKind::S1);
  frame.station = textColumn(stmt, 3);
  frame.sourceKind = sourceKindFromName(textColumn(stmt, 4)).value_or(SourceKind::Log);
  frame.sourceName = textColumn(stmt, 5);
  frame.line = textColumn(stmt, 6);
  frame.raw = textColumn(stmt, 7);
  // NULL channels, those not carried by the frame's kind, read back as 0.0.
  for (int c = 0; c < kChannelCount; ++c)
    frame.values[static_cast<std::size_t>(c)] = sqlite3_column_double(stmt, 8 + c);
  frame.doubtful = static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 8 + kChannelCount));
  frame.doubts = textColumn(stmt, 9 + kChannelCount);
}

} // namespace

Outcome Archive::page(const Filter &filter, std::int64_t offset, int count,
                      std::vector<StoredFrame> &out, bool newestFirst) {
  out.clear();
  if (db_ == nullptr)
    return fail("it is not open");
  const Where where = whereOf(filter);
  const std::string sql =
      kFrameColumns + where.sql +
      (newestFirst ? " ORDER BY f.time DESC, f.id DESC" : " ORDER BY f.time, f.id") +
      " LIMIT ? OFFSET ?";
  Statement s;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK)
    return fail(reasonOf(db_, rc));
  bind(s.stmt, where);
  // LIMIT and OFFSET follow the filter's placeholders. Example: a filter with from and station
  // binds two values, so LIMIT is ?3 and OFFSET is ?4.
  const int next = static_cast<int>(where.numbers.size() + where.texts.size()) + 1;
  sqlite3_bind_int(s.stmt, next, count);
  sqlite3_bind_int64(s.stmt, next + 1, offset);
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    out.emplace_back();
    readFrame(s.stmt, out.back());
  }
  if (rc != SQLITE_DONE)
    return fail(reasonOf(db_, rc));
  return {};
}

Outcome Archive::count(const Filter &filter, std::int64_t &frames) {
  frames = 0;
  if (db_ == nullptr)
    return fail("it is not open");
  const Where where = whereOf(filter);
  // The joins are needed only for the station condition, which names st.name; kind and time use
  // frames alone.
  const bool joins = filter.station.has_value();
  const std::string sql =
      std::string("SELECT count(*) FROM frames f") +
      (joins ? " JOIN sources so ON so.id=f.source_id JOIN stations st ON st.id=so.station_id"
             : "") +
      where.sql;
  Statement s;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK)
    return fail(reasonOf(db_, rc));
  bind(s.stmt, where);
  rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_ROW)
    return fail(reasonOf(db_, rc));
  frames = sqlite3_column_int64(s.stmt, 0);
  return {};
}

Outcome Archive::forEach(const Filter &filter,
                         const std::function<bool(const StoredFrame &)> &each) {
  if (db_ == nullptr)
    return fail("it is not open");
  const Where where = whereOf(filter);
  // "time IS NULL" sorts first as false, so dated frames come in time order and undated ones after
  // them.
  const std::string sql = kFrameColumns + where.sql + " ORDER BY f.time IS NULL, f.time, f.id";
  Statement s;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK)
    return fail(reasonOf(db_, rc));
  bind(s.stmt, where);
  // One StoredFrame is refilled for every row, so a callback that keeps frames must copy them.
  StoredFrame frame;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    readFrame(s.stmt, frame);
    // Returning false from the callback stops the scan early and still reports success.
    if (!each(frame))
      return {};
  }
  if (rc != SQLITE_DONE)
    return fail(reasonOf(db_, rc));
  return {};
}

Outcome Archive::forEachPoint(int channel, UtcSeconds from, UtcSeconds to,
                              const std::function<void(const ChannelPoint &)> &each) {
  if (db_ == nullptr)
    return fail("it is not open");
  if (channel < 0 || channel >= kChannelCount)
    return fail("there is no channel " + std::to_string(channel));
  const std::string column = "c" + std::to_string(channel);
  // The third column is the channel's bit of the doubtful mask. Example: for channel 3 and
  // doubtful 0b1010, (10 >> 3) & 1 gives 1.
  const std::string sql = "SELECT time," + column + ",(doubtful>>" + std::to_string(channel) +
                          ")&1 FROM frames WHERE time >= ?1 AND time <= ?2 AND " + column +
                          " IS NOT NULL ORDER BY time";
  Statement s;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK)
    return fail(reasonOf(db_, rc));
  sqlite3_bind_int64(s.stmt, 1, from);
  sqlite3_bind_int64(s.stmt, 2, to);
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW)
    each({sqlite3_column_int64(s.stmt, 0), sqlite3_column_double(s.stmt, 1),
          sqlite3_column_int(s.stmt, 2) != 0});
  if (rc != SQLITE_DONE)
    return fail(reasonOf(db_, rc));
  return {};
}

Outcome Archive::chartChannel(int channel, UtcSeconds from, UtcSeconds to, int buckets,
                              std::vector<ChartBucket> &out, std::vector<ChannelPoint> *doubtful) {
  out.clear();
  if (doubtful != nullptr)
    doubtful->clear();
  if (db_ == nullptr)
    return fail("it is not open");
  if (channel < 0 || channel >= kChannelCount)
    return fail("there is no channel " + std::to_string(channel));
  // An empty range or no buckets gives an empty result, not an error.
  if (buckets < 1 || to < from)
    return {};
  const std::string column = "c" + std::to_string(channel);
  const std::string bit = "((doubtful >> " + std::to_string(channel) + ") & 1)";
  const std::string kept = "CASE WHEN " + bit + " = 0 THEN ";
  // Bucket index is ((time - from) * buckets) / (to - from + 1) in integer arithmetic. Example:
  // from 0, to 99, 10 buckets: time 37 gives 370 / 100 = 3, and time 99 gives 9, so indexes stay
  // within 0 to buckets - 1. The CASE yields NULL for doubtful frames, which min, max and avg
  // skip; the two sums count kept and doubtful frames.
  const std::string sql = "SELECT ((time - ?1) * ?3) / (?2 - ?1 + 1) AS bucket, min(" + kept +
                          "time END), max(" + kept + "time END), min(" + kept + column +
                          " END), max(" + kept + column + " END), avg(" + kept + column +
                          " END), sum(1 - " + bit + "), sum(" + bit +
                          ") FROM frames WHERE time >= ?1 AND time <= ?2 AND " + column +
                          " IS NOT NULL GROUP BY bucket ORDER BY bucket";
  Statement s;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK)
    return fail(reasonOf(db_, rc));
  sqlite3_bind_int64(s.stmt, 1, from);
  sqlite3_bind_int64(s.stmt, 2, to);
  sqlite3_bind_int64(s.stmt, 3, buckets);
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    ChartBucket bucket;
    bucket.frames = sqlite3_column_int64(s.stmt, 6);
    bucket.doubtful = sqlite3_column_int64(s.stmt, 7);
    // A bucket whose frames are all doubtful has no kept values to aggregate; those frames appear
    // only among the doubtful points.
    if (bucket.frames == 0)
      continue; // doubtful frames alone: points of their own
    bucket.first = sqlite3_column_int64(s.stmt, 1);
    bucket.last = sqlite3_column_int64(s.stmt, 2);
    bucket.min = sqlite3_column_double(s.stmt, 3);
    bucket.max = sqlite3_column_double(s.stmt, 4);
    bucket.mean = sqlite3_column_double(s.stmt, 5);
    out.push_back(bucket);
  }
  if (rc != SQLITE_DONE)
    return fail(reasonOf(db_, rc));
  if (doubtful == nullptr)
    return {};
  // Doubtful points are the earliest ones in the range, at most kMostDoubtfulPoints of them.
  const std::string points =
      "SELECT time, " + column + " FROM frames WHERE time >= ?1 AND time <= ?2 AND " + column +
      " IS NOT NULL AND " + bit + " = 1 ORDER BY time LIMIT " + std::to_string(kMostDoubtfulPoints);
  Statement p;
  rc = sqlite3_prepare_v2(db_, points.c_str(), -1, &p.stmt, nullptr);
  if (rc != SQLITE_OK)
    return fail(reasonOf(db_, rc));
  sqlite3_bind_int64(p.stmt, 1, from);
  sqlite3_bind_int64(p.stmt, 2, to);
  while ((rc = sqlite3_step(p.stmt)) == SQLITE_ROW)
    doubtful->push_back({sqlite3_column_int64(p.stmt, 0), sqlite3_column_double(p.stmt, 1), true});
  if (rc != SQLITE_DONE)
    return fail(reasonOf(db_, rc));
  return {};
}

Outcome Archive::summarise(const Filter &filter, Summary &summary) {
  summary = {};
  if (db_ == nullptr)
    return fail("it is not open");
  const Where where = whereOf(filter);
  const std::string sql = "SELECT f.time,f.kind FROM frames f JOIN sources so ON so.id=f.source_id "
                          "JOIN stations st ON st.id=so.station_id" +
                          where.sql + " ORDER BY f.time IS NULL, f.time";
  Statement s;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr);
  if (rc != SQLITE_OK)
    return fail(reasonOf(db_, rc));
  bind(s.stmt, where);
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    ++summary.frames;
    if (sqlite3_column_type(s.stmt, 0) == SQLITE_NULL) {
      ++summary.undated;
      continue;
    }
    const UtcSeconds time = sqlite3_column_int64(s.stmt, 0);
    const std::optional<FrameKind> kind = kindFromName(textColumn(s.stmt, 1));
    if (!summary.first)
      summary.first = time;
    summary.last = time;
    // A new pass starts when the gap to the previous dated frame exceeds kPassGapSeconds. Example
    // with a gap G: frames at t, t + G and t + 2G + 1 give two passes, the last one alone. This
    // relies on the query returning dated frames in time order.
    if (summary.passes.empty() || time - summary.passes.back().last > kPassGapSeconds)
      summary.passes.push_back({time, time, {}});
    Pass &pass = summary.passes.back();
    pass.last = time;
    // Frames whose kind name is unknown count toward the totals and the pass's span but toward no
    // kind.
    if (kind)
      ++pass.frames[kindIndex(*kind)];
  }
  if (rc != SQLITE_DONE)
    return fail(reasonOf(db_, rc));
  return {};
}

namespace {

// Whether `frame` is a copy of the group's first frame: another station,
// the same kind, close in time, and most raw fields the same.
bool isCopy(const MergedFrame &group, const StoredFrame &first, const StoredFrame &frame) {
  // The time test assumes frames arrive in time order and no earlier than the group's first frame,
  // as forEachMerged feeds them. A station already in the group is never merged twice.
  if (frame.kind != group.kind || *frame.time - group.time > kMergeSeconds)
    return false;
  for (const std::string &station : group.stations) {
    if (station == frame.station)
      return false;
  }
  const FrameKindInfo &kind = kindInfo(frame.kind);
  int differ = 0;
  for (int c = kind.firstChannel; c < kind.firstChannel + kind.channelCount; ++c) {
    if (first.values[static_cast<std::size_t>(c)] != frame.values[static_cast<std::size_t>(c)])
      ++differ;
  }
  // At most half of the kind's channels may differ. Example: with four channels, two differing
  // still counts as a copy, three do not.
  return differ * 2 <= kind.channelCount;
}

} // namespace

Outcome Archive::forEachMerged(UtcSeconds from, UtcSeconds to, std::optional<FrameKind> kind,
                               const std::function<void(const MergedFrame &)> &each) {
  struct Group {
    MergedFrame merged;
    StoredFrame first;
  };
  // Kept in creation order, which is time order, so emitting them in vector order keeps the output
  // sorted.
  std::vector<Group> open; // groups whose first frame is within kMergeSeconds
  // Emits every group that started before `before` and compacts the rest in place, keeping their
  // order.
  const auto emitUpTo = [&](UtcSeconds before) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (open[i].merged.time < before) {
        each(open[i].merged);
      } else {
        if (kept != i)
          open[kept] = std::move(open[i]);
        ++kept;
      }
    }
    open.resize(kept);
  };
  Filter filter;
  filter.from = from;
  filter.to = to;
  filter.kind = kind;
  // Undated frames are excluded because grouping is by time and isCopy reads the time unchecked.
  filter.undated = false;
  const Outcome read = forEach(filter, [&](const StoredFrame &frame) {
    // No frame from here on can be a copy of a group that began more than kMergeSeconds before
    // this one, so such groups are final.
    emitUpTo(*frame.time - kMergeSeconds);
    for (Group &group : open) {
      if (!isCopy(group.merged, group.first, frame))
        continue;
      MergedFrame &merged = group.merged;
      merged.stations.push_back(frame.station);
      merged.doubtful |= frame.doubtful;
      const FrameKindInfo &info = kindInfo(frame.kind);
      for (int c = info.firstChannel; c < info.firstChannel + info.channelCount; ++c) {
        const auto at = static_cast<std::size_t>(c);
        const std::uint32_t bit = 1u << c;
        // A channel is recorded only once it disagrees. The first time, the first frame's reading
        // is stored too; after that every copy's reading is stored, even one equal to the first.
        // merged.values keep the first frame's values.
        if ((merged.disagreeing & bit) == 0 && group.first.values[at] == frame.values[at])
          continue;
        if ((merged.disagreeing & bit) == 0)
          merged.readings[at].push_back({group.first.station, group.first.values[at]});
        merged.disagreeing |= bit;
        merged.doubtful |= bit;
        merged.readings[at].push_back({frame.station, frame.values[at]});
      }
      // A frame joins the first matching open group only.
      return true;
    }
    Group group;
    group.first = frame;
    group.merged.time = *frame.time;
    group.merged.kind = frame.kind;
    group.merged.stations = {frame.station};
    group.merged.values = frame.values;
    group.merged.doubtful = frame.doubtful;
    open.push_back(std::move(group));
    return true;
  });
  // Flushes the groups still open at the end; this runs even when reading failed, and that outcome
  // is returned.
  emitUpTo(std::numeric_limits<UtcSeconds>::max());
  return read;
}

AddOutcome Archive::addArchive(const std::string &path,
                               const std::optional<std::string> &asStation) {
  AddOutcome outcome;
  const auto failed = [&](const std::string &message) {
    outcome.ok = false;
    outcome.message = message;
    return outcome;
  };
  if (db_ == nullptr || !statements_)
    return failed(fail("it is not open for writing").message);
  {
    // The other archive must be one: opened for reading, it is checked as
    // this one is.
    Archive other;
    const Outcome opened = other.open(path, Mode::ReadOnly);
    if (!opened.ok)
      return failed(opened.message);
  }
  // The number of added frames is taken as the change in the frame count across the merge.
  const std::int64_t before = frameCount();
  Statement attach;
  int rc = sqlite3_prepare_v2(db_, "ATTACH DATABASE ? AS other", -1, &attach.stmt, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(attach.stmt, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(attach.stmt);
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  if (rc != SQLITE_OK)
    return failed(fail(reasonOf(db_, rc)).message);
  // With asStation every row is filed under that one name as ?1; otherwise under its own station's
  // name.
  const std::string station = asStation ? "?1" : "st.name";
  // Sources and frames are mapped to this archive's ids by looking up kind, name and station name.
  // "WHERE true" is needed because SQLite would otherwise read the ON CONFLICT after an INSERT ...
  // SELECT as part of a join.
  const std::string sql =
      "BEGIN IMMEDIATE;"
      "INSERT INTO stations(name) SELECT DISTINCT " +
      station +
      " FROM other.stations st WHERE true ON CONFLICT DO NOTHING;"
      "INSERT INTO sources(kind,name,station_id) SELECT so.kind, so.name, "
      "(SELECT id FROM stations WHERE name=" +
      station +
      ") FROM other.sources so "
      "JOIN other.stations st ON st.id=so.station_id WHERE true ON CONFLICT DO NOTHING;"
      "INSERT INTO frames(time,kind,source_id,line_number,line,raw," +
      std::string(kChannelColumns) +
      ",doubtful,doubts) SELECT f.time,f.kind,"
      "(SELECT s.id FROM sources s JOIN stations t ON t.id=s.station_id WHERE s.kind=so.kind AND "
      "s.name=so.name AND t.name=" +
      station + "),f.line_number,f.line,f.raw," +
      "f.c0,f.c1,f.c2,f.c3,f.c4,f.c5,f.c6,f.c7,f.c8,f.c9,f.c10,f.c11,f.c12,f.c13,f.c14,f.c15,"
      "f.c16,f.c17,f.c18,f.c19,f.doubtful,f.doubts FROM other.frames f "
      "JOIN other.sources so ON so.id=f.source_id JOIN other.stations st ON st.id=so.station_id "
      "WHERE true ON CONFLICT DO NOTHING;";
  // The statements one by one, so that the station's name can be bound.
  const char *next = sql.c_str();
  while (rc == SQLITE_OK && *next != '\0') {
    Statement step;
    rc = sqlite3_prepare_v2(db_, next, -1, &step.stmt, &next);
    // A null statement with OK means only whitespace was left, which ends the loop.
    if (rc != SQLITE_OK || step.stmt == nullptr)
      break;
    if (asStation)
      sqlite3_bind_text(step.stmt, 1, asStation->c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(step.stmt);
    rc = rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
  }
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  std::string reason;
  if (rc != SQLITE_OK) {
    reason = reasonOf(db_, rc);
    if (sqlite3_get_autocommit(db_) == 0)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // Detaching is done after the transaction has ended, on success and failure alike.
  sqlite3_exec(db_, "DETACH DATABASE other", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    return failed(
        fail(reason + ". Nothing of " + path + " was stored; the archive is as it was before")
            .message);
  // Frames of the other archive that added no row, because an equal frame was already stored or
  // frames were merged under one station, are counted as already there.
  std::int64_t total = 0;
  {
    Archive other;
    other.open(path, Mode::ReadOnly);
    total = other.frameCount();
  }
  outcome.added = frameCount() - before;
  outcome.alreadyThere = total - outcome.added;
  return outcome;
}

void Archive::setBusyTimeout(int milliseconds) {
  if (db_ != nullptr)
    sqlite3_busy_timeout(db_, milliseconds);
}

// Returns 0 both for an empty archive and when the count cannot be read.
std::int64_t Archive::frameCount() {
  if (db_ == nullptr)
    return 0;
  Statement s;
  if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM frames", -1, &s.stmt, nullptr) != SQLITE_OK ||
      sqlite3_step(s.stmt) != SQLITE_ROW)
    return 0;
  return sqlite3_column_int64(s.stmt, 0);
}

std::string defaultArchivePath() {
  const char *data = std::getenv("XDG_DATA_HOME");
  std::string folder;
  // XDG_DATA_HOME is used only when it is an absolute path; otherwise HOME/.local/share, or
  // ./.local/share when HOME is unset.
  if (data != nullptr && data[0] == '/') {
    folder = data;
  } else {
    const char *home = std::getenv("HOME");
    folder = std::string(home != nullptr ? home : ".") + "/.local/share";
  }
  return folder + "/quendal-telemetry-decoder/archive.sqlite";
}

// Cuts each channel's field, by its 1-based position and width, out of the cleaned line and joins
// the fields with single spaces. Example: line "ab 12cd" cleans to "AB12CD"; a field at position 3
// with width 2 gives "12". A field starting past the end contributes nothing but its separator.
std::string rawFields(std::string_view line, FrameKind kind) {
  // The cleaned line: upper case, blanks removed.
  std::string cleaned;
  cleaned.reserve(line.size());
  for (const char c : line) {
    if (c == ' ')
      continue;
    cleaned += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string raw;
  const FrameKindInfo &info = kindInfo(kind);
  for (int c = info.firstChannel; c < info.firstChannel + info.channelCount; ++c) {
    const FieldSpec &field = ChannelTable[static_cast<std::size_t>(c)].field;
    const auto at = static_cast<std::size_t>(field.position - 1);
    if (!raw.empty())
      raw += ' ';
    if (at < cleaned.size())
      raw += cleaned.substr(at, static_cast<std::size_t>(field.width));
  }
  return raw;
}

} // namespace quendal::archive
