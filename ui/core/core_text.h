#pragma once

// The core's texts as the window shows them. The decoder and its copy
// assistant write UTF-8 (std::string, std::string_view); the window's
// controls take QString. The gutter's tooltips (line_tags) and the value
// boxes' tooltips (panel_model) word the same findings with these.

#include "decoder/channel_table.h"
#include "decoder/line_verdicts.h"

#include <QString>

#include <string_view>

namespace quendal {

// `text`, UTF-8, as a QString.
inline QString fromCore(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The name of a frame kind: "S1", "S2" or "H".
QString kindName(FrameKind kind);

// A doubtful field with its column, the reason and the likely slip when
// there is one: `column 5: RSSI (channel 0): read as 8 from "8O"; perhaps
// "80" (O for 0: typing slip)`.
QString doubtNote(const FieldDoubt &doubt);

} // namespace quendal
