#include "csv/csv_output.h"

#include <dragonbox/dragonbox.h>

#include <algorithm>
#include <bit>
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

namespace {

// "00" to "99".
constexpr std::array<char, 200> kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    digits[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// The number of decimal digits of `value`.
int digitCount(std::uint64_t value) {
  static constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t &p : powers) {
      p = power;
      power *= 10;
    }
    return powers;
  }();
  // 1233 / 4096 is just above log10(2): `guess` is the count or one less.
  const int bits = 64 - std::countl_zero(value | 1);
  const int guess = (bits * 1233) >> 12;
  return guess + (value >= kPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// Writes `value` (below 10^8) as exactly eight digits at `out`.
void writeEightDigits(char *out, std::uint32_t value) {
  const std::uint32_t high = value / 10000;
  const std::uint32_t low = value % 10000;
  std::memcpy(out, &kTwoDigits[2 * (high / 100)], 2);
  std::memcpy(out + 2, &kTwoDigits[2 * (high % 100)], 2);
  std::memcpy(out + 4, &kTwoDigits[2 * (low / 100)], 2);
  std::memcpy(out + 6, &kTwoDigits[2 * (low % 100)], 2);
}

// Writes `value` (below 10^17, as every significand of a double is) as
// seventeen digits, leading zeros included, that end just before `end`.
void writeDigitsBefore(char *end, std::uint64_t value) {
  const auto low = static_cast<std::uint32_t>(value % 100000000);
  const std::uint64_t rest = value / 100000000;
  writeEightDigits(end - 8, low);
  writeEightDigits(end - 16, static_cast<std::uint32_t>(rest % 100000000));
  end[-17] = static_cast<char>('0' + rest / 100000000);
}

} // namespace

char *writeShortestDouble(char *out, double value) {
  // Zero, infinities, NaN and whole numbers written with trailing zeros take
  // the library's way: they are rare, and each has rules of its own.
  if (value == 0 || !std::isfinite(value))
    return std::to_chars(out, out + 32, value).ptr;
  const auto decimal = jkj::dragonbox::to_decimal(value);
  const int count = digitCount(decimal.significand);
  const int exponent = decimal.exponent; // value = significand × 10^exponent
  const int scientificExponent = exponent + count - 1;
  const int scientificLength = count + (count > 1 ? 1 : 0) + 2 +
                               (scientificExponent <= -100 || scientificExponent >= 100 ? 3 : 2);
  const int whole = count + exponent; // digits before the point in the fixed form
  const int fixedLength = exponent >= 0 ? whole : whole > 0 ? count + 1 : 2 - exponent;
  // The shorter form, the fixed one when both are as long.
  const bool fixed = fixedLength <= scientificLength;
  if (fixed && exponent >= 0)
    return std::to_chars(out, out + 32, value).ptr;

  // The text (24 characters at most) is put together from copies of one
  // size in a buffer with room to spare, then copied out in one piece.
  std::array<char, 48> digitText{};
  constexpr int kDigitsEnd = 20;
  writeDigitsBefore(digitText.data() + kDigitsEnd, decimal.significand);
  const char *const digits = digitText.data() + kDigitsEnd - count;
  std::array<char, 64> text{};
  char *at = text.data();
  *at = '-';
  at += decimal.is_negative ? 1 : 0;
  if (fixed && whole > 0) {
    std::memcpy(at, digits, 20);
    at += whole;
    *at++ = '.';
    std::memcpy(at, digits + whole, 20);
    at += count - whole;
  } else if (fixed) {
    // Here 2 - exponent is at most the scientific length: 20 zeros at most.
    std::memcpy(at, "0.00000000000000000000", 22);
    at += 2 - whole;
    std::memcpy(at, digits, 20);
    at += count;
  } else {
    *at++ = digits[0];
    if (count > 1) {
      *at++ = '.';
      std::memcpy(at, digits + 1, 20);
      at += count - 1;
    }
    *at++ = 'e';
    *at++ = scientificExponent < 0 ? '-' : '+';
    int magnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    if (magnitude >= 100) {
      *at++ = static_cast<char>('0' + magnitude / 100);
      magnitude %= 100;
    }
    std::memcpy(at, &kTwoDigits[static_cast<std::size_t>(2 * magnitude)], 2);
    at += 2;
  }
  std::memcpy(out, text.data(), 32);
  return out + (at - text.data());
}

void appendShortestDouble(std::string &out, double value) {
  char buffer[32];
  out.append(buffer, writeShortestDouble(buffer, value));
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
  for (const FrameKindInfo &kind : FrameKinds) {
    writeRowHead(rowHeads_[kindIndex(kind.kind)], kind.name, 1);
    nextFrameNumbers_[kindIndex(kind.kind)] = 1;
  }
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
    end = writeShortestDouble(text, value);
  entry.bits = bits;
  entry.text.back() = static_cast<char>(end - text);
}

inline CsvWriter::ValueText &CsvWriter::valueTextOf(int channel, std::uint64_t bits) {
  const std::size_t slot = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> 54);
  static_assert(kValueTextsPerChannel == std::size_t{1} << 10);
  return valueTexts_[static_cast<std::size_t>(channel) * kValueTextsPerChannel + slot];
}

inline char *CsvWriter::appendValue(char *out, int channel, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  ValueText &entry = valueTextOf(channel, bits);
  if (entry.text.back() == 0 || entry.bits != bits) [[unlikely]]
    writeValueText(entry, bits, value);
  std::memcpy(out, entry.text.data(), kPiece);
  return out + entry.text.back();
}

void CsvWriter::writeHeader() {
  const std::string_view timeColumn = times_ != nullptr ? ",time" : "";
  std::string header;
  if (format_ == CsvFormat::Long) {
    header = "kind,frame,channel,caption,unit,value";
  } else {
    header = "kind,frame,line";
    for (int channel = 0; channel < kChannelCount; ++channel) {
      header += ',';
      appendCsvField(header, wideColumnName(channel));
    }
  }
  header += timeColumn;
  header += "\r\n";
  append(header);
}

char *CsvWriter::appendTimeCell(char *out) {
  if (!times_->known()) {
    *out++ = ',';
    return out;
  }
  if (timeCellLength_ == 0 || timeCellSeconds_ != times_->seconds()) {
    const std::string text = formatUtc(times_->seconds());
    timeCell_[0] = ',';
    timeCellLength_ = 1 + std::min(text.size(), timeCell_.size() - 1);
    std::memcpy(timeCell_.data() + 1, text.data(), timeCellLength_ - 1);
    timeCellSeconds_ = times_->seconds();
  }
  std::memcpy(out, timeCell_.data(), timeCellLength_);
  return out + timeCellLength_;
}

void CsvWriter::onFrame(const DecodedFrame &frame, std::int64_t frameNumber,
                        std::int64_t lineNumber) {
  if (failed_)
    return;
  const FrameKindInfo &kind = kindInfo(frame.kind);
  const int end = kind.firstChannel + kind.channelCount;
  // The frame's value texts lie far apart in memory: ask for all of them at
  // once, so that their loads overlap.
  for (int i = kind.firstChannel; i < end; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &frame.values[static_cast<std::size_t>(i)], sizeof bits);
    __builtin_prefetch(&valueTextOf(i, bits));
  }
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
      if (times_ != nullptr)
        out = appendTimeCell(out);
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
    if (times_ != nullptr)
      out = appendTimeCell(out);
    std::memcpy(out, "\r\n", 2);
    out += 2;
  }
  used_ = static_cast<std::size_t>(out - buffer_.data());
  // The next frame's head is made now rather than when that frame comes: its
  // bytes are then long stored when they are read as a whole. (Digits count
  // up only for numbers from 0; the head of any other number stays as it is.)
  if (frameNumber >= 0 && frameNumber < std::numeric_limits<std::int64_t>::max()) {
    if (!countRowHeadUp(headText))
      writeRowHead(headText, kind.name, frameNumber + 1);
    nextFrameNumbers_[k] = frameNumber + 1;
  } else {
    nextFrameNumbers_[k] = frameNumber;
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
