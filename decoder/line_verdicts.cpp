#include "decoder/line_verdicts.h"

#include "decoder/cleaned_line.h"
#include "decoder/field_readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quendal {
namespace {

// A line cleaned as the decoder cleans it (spaces removed, ASCII letters in
// upper case, one position per character), with the place in the original
// line of each of its first kKept characters. Only lines that get a message
// are scanned this way; the decoder itself never keeps a line.
struct ScannedLine {
  static constexpr int kKept = 64;
  struct Character {
    char cleaned;            // upper case; the first byte of a UTF-8 sequence
    std::int32_t column;     // 1-based, in the original line
    std::uint32_t byteStart; // in the original line
    std::uint32_t byteCount;
  };
  // Not cleared: only the first min(length, kKept) are ever read.
  std::array<Character, kKept> characters;
  std::int32_t length = 0;     // cleaned characters in all
  std::int32_t lastColumn = 0; // columns of the original line in all

  // Character at 1-based cleaned position `position`, or nullptr past the end
  // or past what is kept.
  const Character *at(int position) const {
    if (position < 1 || position > std::min(length, kKept))
      return nullptr;
    return &characters[static_cast<std::size_t>(position - 1)];
  }
  char cleanedAt(int position) const {
    const Character *c = at(position);
    return c ? c->cleaned : '\0';
  }
  std::int32_t pastTheEnd() const { return lastColumn + 1; }
};

char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

ScannedLine scanLine(std::string_view raw) {
  ScannedLine line;
  int due = 0;       // continuation bytes of the cleaned character still due
  int columnDue = 0; // continuation bytes of the original column still due
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    const bool continuation = byte >= 0x80 && byte < 0xC0;
    // Columns: a continuation byte right after its lead byte stays in the
    // lead byte's column.
    if (continuation && columnDue > 0) {
      --columnDue;
    } else {
      ++line.lastColumn;
      columnDue = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    }
    // Cleaned positions follow the decoder: spaces go before characters are
    // counted, so they do not end a UTF-8 sequence.
    if (byte == ' ')
      continue;
    if (continuation && due > 0) {
      --due;
      if (line.length <= ScannedLine::kKept)
        ++line.characters[static_cast<std::size_t>(line.length - 1)].byteCount;
      continue;
    }
    due = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    ++line.length;
    if (line.length <= ScannedLine::kKept) {
      line.characters[static_cast<std::size_t>(line.length - 1)] = {
          upperCase(static_cast<char>(byte)), line.lastColumn, static_cast<std::uint32_t>(i), 1};
    }
  }
  return line;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Copying slips that turn a digit into a letter: CW cut numbers, where a
// sender shortens a digit to a letter, and the usual typing slips.
struct Slip {
  char letter;
  char digit;
  SlipKind kind;
};
constexpr Slip kSlips[] = {
    {'T', '0', SlipKind::CutNumber},  {'N', '9', SlipKind::CutNumber},
    {'A', '1', SlipKind::CutNumber},  {'U', '2', SlipKind::CutNumber},
    {'V', '3', SlipKind::CutNumber},  {'E', '5', SlipKind::CutNumber},
    {'G', '7', SlipKind::CutNumber},  {'D', '8', SlipKind::CutNumber},
    {'O', '0', SlipKind::TypingSlip}, {'I', '1', SlipKind::TypingSlip},
    {'L', '1', SlipKind::TypingSlip},
};
static_assert(std::size(kSlips) == 11);

const Slip *slipFor(char c) {
  for (const Slip &slip : kSlips) {
    if (slip.letter == c)
      return &slip;
  }
  return nullptr;
}

bool isDigitOrSlip(char c) { return isHexDigit(c) || slipFor(c) != nullptr; }

// The shapes of the kinds as the near-miss rules read them, worked out from
// FrameKinds. A kind of exact length (S1, S2) starts with two fixed
// characters, the same first one for all ("S"), and goes on with its
// fields. A kind of a least length (H) starts with a field, has single
// separators (':') and ends its checked part with a mark of several fixed
// characters (":H:").
constexpr bool isFixed(char layoutCharacter) {
  return layoutCharacter != 'h' && layoutCharacter != 'd';
}

struct ShortShape {
  FrameKind kind;
  char first;  // the start's first character ('S')
  char second; // its second ('1')
  int fields;  // characters after the start
};

struct LongShape {
  FrameKind kind;
  int firstField = 0; // width of the field the line starts with
  char separator = 0;
  std::array<int, 8> separatorAt{}; // 1-based positions
  int separators = 0;
  std::array<char, 8> mark{}; // with a final '\0'
  int markAt = 0;             // 1-based position of its first character
  int markLength = 0;
};

template <bool Exact> constexpr int kindsOfLength() {
  int count = 0;
  for (const FrameKindInfo &info : FrameKinds)
    count += info.exactLength == Exact ? 1 : 0;
  return count;
}

constexpr auto kShortShapes = [] {
  std::array<ShortShape, kindsOfLength<true>()> shapes{};
  std::size_t n = 0;
  for (const FrameKindInfo &info : FrameKinds) {
    if (info.exactLength)
      shapes[n++] = {info.kind, info.layout[0], info.layout[1], info.length - 2};
  }
  return shapes;
}();

constexpr auto kLongShapes = [] {
  std::array<LongShape, kindsOfLength<false>()> shapes{};
  std::size_t n = 0;
  for (const FrameKindInfo &info : FrameKinds) {
    if (info.exactLength)
      continue;
    LongShape &shape = shapes[n++];
    shape.kind = info.kind;
    const auto checked = static_cast<std::size_t>(info.checkedThrough);
    while (!isFixed(info.layout[static_cast<std::size_t>(shape.firstField)]))
      ++shape.firstField;
    // The mark: the run of fixed characters that ends the checked part.
    std::size_t markStart = checked;
    while (markStart > 0 && isFixed(info.layout[markStart - 1]))
      --markStart;
    shape.markAt = static_cast<int>(markStart) + 1;
    shape.markLength = static_cast<int>(checked - markStart);
    for (std::size_t p = markStart; p < checked; ++p)
      shape.mark[p - markStart] = info.layout[p];
    for (std::size_t p = 0; p < markStart; ++p) {
      if (isFixed(info.layout[p])) {
        shape.separator = info.layout[p];
        shape.separatorAt[static_cast<std::size_t>(shape.separators++)] = static_cast<int>(p) + 1;
      }
    }
  }
  return shapes;
}();

static_assert(kShortShapes.size() > 0 && kLongShapes.size() > 0);
static_assert(
    std::ranges::all_of(FrameKinds,
                        [](const FrameKindInfo &info) {
                          return !info.exactLength ||
                                 (info.checkedThrough == 2 && isFixed(info.layout[0]) &&
                                  isFixed(info.layout[1]) &&
                                  info.layout[0] == kShortShapes[0].first);
                        }),
    "lines of an exact length start with two fixed characters, the first the same for all");
static_assert(
    std::ranges::all_of(kLongShapes,
                        [](const LongShape &shape) {
                          const FrameKindInfo &info = kindInfo(shape.kind);
                          bool oneSeparator = true;
                          for (int i = 0; i < shape.separators; ++i) {
                            oneSeparator =
                                oneSeparator &&
                                info.layout[static_cast<std::size_t>(
                                    shape.separatorAt[static_cast<std::size_t>(i)] - 1)] ==
                                    shape.separator;
                          }
                          return shape.firstField > 0 && shape.separators > 0 &&
                                 shape.separators < 8 && oneSeparator && shape.markLength > 1 &&
                                 shape.markLength < 8 && shape.mark[0] == shape.separator;
                        }),
    "lines of a least length start with a field, have one separator and end their checked part "
    "with a mark that starts with it");

const LongShape &longShapeOf(FrameKind kind) {
  for (const LongShape &shape : kLongShapes) {
    if (shape.kind == kind)
      return shape;
  }
  return kLongShapes[0];
}

const ShortShape *shortShapeStartingWith(char second) {
  for (const ShortShape &shape : kShortShapes) {
    if (shape.second == second)
      return &shape;
  }
  return nullptr;
}

// How many characters more or fewer than its fields a line that starts as
// one of exact length may have and still be a near miss.
constexpr int kFieldSlack = 6;

// The near-miss rule. A line that the decoder ignored is a near miss when it
// still looks like one of the two line shapes:
// - S1/S2 shape: it starts with "S1" or "S2", and the 2 to 14 characters that
//   follow hold at least one decimal digit and are at least two thirds
//   hexadecimal digits or slip letters ("S1 80 FF 00", "S2 6A 5C 41 B2 7");
// - H shape: it holds ":H:", or it starts with four hexadecimal digits or
//   slip letters, has at least three ":" and at least 20 characters
//   ("8F3A:8E21:0312 0344:H:…", "8F3A:8E21:0312:0344:X:…").
// Everything else stays quiet: blank lines, "# comments", "QRM", notes such as
// "pass over JO62, 14:02-14:13 UTC".
const ShortShape *looksLikeS1S2(const ScannedLine &line) {
  if (line.cleanedAt(1) != kShortShapes[0].first)
    return nullptr;
  const ShortShape *shape = shortShapeStartingWith(line.cleanedAt(2));
  if (shape == nullptr)
    return nullptr;
  const int rest = line.length - 2;
  if (rest < shape->fields - kFieldSlack || rest > shape->fields + kFieldSlack)
    return nullptr;
  int digits = 0;
  int hexLike = 0;
  for (int p = 3; p <= line.length; ++p) {
    const char c = line.cleanedAt(p);
    digits += isDecimalDigit(c) ? 1 : 0;
    hexLike += isDigitOrSlip(c) ? 1 : 0;
  }
  return digits > 0 && 3 * hexLike >= 2 * rest ? shape : nullptr;
}

// Whether a line is an S1/S2 line whose start was not heard: a listening
// writes '*' for what it could not make out, and a signal that starts in the
// noise loses its first characters. After any '*', either "S1"/"S2" and
// fields as looksLikeS1S2 takes them ("*S1 80 FF 00 7F"), or, with the S
// lost, "1"/"2" and the eight characters of the fields ("*1 80 FF 00 7F",
// "1 80 FF 00 7F"), or, after a '*', the eight characters alone ("* 80 FF
// 00 7F"). `kind` is that of the digit; `kindHeard` is false without one.
bool looksLikeSWithItsStartLost(const ScannedLine &line, FrameKind &kind, bool &kindHeard) {
  int p = 1;
  while (line.cleanedAt(p) == '*')
    ++p;
  const bool starred = p > 1;
  const bool sHeard = line.cleanedAt(p) == kShortShapes[0].first;
  const ShortShape *heard = shortShapeStartingWith(line.cleanedAt(sHeard ? p + 1 : p));
  kindHeard = heard != nullptr;
  if ((sHeard && !starred) || (!kindHeard && (sHeard || !starred)))
    return false;
  const int fieldsStart = p + (sHeard ? 2 : kindHeard ? 1 : 0);
  const int fields = line.length - fieldsStart + 1;
  // Without the kind, the fields tell which kinds it may be.
  const ShortShape *shape = heard;
  for (std::size_t i = 0; shape == nullptr && i < kShortShapes.size(); ++i) {
    if (kShortShapes[i].fields == fields)
      shape = &kShortShapes[i];
  }
  if (shape == nullptr)
    return false;
  if (sHeard ? fields < shape->fields - kFieldSlack || fields > shape->fields + kFieldSlack
             : fields != shape->fields)
    return false;
  int digits = 0;
  int hexLike = 0;
  for (int q = fieldsStart; q <= line.length; ++q) {
    const char c = line.cleanedAt(q);
    digits += isDecimalDigit(c) ? 1 : 0;
    hexLike += isDigitOrSlip(c) || c == '*' ? 1 : 0;
  }
  if (digits == 0 || 3 * hexLike < 2 * fields)
    return false;
  kind = heard != nullptr ? heard->kind : kShortShapes[0].kind;
  return true;
}

bool looksLikeH(const ScannedLine &line, const LongShape &shape) {
  int separators = 0;
  bool hMark = false;
  const int kept = std::min(line.length, ScannedLine::kKept);
  for (int p = 1; p <= kept; ++p) {
    if (line.cleanedAt(p) != shape.separator)
      continue;
    ++separators;
    bool mark = true;
    for (int i = 1; i < shape.markLength; ++i)
      mark = mark && line.cleanedAt(p + i) == shape.mark[static_cast<std::size_t>(i)];
    hMark = hMark || mark;
  }
  if (hMark)
    return true;
  bool startsLikeAField = true;
  for (int p = 1; p <= shape.firstField; ++p)
    startsLikeAField = startsLikeAField && isDigitOrSlip(line.cleanedAt(p));
  return startsLikeAField && separators >= shape.separators && line.length >= shape.markAt;
}

// The first kind of a least length whose shape the line has, or nullptr.
const LongShape *looksLikeLong(const ScannedLine &line) {
  for (const LongShape &shape : kLongShapes) {
    if (looksLikeH(line, shape))
      return &shape;
  }
  return nullptr;
}

// The column of cleaned position `position`, or just past the line's end.
std::int32_t columnOf(const ScannedLine &line, int position) {
  const ScannedLine::Character *c = line.at(position);
  return c ? c->column : line.pastTheEnd();
}

// Copies the original text of cleaned positions first..last into `seen`.
void copySeen(const ScannedLine &line, std::string_view raw, int first, int last,
              std::array<char, 8> &seen) {
  std::size_t used = 0;
  for (int p = first; p <= last; ++p) {
    const ScannedLine::Character *c = line.at(p);
    if (c == nullptr || used + c->byteCount >= seen.size())
      break;
    for (std::uint32_t b = 0; b < c->byteCount; ++b)
      seen[used++] = upperCase(raw[c->byteStart + b]);
  }
}

LineVerdict nearMiss(FrameKind kind, NearMissReason reason, std::int32_t column) {
  LineVerdict verdict;
  verdict.status = LineStatus::NearMiss;
  verdict.kind = kind;
  verdict.reason = reason;
  verdict.column = column;
  return verdict;
}

void appendNumber(std::string &out, double value) {
  char buffer[64];
  std::to_chars_result result{};
  if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
  else
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

std::string_view kindName(FrameKind kind) { return kindInfo(kind).name; }

// How the field of `channel` stands in the scanned line, and what it reads as.
FieldDoubt readFieldAt(const ScannedLine &line, std::string_view rawLine, std::int32_t lineIndex,
                       int channel) {
  const FieldSpec &field = ChannelTable[static_cast<std::size_t>(channel)].field;
  const bool hex = field.radix == Radix::Hex;
  FieldDoubt doubt;
  doubt.line = lineIndex;
  doubt.channel = static_cast<std::int8_t>(channel);
  char cleaned[4] = {};
  std::int32_t firstWrong = 0;
  for (int i = 0; i < field.width; ++i) {
    const ScannedLine::Character *c = line.at(field.position + i);
    if (c == nullptr)
      break;
    cleaned[doubt.width] = c->cleaned;
    doubt.characters[doubt.width] = c->cleaned;
    doubt.columns[doubt.width] = c->column;
    for (std::uint32_t b = 0; b < c->byteCount && doubt.textBytes < doubt.text.size(); ++b)
      doubt.text[doubt.textBytes++] = upperCase(rawLine[c->byteStart + b]);
    const bool digit = hex ? isHexDigit(c->cleaned) : isDecimalDigit(c->cleaned);
    if (!digit) {
      if (firstWrong == 0)
        firstWrong = c->column;
      if (const Slip *slip = slipFor(c->cleaned)) {
        doubt.slipDigit[doubt.width] = slip->digit;
        doubt.slipKind[doubt.width] = slip->kind;
      }
    }
    ++doubt.width;
  }
  const bool cutShort = doubt.width < field.width;
  doubt.column = firstWrong != 0 ? firstWrong : cutShort ? line.pastTheEnd() : doubt.columns[0];
  doubt.doubtful = firstWrong != 0 || cutShort;
  // The same readers as the decoder, on the same cleaned characters.
  const std::string_view text(cleaned, doubt.width);
  doubt.read = hex ? static_cast<double>(parseHexField(text)) : readNumber(text);
  return doubt;
}

} // namespace

bool FieldDoubt::hasHint() const {
  return std::any_of(slipDigit.begin(), slipDigit.end(), [](char c) { return c != '\0'; });
}

// Whether a line could be a near miss at all, judged from its raw bytes
// without cleaning it: an S1/S2 shape starts with "S1" or "S2" after any
// blanks, and an H shape needs a ":". Most notes and noise fail both, and
// this runs on every ignored line at every keystroke.
static bool mayBeNearMiss(std::string_view raw) {
  const auto isSecond = [](char c) { return shortShapeStartingWith(c) != nullptr; };
  std::size_t i = raw.find_first_not_of(' ');
  // A start that was not heard: '*', or an S1/S2 line without its S.
  if (i != std::string_view::npos && (raw[i] == '*' || isSecond(raw[i])))
    return true;
  if (i != std::string_view::npos && upperCase(raw[i]) == kShortShapes[0].first) {
    i = raw.find_first_not_of(' ', i + 1);
    if (i != std::string_view::npos && isSecond(raw[i]))
      return true;
  }
  for (const LongShape &shape : kLongShapes) {
    if (raw.find(shape.separator) != std::string_view::npos)
      return true;
  }
  return false;
}

LineVerdict judgeIgnoredLine(std::string_view rawLine) {
  if (!mayBeNearMiss(rawLine))
    return {};
  const ScannedLine line = scanLine(rawLine);
  if (line.length == 0)
    return {};
  FrameKind lostKind{};
  bool kindHeard = true;
  const bool sLost = looksLikeSWithItsStartLost(line, lostKind, kindHeard);
  const LongShape *lostLong = sLost || line.cleanedAt(1) != '*' ? nullptr : looksLikeLong(line);
  if (sLost || lostLong != nullptr) {
    LineVerdict verdict = nearMiss(sLost ? lostKind : lostLong->kind, NearMissReason::StartNotHeard,
                                   columnOf(line, 1));
    verdict.found = !sLost || kindHeard ? 1 : 0;
    return verdict;
  }
  if (const ShortShape *shape = looksLikeS1S2(line)) {
    // Too long: where the character past its length stands; too short: at
    // the end.
    const int length = kindInfo(shape->kind).length;
    LineVerdict verdict =
        nearMiss(shape->kind, NearMissReason::WrongLength, columnOf(line, length + 1));
    verdict.found = line.length;
    return verdict;
  }
  const LongShape *shape = looksLikeLong(line);
  if (shape == nullptr)
    return {};
  for (int i = 0; i < shape->separators; ++i) {
    const int p = shape->separatorAt[static_cast<std::size_t>(i)];
    if (line.cleanedAt(p) != shape->separator) {
      LineVerdict verdict = nearMiss(shape->kind, NearMissReason::ColonExpected, columnOf(line, p));
      copySeen(line, rawLine, p, p, verdict.seen);
      return verdict;
    }
  }
  const int markEnd = shape->markAt + shape->markLength - 1;
  for (int p = shape->markAt; p <= markEnd; ++p) {
    if (line.cleanedAt(p) != shape->mark[static_cast<std::size_t>(p - shape->markAt)]) {
      LineVerdict verdict = nearMiss(shape->kind, NearMissReason::HMarkExpected, columnOf(line, p));
      copySeen(line, rawLine, shape->markAt, markEnd, verdict.seen);
      return verdict;
    }
  }
  // The shape is right, so it can only be too short.
  LineVerdict verdict = nearMiss(shape->kind, NearMissReason::TooShort, line.pastTheEnd());
  verdict.found = line.length;
  return verdict;
}

LineVerdict judgeLine(std::string_view rawLine, std::int32_t lineIndex, const LineOutcome &outcome,
                      std::vector<FieldDoubt> &doubts) {
  switch (outcome.found) {
  case LineOutcome::Found::Blank: return {};
  case LineOutcome::Found::Ignored: return judgeIgnoredLine(rawLine);
  case LineOutcome::Found::Frame: break;
  }
  LineVerdict verdict;
  verdict.status = LineStatus::Frame;
  verdict.kind = outcome.kind;
  verdict.frame = outcome.frame;
  verdict.stored = outcome.stored;
  verdict.counted = outcome.counted;
  const std::size_t doubtsBefore = doubts.size();
  // The decoder's own steps find the doubtful fields again; a text that is
  // not the line the outcome was recorded for has none.
  CleanedLine line;
  beginCleanedLine(line);
  appendToCleanedLine(line, rawLine);
  if (recogniseCleanedLine(line) == outcome.kind)
    collectFieldDoubts(rawLine, lineIndex, outcome.kind, doubtfulFieldsOf(line, outcome.kind),
                       doubts);
  verdict.doubtCount = static_cast<std::uint32_t>(doubts.size() - doubtsBefore);
  return verdict;
}

void collectFieldDoubts(std::string_view rawLine, std::int32_t lineIndex, FrameKind kind,
                        DoubtfulFields doubtful, std::vector<FieldDoubt> &doubts) {
  if (doubtful == 0)
    return;
  const ScannedLine line = scanLine(rawLine);
  const FrameKindInfo &info = kindInfo(kind);
  for (int channel = info.firstChannel; channel < info.firstChannel + info.channelCount;
       ++channel) {
    if ((doubtful & (DoubtfulFields{1} << channel)) == 0)
      continue;
    doubts.push_back(readFieldAt(line, rawLine, lineIndex, channel));
  }
}

FieldDoubt readField(std::string_view rawLine, std::int32_t lineIndex, int channel) {
  if (channel < 0 || channel >= kChannelCount)
    return {};
  return readFieldAt(scanLine(rawLine), rawLine, lineIndex, channel);
}

std::string describeNearMiss(const LineVerdict &verdict) {
  std::string out(kindName(verdict.kind));
  const std::string_view seen(verdict.seen.data());
  const FrameKindInfo &info = kindInfo(verdict.kind);
  switch (verdict.reason) {
  case NearMissReason::WrongLength:
    out += " line with " + std::to_string(verdict.found) + " characters; an ";
    out += kindName(verdict.kind);
    out += " line has exactly " + std::to_string(info.length);
    break;
  case NearMissReason::ColonExpected: {
    const std::string separator(1, longShapeOf(verdict.kind).separator);
    out += seen.empty()
               ? " line: \"" + separator + "\" expected, the line ends first"
               : " line: \"" + separator + "\" expected, found \"" + std::string(seen) + "\"";
    break;
  }
  case NearMissReason::HMarkExpected:
    out += " line: \"" + std::string(longShapeOf(verdict.kind).mark.data()) +
           "\" expected, found \"" + std::string(seen) + "\"";
    break;
  case NearMissReason::TooShort:
    out += " line with " + std::to_string(verdict.found) + " characters; an ";
    out += kindName(verdict.kind);
    out += " line has at least " + std::to_string(info.length);
    break;
  case NearMissReason::StartNotHeard:
    if (verdict.found == 0) {
      // The kind was not heard: any of the kinds of exact length.
      out.clear();
      for (std::size_t i = 0; i < kShortShapes.size(); ++i) {
        if (i > 0)
          out += i + 1 == kShortShapes.size() ? " or " : ", ";
        out += kindName(kShortShapes[i].kind);
      }
    }
    out += " line: the start of this line was not heard";
    break;
  case NearMissReason::None: break;
  }
  return out;
}

std::string describeDoubt(const FieldDoubt &doubt) {
  const TelemetryChannel &channel = ChannelTable[static_cast<std::size_t>(doubt.channel)];
  std::string out(channel.caption);
  out += " (channel " + std::to_string(doubt.channel) + "): ";
  if (doubt.width == 0) {
    out += "no field, the line ends before it; read as 0";
    return out;
  }
  out += "read as ";
  appendNumber(out, doubt.read);
  out += " from \"";
  out += doubt.fieldText();
  out += '"';
  if (doubt.width < channel.field.width)
    out += ", the line ends inside the field";
  return out;
}

std::string describeHint(const FieldDoubt &doubt) {
  if (!doubt.hasHint())
    return {};
  std::string fixed;
  std::string reasons;
  std::size_t byte = 0;
  for (int i = 0; i < doubt.width; ++i) {
    // A character with a slip is one ASCII letter; others keep their bytes.
    std::size_t bytes = 1;
    while (byte + bytes < doubt.textBytes &&
           (static_cast<unsigned char>(doubt.text[byte + bytes]) & 0xC0) == 0x80)
      ++bytes;
    const char digit = doubt.slipDigit[static_cast<std::size_t>(i)];
    if (digit == '\0') {
      fixed.append(doubt.text.data() + byte, bytes);
    } else {
      fixed += digit;
      if (!reasons.empty())
        reasons += "; ";
      reasons += doubt.characters[static_cast<std::size_t>(i)];
      reasons += " for ";
      reasons += digit;
      reasons += doubt.slipKind[static_cast<std::size_t>(i)] == SlipKind::CutNumber
                     ? ": cut number"
                     : ": typing slip";
    }
    byte += bytes;
  }
  return "perhaps \"" + fixed + "\" (" + reasons + ")";
}

} // namespace quendal
