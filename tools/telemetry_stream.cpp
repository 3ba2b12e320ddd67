#include "tools/telemetry_stream.h"

#include <charconv>
#include <cstring>

namespace quendal {

void TelemetryStream::appendText(std::string_view text) {
  if (text.empty())
    return;
  lineStarted_ = true;
  appendToCleanedLine(line_, text);
}

void TelemetryStream::finishLine() {
  if (const std::optional<FrameKind> kind = recogniseCleanedLine(line_)) {
    // Each kind has a frame of its own: only that kind's slots are ever
    // written, so the others stay 0 without clearing them for every line.
    DecodedFrame &frame = frames_[static_cast<std::size_t>(*kind)];
    decodeFieldsInto(line_, *kind, frame.values);
    std::int64_t &count = *kind == FrameKind::S1   ? totals_.s1Frames
                          : *kind == FrameKind::S2 ? totals_.s2Frames
                                                   : totals_.hFrames;
    ++count;
    sink_.onFrame(frame, count);
  } else if (line_.length > 0) { // not blank: it holds a character other than a space
    ++totals_.ignoredLines;
  }
  beginCleanedLine(line_);
  lineStarted_ = false;
}

void TelemetryStream::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const void *found = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t pieceLength =
        found ? static_cast<std::size_t>(static_cast<const char *>(found) - bytes.data())
              : bytes.size();
    std::string_view piece = bytes.substr(0, pieceLength);

    // A CR held back from the previous chunk ends the line only when an LF
    // follows it at once; otherwise it is a character of the line.
    if (carriageReturnHeld_) {
      carriageReturnHeld_ = false;
      if (!(found && piece.empty()))
        appendText("\r");
    }
    if (!piece.empty() && piece.back() == '\r') {
      piece.remove_suffix(1);
      if (!found)
        carriageReturnHeld_ = true;
    }
    appendText(piece);

    if (!found)
      return;
    lineStarted_ = true;
    finishLine();
    bytes.remove_prefix(pieceLength + 1);
  }
}

void TelemetryStream::endOfInput() {
  if (carriageReturnHeld_) {
    carriageReturnHeld_ = false;
    appendText("\r");
  }
  if (lineStarted_)
    finishLine();
}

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

} // namespace quendal
