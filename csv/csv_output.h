#pragma once

// CSV output of decoded frames: one row per channel value, RFC 4180 fields,
// CR LF line ends and numbers that read back exactly.

#include "decoder/telemetry_stream.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quendal {

// Appends `field` to `out` as one CSV field (RFC 4180): quoted when it holds
// a comma, a quote, CR or LF, with inner quotes doubled.
void appendCsvField(std::string &out, std::string_view field);

// Appends the shortest text that reads back as exactly `value`, with a point
// as the decimal separator whatever the locale: the text of
// std::to_chars(value), found faster (the digits come from Dragonbox).
void appendShortestDouble(std::string &out, double value);

// The same text written at `out`, which has room for 32 characters; returns
// its end.
char *writeShortestDouble(char *out, double value);

// Writes the shortest text of `value` to `out` and sets `end` past it when
// `value` is a whole number of tenths below 10,000 (as the decimal channels
// give), the same text as appendShortestDouble, without its general search.
// False, and nothing written, for any other value.
bool appendTenths(double value, char *out, char **end);

// How the CSV lays out the values.
//   Long: "kind,frame,channel,caption,unit,value", one row per channel value.
//   Wide: "kind,frame,line" and one column per channel (named by caption and
//         unit, as "RSSI [V]"; the two captions that occur twice also by
//         channel number), one row per frame, the other kinds' cells empty;
//         "line" is the frame's line number within its input.
enum class CsvFormat { Long, Wide };

// The wide format's column names of the 20 channels, in channel order.
std::string wideColumnName(int channel);

// Formats the frames of a TelemetryStream as CSV (CR LF line ends) and hands
// the text on in blocks of about 256 KiB. Once a block could not be written,
// nothing more is formatted or written: failed() tells the feeding loop to
// stop.
class CsvWriter final : public TelemetryStream::Sink {
public:
  // Takes the next block of output; false when it could not be written.
  using Write = std::function<bool(std::string_view block)>;

  // Takes the first `used` bytes of `buffer` as the next block, and may
  // leave another buffer of the same size in its place to be filled next
  // (BackgroundOutput::handOver); false when the output has failed.
  using HandOver = std::function<bool(std::string &buffer, std::size_t used)>;

  explicit CsvWriter(Write write, CsvFormat format = CsvFormat::Long);
  explicit CsvWriter(HandOver handOver, CsvFormat format = CsvFormat::Long);

  // Adds a last column, "time": the UTC time of each frame (ISO 8601, as
  // "2026-12-14T10:22:03Z") as `times` holds it when the frame comes, empty
  // when it is not known. Call before writeHeader(); `times` outlives the
  // writer (TelemetryStream::times()).
  void setTimeColumn(const LineTimes *times) { times_ = times; }

  void writeHeader();
  void onFrame(const DecodedFrame &frame, std::int64_t frameNumber,
               std::int64_t lineNumber) override;
  // Writes what is still buffered; false when any write failed.
  bool finish();
  bool failed() const { return failed_; }

private:
  void flush();
  void append(std::string_view text);
  char *appendValue(char *out, int channel, double value);

  // The text of recently written values of each channel, by the value's bits:
  // a channel takes few distinct values in a log (8-bit fields, slowly
  // changing readings), and finding the shortest text of a double is the
  // costliest step of a row. The last byte of `text` holds the length, so
  // that a row is put together from copies of one fixed size.
  // The entries start as zero bytes (length 0: empty) from calloc, so that
  // only the pages of entries in use are ever touched.
  struct ValueText {
    std::uint64_t bits;
    std::array<char, 32> text;
  };
  struct FreeValueTexts {
    void operator()(ValueText *texts) const { std::free(texts); }
  };
  static constexpr std::size_t kValueTextsPerChannel = 1024;
  static void writeValueText(ValueText &entry, std::uint64_t bits, double value);
  ValueText &valueTextOf(int channel, std::uint64_t bits);
  std::unique_ptr<ValueText[], FreeValueTexts> valueTexts_;

  // The time column's cell of the current frame, ",2026-12-14T10:22:03Z" or
  // ",", kept for the time it was made for.
  char *appendTimeCell(char *out);
  const LineTimes *times_ = nullptr;
  UtcSeconds timeCellSeconds_ = 0;
  std::array<char, 32> timeCell_{};
  std::size_t timeCellLength_ = 0;

  HandOver handOver_;
  CsvFormat format_;
  // The constant part of each channel's long row, ",channel,caption,unit,",
  // with its length in the last byte.
  std::array<std::array<char, 32>, kChannelCount> longRowMiddle_{};
  // The row head of each kind's next frame, "kind,frame" (length in the last
  // byte), and that frame's number.
  std::array<std::array<char, 32>, kFrameKindCount> rowHeads_{};
  std::array<std::int64_t, kFrameKindCount> nextFrameNumbers_{};
  // The buffer is filled through `used_`; it never grows past its size.
  std::string buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

} // namespace quendal
