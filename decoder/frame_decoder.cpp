#include "decoder/frame_decoder.h"

#include "decoder/cleaned_line.h"
#include "decoder/field_readers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quendal {
namespace {

// The cleaned form of each byte: ASCII letters in upper case, all else as is.
constexpr std::array<char, 256> kCleanCharacter = [] {
  std::array<char, 256> table{};
  for (int i = 0; i < 256; ++i) {
    table[static_cast<std::size_t>(i)] = static_cast<char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  }
  return table;
}();

// The fixed characters that the recogniser checks in a line of a kind: at
// most kMaxChecked, each with its 0-based position.
struct CheckedCharacter {
  std::size_t index;
  char character;
};
constexpr std::size_t kMaxChecked = 8;
struct CheckedCharacters {
  std::array<CheckedCharacter, kMaxChecked> at{};
  std::size_t count = 0;
};

constexpr bool isFixed(char layoutCharacter) {
  return layoutCharacter != 'h' && layoutCharacter != 'd';
}

template <std::size_t Kind> constexpr CheckedCharacters checkedCharacters() {
  constexpr FrameKindInfo info = FrameKinds[Kind];
  CheckedCharacters checked;
  for (std::size_t i = 0; i < static_cast<std::size_t>(info.checkedThrough); ++i) {
    if (isFixed(info.layout[i]))
      checked.at[checked.count++] = {i, info.layout[i]};
  }
  return checked;
}
static_assert([]<std::size_t... K>(std::index_sequence<K...>) {
  return ((checkedCharacters<K>().count <= kMaxChecked) && ...);
}(std::make_index_sequence<kFrameKindCount>{}));

// While a line is fed, only the first run of checked characters of each kind
// is looked at (an S line's "S1", an H line's first ':'): enough to give up
// early on most text that is no telemetry, at the cost of one comparison or
// two. The rest is checked once the line is complete.
template <std::size_t Kind> constexpr std::size_t firstRunLength() {
  constexpr CheckedCharacters checked = checkedCharacters<Kind>();
  std::size_t run = checked.count > 0 ? 1 : 0;
  while (run < checked.count && checked.at[run].index == checked.at[run - 1].index + 1)
    ++run;
  return run;
}

// Whether the first `length` characters at `head` (of a line that may go on)
// can still become a line of kind `Kind`, as far as the first run tells.
template <std::size_t Kind> inline bool mayStillBe(const char *head, std::size_t length) {
  constexpr FrameKindInfo info = FrameKinds[Kind];
  constexpr CheckedCharacters checked = checkedCharacters<Kind>();
  if (info.exactLength && length > static_cast<std::size_t>(info.length))
    return false;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (
        (checked.at[I].index >= length || head[checked.at[I].index] == checked.at[I].character) &&
        ...);
  }
  (std::make_index_sequence<firstRunLength<Kind>()>{});
}

// Whether the `length` characters at `head` can no longer become a line of
// any kind, however the line goes on.
inline bool isHopeless(const char *head, std::size_t length) {
  return ![&]<std::size_t... K>(std::index_sequence<K...>) {
    return (mayStillBe<K>(head, length) || ...);
  }
  (std::make_index_sequence<kFrameKindCount>{});
}

// The line lengths at which one more character may make a line hopeless:
// where it reaches a character of a first run, or one past an exact length.
constexpr std::uint64_t kDecisiveLengths = []<std::size_t... K>(std::index_sequence<K...>) {
  std::uint64_t lengths = 0;
  const auto add = [&](auto kind) {
    constexpr std::size_t k = decltype(kind)::value;
    constexpr CheckedCharacters checked = checkedCharacters<k>();
    for (std::size_t i = 0; i < firstRunLength<k>(); ++i)
      lengths |= std::uint64_t{1} << (checked.at[i].index + 1);
    if (FrameKinds[k].exactLength)
      lengths |= std::uint64_t{1} << (FrameKinds[k].length + 1);
  };
  (add(std::integral_constant<std::size_t, K>{}), ...);
  return lengths;
}
(std::make_index_sequence<kFrameKindCount>{});
static_assert(std::ranges::all_of(FrameKinds, [](const FrameKindInfo &info) {
  return info.checkedThrough < 64 && (!info.exactLength || info.length + 1 < 64);
}));

inline bool isDecisiveLength(std::size_t length) {
  return length < 64 && ((kDecisiveLengths >> length) & 1) != 0;
}

// Whether the completely fed cleaned line `cleaned` is a line of kind `Kind`.
template <std::size_t Kind> inline bool isOfKind(std::string_view cleaned, std::size_t length) {
  constexpr FrameKindInfo info = FrameKinds[Kind];
  constexpr CheckedCharacters checked = checkedCharacters<Kind>();
  constexpr auto kindLength = static_cast<std::size_t>(info.length);
  if (info.exactLength ? length != kindLength : length < kindLength)
    return false;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((cleaned[checked.at[I].index] == checked.at[I].character) && ...);
  }
  (std::make_index_sequence<checked.count>{});
}

// Eight bytes at a time: a block of ASCII bytes needs no check for UTF-8
// sequences, and one without spaces is upper-cased and stored at once.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// For a block of ASCII bytes only.
bool holdsSpace(std::uint64_t block) {
  const std::uint64_t spaces = block ^ (kOnes * ' ');
  return ((spaces - kOnes) & ~spaces & kHighBits) != 0;
}

// Appends the `count` ASCII bytes at `text`, cleaned, to the `length`
// characters at `head`, leaving out spaces; returns the new length. Each byte
// is written, but a space is not counted.
std::size_t appendAsciiWithoutSpaces(char *head, std::size_t length, const char *text,
                                     std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    head[length] = kCleanCharacter[byte];
    length += byte != ' ';
  }
  return length;
}

// The block's bytes from the `dropped`-th on, moved to its first bytes (in
// memory order), with zeros after them.
std::uint64_t shiftedToFirstBytes(std::uint64_t block, std::size_t dropped) {
  static_assert(std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big);
  if constexpr (std::endian::native == std::endian::little)
    return block >> (8 * dropped);
  else
    return block << (8 * dropped);
}

std::uint64_t upperCaseAscii(std::uint64_t block) {
  // For bytes below 0x80: high bit of `aboveA` set for bytes >= 'a', high bit
  // of `aboveZ` set for bytes > 'z'.
  const std::uint64_t aboveA = block + kOnes * (0x80 - 'a');
  const std::uint64_t aboveZ = block + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t lower = aboveA & ~aboveZ & kHighBits;
  return block ^ (lower >> 2);
}

// The text of a field, cut off where the cleaned line ends.
inline std::string_view fieldText(std::string_view cleaned, const FieldSpec &field) {
  const auto start = static_cast<std::size_t>(field.position - 1);
  if (start >= cleaned.size())
    return {};
  return cleaned.substr(start, static_cast<std::size_t>(field.width));
}

// Digit values of hexadecimal and decimal digits (upper case, as in a cleaned
// line); 0xFF for every other character.
constexpr std::array<std::uint8_t, 256> kDigitValue = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(0xFF);
  for (int i = 0; i < 10; ++i)
    table[static_cast<std::size_t>('0' + i)] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 6; ++i)
    table[static_cast<std::size_t>('A' + i)] = static_cast<std::uint8_t>(10 + i);
  return table;
}();

// The value of a field of exactly `Width` characters that are all digits of
// its radix, as an unsigned number; nothing when the field holds anything
// else. The general readers give the same value, but this is the common case
// and the decoder runs on every keystroke.
template <int Width, Radix FieldRadix>
inline std::optional<unsigned> readPlainDigits(const char *text) {
  constexpr unsigned base = FieldRadix == Radix::Hex ? 16 : 10;
  unsigned value = 0;
  unsigned largestDigit = 0;
  for (int i = 0; i < Width; ++i) {
    const unsigned digit = kDigitValue[static_cast<unsigned char>(text[i])];
    largestDigit = digit > largestDigit ? digit : largestDigit;
    value = value * base + digit;
  }
  if (largestDigit >= base)
    return std::nullopt;
  return value;
}

// The raw number that a conversion takes for plain digits of `value`: up to
// four hex digits are a 16-bit two's-complement number.
template <Radix FieldRadix> constexpr double rawOfPlainDigits(unsigned value) {
  if constexpr (FieldRadix == Radix::Hex)
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return static_cast<double>(value);
}
static_assert(std::ranges::all_of(ChannelTable, [](const TelemetryChannel &channel) {
  return channel.field.radix == Radix::Decimal || channel.field.width <= 4;
}));

// How many values plain digits of a channel's field can take, when few enough
// to keep the converted value of each in a table (two hex digits, up to four
// decimal ones); 0 for the four-digit hex fields, whose conversions are one
// multiplication and one addition anyway.
constexpr std::size_t plainValueCount(const FieldSpec &field) {
  if (field.radix == Radix::Hex)
    return field.width <= 2 ? std::size_t{1} << (4 * field.width) : 0;
  std::size_t count = 1;
  for (int i = 0; i < field.width; ++i)
    count *= 10;
  return field.width <= 4 ? count : 0;
}

// Where each channel's part of the conversion table starts.
constexpr std::array<std::size_t, kChannelCount + 1> kConvertedStart = [] {
  std::array<std::size_t, kChannelCount + 1> start{};
  for (std::size_t i = 0; i < kChannelCount; ++i)
    start[i + 1] = start[i] + plainValueCount(ChannelTable[i].field);
  return start;
}();

// The converted value of every value of plain digits of the channels above,
// made by the channels' own conversions, so that a field costs a look-up
// instead of the conversion's divisions. The conversions are constexpr and
// the compiler works the table out itself (it lies in read-only data, nothing
// is computed at start-up); a test compares every entry with the conversion
// run by the program, bit for bit.
using ConvertedTable = std::array<double, kConvertedStart.back()>;

const ConvertedTable &convertedValues() {
  static const ConvertedTable table = [] {
    ConvertedTable values{};
    for (const TelemetryChannel &channel : ChannelTable) {
      const auto index = static_cast<std::size_t>(channel.index);
      for (std::size_t value = 0; value < plainValueCount(channel.field); ++value) {
        const double raw = channel.field.radix == Radix::Hex
                               ? rawOfPlainDigits<Radix::Hex>(static_cast<unsigned>(value))
                               : rawOfPlainDigits<Radix::Decimal>(static_cast<unsigned>(value));
        values[kConvertedStart[index] + value] = channel.convert(raw);
      }
    }
    return values;
  }();
  return table;
}

// Decodes one channel's field into `values`; returns the channel's bit in a
// DoubtfulFields mask when the field is not wholly digits of its radix.
template <int Channel>
inline DoubtfulFields decodeChannel(std::string_view cleaned, const ConvertedTable &converted,
                                    FrameRecord &values) {
  constexpr const TelemetryChannel &channel = ChannelTable[Channel];
  constexpr FieldSpec field = channel.field;
  const std::string_view text = fieldText(cleaned, field);
  if (text.size() == static_cast<std::size_t>(field.width)) {
    if (const std::optional<unsigned> plain =
            readPlainDigits<field.width, field.radix>(text.data())) {
      if constexpr (plainValueCount(field) > 0)
        values[Channel] = converted[kConvertedStart[Channel] + *plain];
      else
        values[Channel] = channel.convert(rawOfPlainDigits<field.radix>(*plain));
      return 0;
    }
  }
  const double raw = field.radix == Radix::Hex ? parseHexField(text) : readNumber(text);
  values[Channel] = channel.convert(raw);
  return DoubtfulFields{1} << Channel;
}

// The channel's bit when its field is not wholly digits of its radix, found
// without reading the value: for lines whose values have no record.
template <int Channel> inline DoubtfulFields checkChannel(std::string_view cleaned) {
  constexpr FieldSpec field = ChannelTable[Channel].field;
  constexpr unsigned base = field.radix == Radix::Hex ? 16 : 10;
  const std::string_view text = fieldText(cleaned, field);
  if (text.size() != static_cast<std::size_t>(field.width))
    return DoubtfulFields{1} << Channel;
  unsigned largestDigit = 0;
  for (int i = 0; i < field.width; ++i)
    largestDigit =
        std::max<unsigned>(largestDigit, kDigitValue[static_cast<unsigned char>(text[i])]);
  return largestDigit < base ? 0 : DoubtfulFields{1} << Channel;
}

template <FrameKind Kind> DoubtfulFields checkFields(std::string_view cleaned) {
  constexpr FrameKindInfo span = kindInfo(Kind);
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (checkChannel<span.firstChannel + static_cast<int>(I)>(cleaned) | ...);
  }
  (std::make_index_sequence<static_cast<std::size_t>(span.channelCount)>{});
}

template <FrameKind Kind>
DoubtfulFields decodeFields(std::string_view cleaned, FrameRecord &values) {
  constexpr FrameKindInfo span = kindInfo(Kind);
  const ConvertedTable &converted = convertedValues();
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (decodeChannel<span.firstChannel + static_cast<int>(I)>(cleaned, converted, values) |
            ...);
  }
  (std::make_index_sequence<static_cast<std::size_t>(span.channelCount)>{});
}

// A recognised line once counted: whether its kind's count went up, and the
// record its values go to, or nullptr when its frame number has none.
struct CountedFrame {
  bool counted;
  FrameRecord *record;
};

// Counts a recognised line and finds its record: none from frame 101 on, and
// none once the kind's count has stopped at its limit (it cannot go up, and
// the line is then not counted). The line's values are then dropped.
CountedFrame countFrame(TelemetryState &state, FrameKind kind) {
  std::int32_t &count = state.counts[kindIndex(kind)];
  const bool counted = count < kindInfo(kind).countLimit;
  if (counted)
    ++count;
  return {counted, findRecord(storeOf(state, kind), count)};
}

// Calls `action` with the kind of `kind` as a template argument
// (std::integral_constant of its row), so that each kind's field reading is
// compiled out in full (and inlined) from the tables.
template <typename Action> inline auto withKind(FrameKind kind, Action &&action) {
  using Result = decltype(action(std::integral_constant<std::size_t, 0>{}));
  Result result{};
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (void)((kindIndex(kind) == K ? (result = action(std::integral_constant<std::size_t, K>{}), true)
                                 : false) ||
           ...);
  }
  (std::make_index_sequence<kFrameKindCount>{});
  return result;
}

} // namespace

void beginCleanedLine(CleanedLine &line) noexcept {
  line.length = 0;
  line.continuationBytesDue = 0;
  line.rejected = false;
}

void appendToCleanedLine(CleanedLine &line, std::string_view text) noexcept {
  // Work on locals: stores into the character buffer would otherwise force
  // the compiler to reload the counters after every character.
  std::size_t length = line.length;
  std::uint8_t continuationBytesDue = line.continuationBytesDue;
  bool rejected = line.rejected;
  char *const head = line.head.data();
  const char *cursor = text.data();
  const char *const end = text.data() + text.size();

  while (cursor != end && !rejected && length < CleanedLine::kHeadSize) {
    // Past kHeadSize characters the line is too long for S1 and S2 and long
    // enough for H: nothing further can change how it decodes.
    const auto left = static_cast<std::size_t>(end - cursor);
#if defined(__SSE2__)
    // Sixteen bytes at once where the processor has vector registers (every
    // x86-64 one): the same steps as the eight-byte block below.
    if (left >= 16 && continuationBytesDue == 0) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cursor));
      if (_mm_movemask_epi8(block) == 0) {
        // All ASCII, so the signed comparisons order the bytes as characters.
        const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('a' - 1)),
                                            _mm_cmplt_epi8(block, _mm_set1_epi8('z' + 1)));
        const __m128i upper = _mm_sub_epi8(block, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
        const int spaces = _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')));
        if (spaces == 0) {
          // The buffer has room for sixteen bytes past kHeadSize.
          _mm_storeu_si128(reinterpret_cast<__m128i *>(head + length), upper);
          length += 16;
        } else {
          length = appendAsciiWithoutSpaces(head, length, cursor, 16);
        }
        cursor += 16;
        rejected = isHopeless(head, length);
        continue;
      }
    }
#endif
    if (continuationBytesDue == 0 && (left >= 8 || text.size() >= 8)) {
      // Up to eight bytes at once; fewer than eight at the end of a text of
      // at least eight are read as the text's last eight, shifted down, so
      // that the bytes past the end are zeros and nothing past it is read.
      const std::size_t count = left < 8 ? left : 8;
      std::uint64_t block;
      if (left >= 8) {
        std::memcpy(&block, cursor, 8);
      } else {
        std::memcpy(&block, end - 8, 8);
        block = shiftedToFirstBytes(block, 8 - count);
      }
      if ((block & kHighBits) == 0) {
        // All ASCII. The buffer has room for eight bytes past kHeadSize.
        if (!holdsSpace(block)) {
          block = upperCaseAscii(block);
          std::memcpy(head + length, &block, 8);
          length += count;
        } else {
          length = appendAsciiWithoutSpaces(head, length, cursor, count);
        }
        cursor += count;
        rejected = isHopeless(head, length);
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(*cursor++);
    if (byte >= 0x80) {
      // One character outside ASCII is one position: a UTF-8 sequence counts
      // once, and any byte that is not part of one counts on its own.
      if (byte < 0xC0 && continuationBytesDue > 0) {
        --continuationBytesDue;
        continue;
      }
      continuationBytesDue = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    } else if (byte != ' ') {
      continuationBytesDue = 0; // spaces are removed before characters are counted
    }
    // Written in any case, counted only when it is not a space.
    head[length] = kCleanCharacter[byte];
    length += byte != ' ';
    if (isDecisiveLength(length))
      rejected = isHopeless(head, length);
  }
  line.length = length < CleanedLine::kHeadSize ? length : CleanedLine::kHeadSize;
  line.continuationBytesDue = continuationBytesDue;
  line.rejected = rejected;
}

std::optional<FrameKind> recogniseCleanedLine(const CleanedLine &line) noexcept {
  if (line.rejected)
    return std::nullopt;
  const std::string_view cleaned = line.view();
  std::optional<FrameKind> kind;
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (void)((isOfKind<K>(cleaned, line.length) ? (kind = FrameKinds[K].kind, true) : false) || ...);
  }
  (std::make_index_sequence<kFrameKindCount>{});
  return kind;
}

DoubtfulFields decodeFieldsInto(const CleanedLine &line, FrameKind kind,
                                FrameRecord &values) noexcept {
  const std::string_view cleaned = line.view();
  return withKind(kind, [&](auto k) {
    return decodeFields<FrameKinds[decltype(k)::value].kind>(cleaned, values);
  });
}

DoubtfulFields doubtfulFieldsOf(const CleanedLine &line, FrameKind kind) noexcept {
  const std::string_view cleaned = line.view();
  return withKind(
      kind, [&](auto k) { return checkFields<FrameKinds[decltype(k)::value].kind>(cleaned); });
}

std::optional<DecodedFrame> decodeTelemetryLine(std::string_view line) noexcept {
  CleanedLine cleaned;
  beginCleanedLine(cleaned);
  appendToCleanedLine(cleaned, line);
  const std::optional<FrameKind> kind = recogniseCleanedLine(cleaned);
  if (!kind)
    return std::nullopt;
  DecodedFrame frame{*kind, {}};
  decodeFieldsInto(cleaned, *kind, frame.values);
  return frame;
}

namespace {

// The text decoder, with or without recording each line's outcome for the
// copy assistant. Both take the same steps, so a line's outcome is Frame
// exactly when it made a frame.
template <bool WithOutcomes>
void decodeText(TelemetryState &state, std::string_view text, TextOutcomes *outcomes) {
  state.counts.fill(0);
  if constexpr (WithOutcomes) {
    outcomes->lines.clear();
    for (auto &lines : outcomes->lineOfFrame)
      lines.fill(-1);
  }
  // Lines of each kind so far: the frame number, also past the 16-bit count.
  std::array<std::int32_t, kFrameKindCount> linesOfKind{};
  CleanedLine line;
  forEachLine(text, [&](std::string_view rawLine) {
    beginCleanedLine(line);
    appendToCleanedLine(line, rawLine);
    const std::optional<FrameKind> kind = recogniseCleanedLine(line);
    if (!kind) {
      if constexpr (WithOutcomes) {
        outcomes->lines.push_back(
            {line.length == 0 ? LineOutcome::Found::Blank : LineOutcome::Found::Ignored});
      }
      return;
    }
    const auto [counted, record] = countFrame(state, *kind);
    if (record != nullptr)
      decodeFieldsInto(line, *kind, *record);
    // else: no record for this frame number, the values are dropped
    if constexpr (WithOutcomes) {
      const std::int32_t frame = ++linesOfKind[kindIndex(*kind)];
      if (record != nullptr) {
        outcomes->lineOfFrame[kindIndex(*kind)][static_cast<std::size_t>(frame - 1)] =
            static_cast<std::int32_t>(outcomes->lines.size());
      }
      outcomes->lines.push_back(
          {LineOutcome::Found::Frame, *kind, record != nullptr, counted, frame});
    }
  });
}

} // namespace

void decodeTelemetryText(TelemetryState &state, std::string_view text) noexcept {
  decodeText<false>(state, text, nullptr);
}

void decodeTelemetryText(TelemetryState &state, std::string_view text, TextOutcomes &outcomes) {
  decodeText<true>(state, text, &outcomes);
}

} // namespace quendal
