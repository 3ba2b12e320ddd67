#pragma once

// When a recording began, from what the file says: a date and time in its
// name, as SDR programs and ground-station networks write them
// ("gqrx_20261214_102203_145825000.wav", "SDRSharp_20261214_102203Z_AF.wav",
// "satnogs_123456_2026-12-14T10-22-03.ogg"), or a broadcast WAV's origination
// date and time. Both are taken as UTC, as those programs write them.

#include "decoder/utc_time.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quendal::cw {

struct RecordingStart {
  enum class Found : std::uint8_t {
    None,       // no date and time
    Time,       // `seconds`
    Impossible, // a date and time that cannot be (2026-13-45, 25:61:00, before 2000): `text`
  };
  Found found = Found::None;
  UtcSeconds seconds = 0;
  std::string text; // the date and time as the file writes them
};

// The date and time in a file's name (its last path component): eight
// digits YYYYMMDD, '_' or 'T' or '-', six digits HHMMSS; or YYYY-MM-DD, 'T'
// or '_', HH-MM-SS (or HH:MM:SS, HHMMSS). Digits must not run on on either side.
RecordingStart startFromName(std::string_view path);

// The origination date ("YYYY-MM-DD", any separators) and time ("HH:MM:SS")
// of a broadcast WAV; empty or zeros are none.
RecordingStart startFromOrigination(std::string_view date, std::string_view time);

} // namespace quendal::cw
