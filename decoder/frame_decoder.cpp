#include "decoder/frame_decoder.h"

#include "decoder/field_readers.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace quendal {
namespace {

constexpr std::size_t kS1S2Length = 10;
constexpr std::size_t kMinHLength = 50;

// The cleaned form of each byte: ASCII letters in upper case, all else as is.
constexpr std::array<char, 256> kCleanCharacter = [] {
  std::array<char, 256> table{};
  for (int i = 0; i < 256; ++i) {
    table[static_cast<std::size_t>(i)] = static_cast<char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  }
  return table;
}();

// Once five characters are known, a line without ":" at position 5 can only
// be an S1 or S2 line, and that only while it has at most 10 characters.
bool isHopeless(const char* head, std::size_t length) {
  if (head[4] == ':') return false;
  const bool s1OrS2 = head[0] == 'S' && (head[1] == '1' || head[1] == '2');
  return length > kS1S2Length || !s1OrS2;
}

// The text of a field, cut off where the cleaned line ends.
std::string_view fieldText(std::string_view cleaned, const FieldSpec& field) {
  const auto start = static_cast<std::size_t>(field.position - 1);
  if (start >= cleaned.size()) return {};
  return cleaned.substr(start, static_cast<std::size_t>(field.width));
}

// Digit values of hexadecimal and decimal digits (upper case, as in a cleaned
// line); 0xFF for every other character.
constexpr std::array<std::uint8_t, 256> kDigitValue = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(0xFF);
  for (int i = 0; i < 10; ++i) table[static_cast<std::size_t>('0' + i)] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 6; ++i) table[static_cast<std::size_t>('A' + i)] = static_cast<std::uint8_t>(10 + i);
  return table;
}();

// The value of a field made only of digits of its radix, read directly; the
// general readers give the same value, but this is the common case and the
// decoder runs on every keystroke. Nothing when the field holds anything else.
std::optional<double> readPlainDigits(std::string_view text, Radix radix) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  const unsigned base = radix == Radix::Hex ? 16 : 10;
  unsigned value = 0;
  unsigned largestDigit = 0;
  for (const char c : text) {
    const unsigned digit = kDigitValue[static_cast<unsigned char>(c)];
    largestDigit = digit > largestDigit ? digit : largestDigit;
    value = value * base + digit;
  }
  if (largestDigit >= base) return std::nullopt;
  // Up to four hex digits are a 16-bit two's-complement number.
  if (radix == Radix::Hex) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return static_cast<double>(value);
}

double readRawValue(std::string_view cleaned, const FieldSpec& field) {
  const std::string_view text = fieldText(cleaned, field);
  if (const std::optional<double> plain = readPlainDigits(text, field.radix)) return *plain;
  if (field.radix == Radix::Hex) return parseHexField(text);
  return readNumber(text);
}

template <int Channel> void decodeChannel(std::string_view cleaned, FrameRecord& values) {
  constexpr const TelemetryChannel& channel = ChannelTable[Channel];
  values[Channel] = channel.convert(readRawValue(cleaned, channel.field));
}

template <FrameKind Kind> DecodedFrame decodeFields(std::string_view cleaned) {
  DecodedFrame frame{Kind, {}};
  constexpr KindChannels span = channelsOf(Kind);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (decodeChannel<span.first + static_cast<int>(I)>(cleaned, frame.values), ...);
  }(std::make_index_sequence<static_cast<std::size_t>(span.count)>{});
  return frame;
}

// Counts one more frame of a kind. Returns false when the count is at the
// maximum of its type and cannot go up; the count then stays where it is.
template <typename Count> bool countUp(Count& count) {
  if (count == std::numeric_limits<Count>::max()) return false;
  ++count;
  return true;
}

void storeFrame(TelemetryState& state, const DecodedFrame& frame) {
  int frameNumber = 0;
  switch (frame.kind) {
  case FrameKind::S1:
    countUp(state.s1Count);
    frameNumber = state.s1Count;
    break;
  case FrameKind::S2:
    countUp(state.s2Count);
    frameNumber = state.s2Count;
    break;
  case FrameKind::H:
    // At 32767 the count cannot go up; the frame would be number 32767,
    // which has no record either, so it is dropped below.
    countUp(state.hCount);
    frameNumber = state.hCount;
    break;
  }
  FrameRecord* record = findRecord(storeOf(state, frame.kind), frameNumber);
  if (record == nullptr) return; // frame 101 and later: counted, values dropped
  const KindChannels span = channelsOf(frame.kind);
  for (int i = span.first; i < span.first + span.count; ++i) {
    (*record)[static_cast<std::size_t>(i)] = frame.values[static_cast<std::size_t>(i)];
  }
}

} // namespace

void beginCleanedLine(CleanedLine& line) noexcept {
  line.length = 0;
  line.continuationBytesDue = 0;
  line.rejected = false;
}

void appendToCleanedLine(CleanedLine& line, std::string_view text) noexcept {
  // Work on locals: stores into the character buffer would otherwise force
  // the compiler to reload the counters after every character.
  std::size_t length = line.length;
  std::uint8_t continuationBytesDue = line.continuationBytesDue;
  bool rejected = line.rejected;
  char* const head = line.head.data();
  for (const char c : text) {
    // Past kHeadSize characters the line is too long for S1 and S2 and long
    // enough for H: nothing further can change how it decodes.
    if (rejected || length >= CleanedLine::kHeadSize) break;
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // One character outside ASCII is one position: a UTF-8 sequence counts
      // once, and any byte that is not part of one counts on its own.
      if (byte < 0xC0 && continuationBytesDue > 0) {
        --continuationBytesDue;
        continue;
      }
      continuationBytesDue = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    } else {
      continuationBytesDue = 0;
    }
    // Written in any case, counted only when it is not a space.
    head[length] = kCleanCharacter[byte];
    length += byte != ' ';
    if (length == 5 || length == kS1S2Length + 1) rejected = isHopeless(head, length);
  }
  line.length = length;
  line.continuationBytesDue = continuationBytesDue;
  line.rejected = rejected;
}

std::optional<DecodedFrame> decodeCleanedLine(const CleanedLine& line) noexcept {
  if (line.rejected) return std::nullopt;
  const std::string_view cleaned = line.view();
  if (line.length == kS1S2Length && cleaned[0] == 'S') {
    if (cleaned[1] == '1') return decodeFields<FrameKind::S1>(cleaned);
    if (cleaned[1] == '2') return decodeFields<FrameKind::S2>(cleaned);
  }
  if (line.length >= kMinHLength && cleaned[4] == ':' && cleaned[9] == ':' &&
      cleaned[14] == ':' && cleaned.substr(19, 3) == ":H:") {
    return decodeFields<FrameKind::H>(cleaned);
  }
  return std::nullopt;
}

std::optional<DecodedFrame> decodeTelemetryLine(std::string_view line,
                                                CleanedLine& scratch) noexcept {
  beginCleanedLine(scratch);
  appendToCleanedLine(scratch, line);
  return decodeCleanedLine(scratch);
}

void decodeTelemetryText(TelemetryState& state, std::string_view text) noexcept {
  state.s1Count = 0;
  state.s2Count = 0;
  state.hCount = 0;
  forEachLine(text, [&state](std::string_view line) {
    if (const auto frame = decodeTelemetryLine(line, state.currentLine)) storeFrame(state, *frame);
  });
}

} // namespace quendal
