#pragma once

// CSV output of decoded frames: one row per channel value, RFC 4180 fields,
// CR LF line ends and numbers that read back exactly.

#include "decoder/telemetry_stream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quendal {

// Appends `field` to `out` as one CSV field (RFC 4180): quoted when it holds
// a comma, a quote, CR or LF, with inner quotes doubled.
void appendCsvField(std::string &out, std::string_view field);

// Appends the shortest text that reads back as exactly `value`, with a point
// as the decimal separator whatever the locale.
void appendShortestDouble(std::string &out, double value);

// Formats the frames of a TelemetryStream as CSV with the header
// "kind,frame,channel,caption,unit,value" and hands the text on in blocks of
// about 64 KiB. Once a block could not be written, nothing more is formatted
// or written: failed() tells the feeding loop to stop.
class CsvWriter final : public TelemetryStream::Sink {
public:
  // Takes the next block of output; false when it could not be written.
  using Write = std::function<bool(std::string_view block)>;

  explicit CsvWriter(Write write);

  void writeHeader();
  void onFrame(const DecodedFrame &frame, std::int64_t frameNumber) override;
  // Writes what is still buffered; false when any write failed.
  bool finish();
  bool failed() const { return failed_; }

private:
  void flush();

  Write write_;
  std::string buffer_;
  bool failed_ = false;
};

} // namespace quendal
