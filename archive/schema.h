#pragma once

// The archive's schema, step by step: step n takes an archive of version
// n - 1 to version n (PRAGMA user_version). A new archive goes through every
// step; an older one through those it lacks, in one transaction.
//
//   1  stations, sources, frames (time in UTC seconds or NULL, kind, source,
//      line number, the line, its raw fields, the 20 channel values c0..c19,
//      the doubtful channels as bits and why); a frame once per source,
//      time, line number and line
//   2  frames indexed by time, for reading a time range

#include <array>
#include <string_view>

namespace quendal::archive {

// "QDLA": marks the file as this program's archive.
inline constexpr int kApplicationId = 0x51444C41;

inline constexpr std::array<std::string_view, 2> kSchemaSteps = {
    R"sql(
CREATE TABLE stations(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE);
CREATE TABLE sources(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  station_id INTEGER NOT NULL REFERENCES stations(id),
  UNIQUE(kind, name, station_id));
CREATE TABLE frames(
  id INTEGER PRIMARY KEY,
  time INTEGER,
  kind TEXT NOT NULL,
  source_id INTEGER NOT NULL REFERENCES sources(id),
  line_number INTEGER NOT NULL,
  line TEXT NOT NULL,
  raw TEXT NOT NULL,
  c0 REAL, c1 REAL, c2 REAL, c3 REAL, c4 REAL, c5 REAL, c6 REAL, c7 REAL, c8 REAL, c9 REAL,
  c10 REAL, c11 REAL, c12 REAL, c13 REAL, c14 REAL, c15 REAL, c16 REAL, c17 REAL, c18 REAL,
  c19 REAL,
  doubtful INTEGER NOT NULL DEFAULT 0,
  doubts TEXT NOT NULL DEFAULT '');
CREATE UNIQUE INDEX frames_once ON frames(source_id, line_number, ifnull(time, -1));
)sql",
    R"sql(
CREATE INDEX frames_by_time ON frames(time);
)sql",
};

} // namespace quendal::archive
