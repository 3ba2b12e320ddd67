#include "tools/csv_output.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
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
constexpr std::size_t kFlushAt = 1 << 18;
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

namespace {

// Every piece of a row is copied in one piece of this size: the buffer has
// room past its end, and the bytes past a piece's length are overwritten by
// the next piece.
constexpr std::size_t kPiece = 32;

// The length of `field` as appendCsvField writes it.
constexpr std::size_t csvFieldLength(std::string_view field) {
  std::size_t length = field.size();
  bool quoted = false;
  for (const char c : field) {
    quoted = quoted || c == ',' || c == '"' || c == '\r' || c == '\n';
    length += c == '"' ? 1 : 0;
  }
  return quoted ? length + 2 : length;
}

constexpr bool longRowMiddlesFitAPiece() {
  for (const TelemetryChannel &channel : ChannelTable) {
    // ",channel,caption,unit," and the length byte.
    if (4 + 2 + csvFieldLength(channel.caption) + csvFieldLength(channel.unit) + 1 > kPiece)
      return false;
  }
  return true;
}
static_assert(longRowMiddlesFitAPiece());

// Writes `value` at `out` and returns the end; `out` has room for 20 digits.
char *writeInteger(char *out, std::int64_t value) {
  return std::to_chars(out, out + 20, value).ptr;
}

// Writes "kind,frame" into `head`, with its length in the last byte.
void writeRowHead(std::array<char, kPiece> &head, std::string_view kind, std::int64_t frameNumber) {
  char *out = head.data();
  std::memcpy(out, kind.data(), kind.size());
  out += kind.size();
  *out++ = ',';
  head.back() = static_cast<char>(writeInteger(out, frameNumber) - head.data());
}

// Turns the head of frame n into that of frame n + 1 by counting up its
// digits; false when the number gains a digit (the head is then unchanged).
bool countRowHeadUp(std::array<char, kPiece> &head) {
  for (auto at = static_cast<std::size_t>(head.back()); at-- > 0 && head[at] != ',';) {
    if (head[at] != '9') {
      ++head[at];
      for (std::size_t nine = at + 1; nine < static_cast<std::size_t>(head.back()); ++nine)
        head[nine] = '0';
      return true;
    }
  }
  return false;
}

} // namespace

CsvWriter::CsvWriter(Write write, CsvFormat format)
    : CsvWriter(HandOver([write = std::move(write)](std::string &buffer, std::size_t used) {
                  return write(std::string_view(buffer.data(), used));
                }),
                format) {}

CsvWriter::CsvWriter(HandOver handOver, CsvFormat format)
    : valueTexts_(static_cast<ValueText *>(
          std::calloc(kValueTextsPerChannel * kChannelCount, sizeof(ValueText)))),
      handOver_(std::move(handOver)), format_(format) {
  if (!valueTexts_)
    throw std::bad_alloc();
  buffer_.resize(kFlushAt + kRoomPerFrame);
  for (const TelemetryChannel &channel : ChannelTable) {
    std::string middle = ',' + std::to_string(channel.index) + ',';
    appendCsvField(middle, channel.caption);
    middle += ',';
    appendCsvField(middle, channel.unit);
    middle += ',';
    std::array<char, kPiece> &piece = longRowMiddle_[static_cast<std::size_t>(channel.index)];
    std::memcpy(piece.data(), middle.data(), middle.size());
    piece.back() = static_cast<char>(middle.size());
  }
}

void CsvWriter::append(std::string_view text) {
  std::memcpy(buffer_.data() + used_, text.data(), text.size());
  used_ += text.size();
}

// Finds the shortest text of `value` for an empty or other value's entry:
// kept out of line, as most values are found already written.
[[gnu::noinline]] void CsvWriter::writeValueText(ValueText &entry, std::uint64_t bits,
                                                 double value) {
  char *const text = entry.text.data();
  char *end = nullptr;
  if (!appendTenths(value, text, &end))
    end = std::to_chars(text, text + entry.text.size() - 1, value).ptr;
  entry.bits = bits;
  entry.text.back() = static_cast<char>(end - text);
}

inline char *CsvWriter::appendValue(char *out, int channel, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const std::size_t slot = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> 54);
  static_assert(kValueTextsPerChannel == std::size_t{1} << 10);
  ValueText &entry = valueTexts_[static_cast<std::size_t>(channel) * kValueTextsPerChannel + slot];
  if (entry.text.back() == 0 || entry.bits != bits) [[unlikely]]
    writeValueText(entry, bits, value);
  std::memcpy(out, entry.text.data(), kPiece);
  return out + entry.text.back();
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
  // The stream numbers each kind's frames one by one: the head of the rows is
  // ready, counted up from the kind's last frame.
  const std::size_t k = kindIndex(frame.kind);
  std::array<char, kPiece> &headText = rowHeads_[k];
  if (frameNumber != nextFrameNumbers_[k])
    writeRowHead(headText, kind.name, frameNumber);
  // A copy whose address is never taken stays in registers through the rows.
  std::uint64_t head[kPiece / 8];
  std::memcpy(head, headText.data(), kPiece);
  const auto headLength = static_cast<std::size_t>(headText.back());
  char *out = buffer_.data() + used_;
  if (format_ == CsvFormat::Long) {
    for (int i = kind.firstChannel; i < end; ++i) {
      std::memcpy(out, head, kPiece);
      out += headLength;
      const std::array<char, kPiece> &middle = longRowMiddle_[static_cast<std::size_t>(i)];
      std::memcpy(out, middle.data(), kPiece);
      out += middle.back();
      out = appendValue(out, i, frame.values[static_cast<std::size_t>(i)]);
      std::memcpy(out, "\r\n", 2);
      out += 2;
    }
  } else {
    std::memcpy(out, head, kPiece);
    out += headLength;
    *out++ = ',';
    out = writeInteger(out, lineNumber);
    for (int i = 0; i < kChannelCount; ++i) {
      *out++ = ',';
      if (i >= kind.firstChannel && i < end)
        out = appendValue(out, i, frame.values[static_cast<std::size_t>(i)]);
    }
    std::memcpy(out, "\r\n", 2);
    out += 2;
  }
  used_ = static_cast<std::size_t>(out - buffer_.data());
  // The next frame's head is made now rather than when that frame comes: its
  // bytes are then long stored when they are read as a whole.
  if (frameNumber < std::numeric_limits<std::int64_t>::max()) {
    if (!countRowHeadUp(headText))
      writeRowHead(headText, kind.name, frameNumber + 1);
    nextFrameNumbers_[k] = frameNumber + 1;
  }
  if (used_ >= kFlushAt)
    flush();
}

void CsvWriter::flush() {
  if (!failed_ && used_ > 0 && !handOver_(buffer_, used_))
    failed_ = true;
  used_ = 0;
  buffer_.resize(kFlushAt + kRoomPerFrame); // a buffer handed back is the same size
}

bool CsvWriter::finish() {
  flush();
  return !failed_;
}

} // namespace quendal
