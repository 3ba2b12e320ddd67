#include "tools/csv_output.h"

#include <charconv>
#include <cmath>
#include <cstring>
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

// A block is handed on once this much is buffered; the buffer has room for
// one more wide row or one more frame's long rows beyond it.
constexpr std::size_t kFlushAt = 1 << 16;
constexpr std::size_t kRoomPerFrame = 4096;

bool captionOccursTwice(int channel) {
  const std::string_view caption = ChannelTable[static_cast<std::size_t>(channel)].caption;
  int seen = 0;
  for (const TelemetryChannel &other : ChannelTable)
    seen += other.caption == caption ? 1 : 0;
  return seen > 1;
}

} // namespace

bool appendTenths(double value, char *out, char **end) {
  // Below 10,000 the plain form is always shorter than the exponent form, so
  // it is the one std::to_chars chooses.
  const double tenths = value * 10;
  if (!(std::abs(tenths) < 100000) || tenths != std::trunc(tenths) || tenths / 10 != value)
    return false;
  const auto whole = static_cast<std::int32_t>(tenths);
  if (whole == 0 && std::signbit(value))
    return false; // "-0" takes the general way
  const std::int32_t magnitude = whole < 0 ? -whole : whole;
  char *write = out;
  if (whole < 0)
    *write++ = '-';
  write = std::to_chars(write, write + 8, magnitude / 10).ptr;
  if (magnitude % 10 != 0) {
    *write++ = '.';
    *write++ = static_cast<char>('0' + magnitude % 10);
  }
  *end = write;
  return true;
}

std::string wideColumnName(int channel) {
  const TelemetryChannel &row = ChannelTable[static_cast<std::size_t>(channel)];
  std::string name(row.caption);
  if (captionOccursTwice(channel))
    name += " (" + std::to_string(channel) + ")";
  if (!row.unit.empty()) {
    name += " [";
    name += row.unit;
    name += ']';
  }
  return name;
}

CsvWriter::CsvWriter(Write write, CsvFormat format)
    : valueTexts_(kValueTextsPerChannel * kChannelCount), write_(std::move(write)),
      format_(format) {
  buffer_.resize(kFlushAt + kRoomPerFrame);
  for (const TelemetryChannel &channel : ChannelTable) {
    std::string &middle = longRowMiddle_[static_cast<std::size_t>(channel.index)];
    middle = ',' + std::to_string(channel.index) + ',';
    appendCsvField(middle, channel.caption);
    middle += ',';
    appendCsvField(middle, channel.unit);
    middle += ',';
  }
}

void CsvWriter::append(std::string_view text) {
  std::memcpy(buffer_.data() + used_, text.data(), text.size());
  used_ += text.size();
}

void CsvWriter::appendInteger(std::int64_t value) {
  char *const start = buffer_.data() + used_;
  used_ += static_cast<std::size_t>(std::to_chars(start, start + 24, value).ptr - start);
}

void CsvWriter::appendValue(int channel, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const std::size_t slot = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> 54);
  static_assert(kValueTextsPerChannel == std::size_t{1} << 10);
  ValueText &entry = valueTexts_[static_cast<std::size_t>(channel) * kValueTextsPerChannel + slot];
  if (entry.length == 0 || entry.bits != bits) {
    char *end = nullptr;
    if (!appendTenths(value, entry.text.data(), &end))
      end = std::to_chars(entry.text.data(), entry.text.data() + entry.text.size(), value).ptr;
    entry.bits = bits;
    entry.length = static_cast<std::uint8_t>(end - entry.text.data());
  }
  std::memcpy(buffer_.data() + used_, entry.text.data(), entry.length);
  used_ += entry.length;
}

void CsvWriter::writeHeader() {
  if (format_ == CsvFormat::Long) {
    append("kind,frame,channel,caption,unit,value\r\n");
    return;
  }
  std::string header = "kind,frame,line";
  for (int channel = 0; channel < kChannelCount; ++channel) {
    header += ',';
    appendCsvField(header, wideColumnName(channel));
  }
  header += "\r\n";
  append(header);
}

void CsvWriter::onFrame(const DecodedFrame &frame, std::int64_t frameNumber,
                        std::int64_t lineNumber) {
  if (failed_)
    return;
  const FrameKindInfo &kind = kindInfo(frame.kind);
  const int end = kind.firstChannel + kind.channelCount;
  if (format_ == CsvFormat::Long) {
    // Every row of the frame starts alike: "kind,frame".
    const std::size_t rowStart = used_;
    append(kind.name);
    buffer_[used_++] = ',';
    appendInteger(frameNumber);
    const std::size_t startLength = used_ - rowStart;
    for (int i = kind.firstChannel; i < end; ++i) {
      if (i != kind.firstChannel) {
        std::memcpy(buffer_.data() + used_, buffer_.data() + rowStart, startLength);
        used_ += startLength;
      }
      append(longRowMiddle_[static_cast<std::size_t>(i)]);
      appendValue(i, frame.values[static_cast<std::size_t>(i)]);
      append("\r\n");
    }
  } else {
    append(kind.name);
    buffer_[used_++] = ',';
    appendInteger(frameNumber);
    buffer_[used_++] = ',';
    appendInteger(lineNumber);
    for (int i = 0; i < kChannelCount; ++i) {
      buffer_[used_++] = ',';
      if (i >= kind.firstChannel && i < end)
        appendValue(i, frame.values[static_cast<std::size_t>(i)]);
    }
    append("\r\n");
  }
  if (used_ >= kFlushAt)
    flush();
}

void CsvWriter::flush() {
  if (!failed_ && used_ > 0 && !write_(std::string_view(buffer_.data(), used_)))
    failed_ = true;
  used_ = 0;
}

bool CsvWriter::finish() {
  flush();
  return !failed_;
}

} // namespace quendal
