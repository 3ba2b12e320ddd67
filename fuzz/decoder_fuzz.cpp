// Decodes arbitrary text and checks it against a plain reference decoder
// written straight from the line rules: cleaning, recognition, field values,
// counts and stored records must all agree.

#include "decoder/field_readers.h"
#include "decoder/frame_decoder.h"
#include "decoder/line_verdicts.h"
#include "decoder/telemetry_stream.h"
#include "tests/reference_clean.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quendal;
using quendal::testing::referenceClean;

// Recognises a cleaned line by its length and fixed characters only, with 1-based positions
// through `at`. A line of exactly 10 characters starting "S1" or "S2" is recognised, and so is one
// of at least 50 with ':' at positions 5, 10, 15 and 20 and "H:" at 21–22. The length test runs
// before `at` in each case, so no position past the end is read. An empty line matches no kind.
std::optional<FrameKind> referenceKind(const std::vector<std::string> &chars) {
  auto at = [&](std::size_t position) { return chars[position - 1]; };
  if (chars.size() == 10 && at(1) == "S" && at(2) == "1")
    return FrameKind::S1;
  if (chars.size() == 10 && at(1) == "S" && at(2) == "2")
    return FrameKind::S2;
  if (chars.size() >= 50 && at(5) == ":" && at(10) == ":" && at(15) == ":" && at(20) == ":" &&
      at(21) == "H" && at(22) == ":") {
    return FrameKind::H;
  }
  return std::nullopt;
}

// Each channel of the kind's span in ChannelTable is handled in turn. Its 1-based field characters
// are gathered, skipping positions past the line's end, and read as hex or decimal by the
// channel's radix. The result of channel.convert is stored in the channel's own slot, and slots
// outside the span stay zero. Example: position 4, width 2 on a 4-character line reads only
// character 4.
FrameRecord referenceValues(const std::vector<std::string> &chars, FrameKind kind) {
  FrameRecord values{};
  const FrameKindInfo &span = kindInfo(kind);
  for (int i = span.firstChannel; i < span.firstChannel + span.channelCount; ++i) {
    const TelemetryChannel &channel = ChannelTable[static_cast<std::size_t>(i)];
    std::string field;
    for (int p = channel.field.position; p < channel.field.position + channel.field.width; ++p) {
      if (static_cast<std::size_t>(p) <= chars.size())
        field += chars[static_cast<std::size_t>(p - 1)];
    }
    const double raw = channel.field.radix == Radix::Hex ? parseHexField(field) : readNumber(field);
    values[static_cast<std::size_t>(i)] = channel.convert(raw);
  }
  return values;
}

// The lines of a text, cut the plain way: at every LF, with a CR right before
// it dropped; a text ending in LF has a last, empty line; an empty text none.
std::vector<std::string_view> referenceLines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty())
    return lines;
  std::size_t start = 0;
  // Running to text.size() inclusive makes the tail after the last LF a line too, so a text ending
  // in LF yields an empty last line.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      std::size_t end = i;
      // A CR is dropped only before a real LF and only from a non-empty line. Example: "a\r\nb\r"
      // gives "a" and "b\r".
      if (i < text.size() && end > start && text[end - 1] == '\r')
        --end;
      lines.push_back(text.substr(start, end - start));
      start = i + 1;
    }
  }
  return lines;
}

// Compares bytes, not with ==, so NaNs with equal bits match while 0.0 and -0.0 differ.
bool sameValues(const FrameRecord &a, const FrameRecord &b) {
  return std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// Keeps a copy of each frame the stream reports, in order; the two counts passed along are
// ignored.
struct Collect : TelemetryStream::Sink {
  std::vector<DecodedFrame> frames;
  void onFrame(const DecodedFrame &frame, std::int64_t, std::int64_t) override {
    frames.push_back(frame);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  auto state = std::make_unique<TelemetryState>();
  decodeTelemetryText(*state, text);

  // The reference: every line, recognised and decoded the plain way.
  std::vector<DecodedFrame> expected;
  // One entry per reference line, frame or not, so index i lines up with lines[i] and
  // outcomes.lines[i].
  std::vector<std::optional<FrameKind>> kindOfLine;
  for (const std::string_view line : referenceLines(text)) {
    const std::vector<std::string> chars = referenceClean(line);
    kindOfLine.push_back(referenceKind(chars));
    if (const auto kind = kindOfLine.back()) {
      expected.push_back({*kind, referenceValues(chars, *kind)});
    }
  }

  // With outcomes and verdicts: the same decode, and a line is a Frame
  // exactly when it made a frame, numbered per kind; doubts and messages
  // stay well-formed.
  auto judged = std::make_unique<TelemetryState>();
  TextOutcomes outcomes;
  decodeTelemetryText(*judged, text, outcomes);
  const std::vector<std::string_view> lines = referenceLines(text);
  // The overload with outcomes must count every kind as the plain decode did and report exactly
  // one outcome per reference line.
  if (countOf(*judged, FrameKind::S1) != countOf(*state, FrameKind::S1) ||
      countOf(*judged, FrameKind::S2) != countOf(*state, FrameKind::S2) ||
      countOf(*judged, FrameKind::H) != countOf(*state, FrameKind::H) ||
      outcomes.lines.size() != kindOfLine.size()) {
    std::abort();
  }
  // Frames seen so far per kind, indexed by kindIndex, giving the 1-based number the verdict must
  // carry.
  std::int64_t framesOfKind[3] = {0, 0, 0};
  std::vector<FieldDoubt> doubts;
  for (std::size_t i = 0; i < kindOfLine.size(); ++i) {
    doubts.clear();
    const LineVerdict verdict =
        judgeLine(lines[i], static_cast<std::int32_t>(i), outcomes.lines[i], doubts);
    if ((verdict.status == LineStatus::Frame) != kindOfLine[i].has_value())
      std::abort();
    if (verdict.status == LineStatus::Frame) {
      const std::int64_t n = ++framesOfKind[kindIndex(verdict.kind)];
      // Only the first 100 frames of a kind count as stored.
      if (verdict.kind != *kindOfLine[i] || verdict.frame != n || verdict.stored != (n <= 100))
        std::abort();
      // For a stored frame, lineOfFrame must lead back from frame n to this line i.
      if (verdict.stored &&
          outcomes.lineOfFrame[kindIndex(verdict.kind)][static_cast<std::size_t>(n - 1)] !=
              static_cast<std::int32_t>(i))
        std::abort();
      for (const FieldDoubt &d : doubts) {
        if (d.line != static_cast<std::int32_t>(i) || d.column < 1 || describeDoubt(d).empty())
          std::abort();
        // Called on every doubt only so that it runs; its text is not checked.
        describeHint(d);
      }
    } else if (!doubts.empty()) {
      std::abort();
    } else if (verdict.status == LineStatus::NearMiss &&
               (verdict.column < 1 || describeNearMiss(verdict).empty())) {
      std::abort();
    }
  }
  for (const FrameKind kind : {FrameKind::S1, FrameKind::S2, FrameKind::H}) {
    // Byte-for-byte equal stores show that collecting outcomes changes nothing that is stored.
    if (std::memcmp(&storeOf(*judged, kind), &storeOf(*state, kind), sizeof(FrameStore)) != 0)
      std::abort();
  }

  // Indexed by the kind's integer value; the check below reads counts[0], [1] and [2] as S1, S2
  // and H.
  int counts[3] = {0, 0, 0};
  for (const DecodedFrame &frame : expected) {
    const int n = ++counts[static_cast<int>(frame.kind)];
    const FrameRecord *record = findRecord(storeOf(*state, frame.kind), n);
    // Frames past the store's capacity have no record and are skipped, so only stored frames are
    // compared, and only in their span's slots.
    if (record == nullptr)
      continue;
    const FrameKindInfo &span = kindInfo(frame.kind);
    for (int i = span.firstChannel; i < span.firstChannel + span.channelCount; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      if (std::memcmp(&(*record)[slot], &frame.values[slot], sizeof(double)) != 0)
        std::abort();
    }
  }
  if (countOf(*state, FrameKind::S1) != counts[0] || countOf(*state, FrameKind::S2) != counts[1] ||
      countOf(*state, FrameKind::H) != (counts[2] > 32767 ? 32767 : counts[2])) {
    std::abort();
  }

  // The streaming decoder, fed in uneven pieces, finds the same frames.
  Collect collect;
  TelemetryStream stream(collect);
  std::size_t at = 0;
  // Piece sizes run 1, 4, 13, 6, 2, 7, 5, 16, 15, 12, 3, 10, 14, 9, 11, 17 and then repeat, so LFs
  // and CR-LF pairs fall at every offset; substr trims the last piece.
  for (std::size_t piece = 1; at < size; piece = piece * 3 % 17 + 1) {
    stream.feed(text.substr(at, piece));
    at += piece;
  }
  // The reference counts a last line without LF, so the stream must deliver it once input ends.
  stream.endOfInput();
  if (collect.frames.size() != expected.size())
    std::abort();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (collect.frames[i].kind != expected[i].kind)
      std::abort();
    // The whole record is compared, so slots outside the kind's span must match too.
    if (!sameValues(collect.frames[i].values, expected[i].values))
      std::abort();
  }
  return 0;
}
