#include "tools/csv_output.h"

#include <charconv>
#include <utility>

namespace quendal {

void appendCsvField(std::string &out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (const char c : field) {
    if (c == '"')
      out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void appendShortestDouble(std::string &out, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

namespace {
constexpr std::size_t kFlushAt = 1 << 16;
} // namespace

CsvWriter::CsvWriter(Write write) : write_(std::move(write)) { buffer_.reserve(kFlushAt + 4096); }

void CsvWriter::writeHeader() { buffer_ += "kind,frame,channel,caption,unit,value\r\n"; }

void CsvWriter::onFrame(const DecodedFrame &frame, std::int64_t frameNumber) {
  if (failed_)
    return;
  const FrameKindInfo &kind = kindInfo(frame.kind);
  for (int i = kind.firstChannel; i < kind.firstChannel + kind.channelCount; ++i) {
    const TelemetryChannel &channel = ChannelTable[static_cast<std::size_t>(i)];
    buffer_ += kind.name;
    buffer_ += ',';
    buffer_ += std::to_string(frameNumber);
    buffer_ += ',';
    buffer_ += std::to_string(i);
    buffer_ += ',';
    appendCsvField(buffer_, channel.caption);
    buffer_ += ',';
    appendCsvField(buffer_, channel.unit);
    buffer_ += ',';
    appendShortestDouble(buffer_, frame.values[static_cast<std::size_t>(i)]);
    buffer_ += "\r\n";
  }
  if (buffer_.size() >= kFlushAt)
    flush();
}

void CsvWriter::flush() {
  if (!failed_ && !buffer_.empty() && !write_(buffer_))
    failed_ = true;
  buffer_.clear();
}

bool CsvWriter::finish() {
  flush();
  return !failed_;
}

} // namespace quendal
