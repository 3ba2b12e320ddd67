#include "ui/core/panel_model.h"

#include "decoder/channel_formulas.h"
#include "ui/core/core_text.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quendal {
namespace {

// The heater channel shows a state, not a number.
constexpr int kHeaterChannel = 19;
static_assert(ChannelTable[kHeaterChannel].caption == "MM Heater");

QString counterOf(int frame, int count) { return QStringLiteral("#%1 / %2").arg(frame).arg(count); }

// The tooltip of a value box whose frame lies above its kind's count, in two
// short lines (a tooltip does not wrap plain text).
QString staleNote(int frame, FrameKind kind, int count) {
  const QString name = kindName(kind);
  const QString frames = count == 0   ? QStringLiteral("no %1 frames").arg(name)
                         : count == 1 ? QStringLiteral("1 %1 frame").arg(name)
                                      : QStringLiteral("%1 %2 frames").arg(count).arg(name);
  return QStringLiteral("Frame %1 is not in the current text (it has %2).\n"
                        "The value is kept from an earlier text, or was never written.")
      .arg(frame)
      .arg(frames);
}

// The text of the lines that values come from, each fetched once per frame
// shown.
struct SourceLines {
  const PanelModel::LineText &lineText;
  int cachedLine = -1;
  QByteArray cachedText;

  std::string_view text(int line) {
    if (line != cachedLine) {
      cachedLine = line;
      cachedText = lineText(line);
    }
    return {cachedText.constData(), static_cast<std::size_t>(cachedText.size())};
  }
};

// The input box line (0-based) of kept frame `frame` of `kind`, or -1.
int sourceLine(const TextOutcomes &outcomes, FrameKind kind, int frame) {
  if (frame < 1 || frame > kFramesPerStore)
    return -1;
  return outcomes.lineOfFrame[kindIndex(kind)][static_cast<std::size_t>(frame - 1)];
}

// The copy assistant's part of a value box: where the value came from, how
// its field was read, and the formula with the numbers put in; a doubtful
// field also marks the box.
void describeSource(SourceLines &sources, int line, const TelemetryChannel &channel, double value,
                    const QLocale &locale, ValueBoxState &box) {
  const FieldDoubt field = readField(sources.text(line), line, channel.index);
  box.toolTip << QStringLiteral("%1 (channel %2): %3 frame from line %4")
                     .arg(fromCore(channel.caption))
                     .arg(channel.index)
                     .arg(kindName(channel.kind))
                     .arg(line + 1);
  box.doubtful = field.doubtful;
  if (field.doubtful) {
    box.toolTip << doubtNote(field);
  } else {
    box.toolTip << QStringLiteral("field \"%1\" at column %2")
                       .arg(fromCore(field.fieldText()))
                       .arg(field.column);
  }
  const QString point = locale.decimalPoint();
  box.toolTip << fromCore(describeConversion(channel.index, field.read, value,
                                             point.size() == 1 && point.at(0).unicode() < 128
                                                 ? static_cast<char>(point.at(0).unicode())
                                                 : '.'));
}

} // namespace

PanelModel::PanelModel(const TelemetryState &state, const TextOutcomes &outcomes, LineText lineText,
                       QLocale locale)
    : state_(state), outcomes_(outcomes), lineText_(std::move(lineText)),
      locale_(std::move(locale)) {}

void PanelModel::afterDecode(int scrolledFrame) {
  decoded_ = true;
  const int bound = frameBound(state_);
  counterText_ = counterOf(scrolledFrame, bound);
  // The scroll bar's minimum is 1, so its maximum cannot go lower; a frame
  // above the new maximum moves down to it, which counts as a scroll.
  scrollMaximum_ = std::max(bound, 1);
  frame_ = scrolledFrame;
  if (frame_ > scrollMaximum_)
    scrollTo(scrollMaximum_);
  showFrame(frame_);
  select(kChannelAfterDecode);
}

void PanelModel::afterListenedLine(int scrolledFrame) {
  if (!decoded_) {
    afterDecode(scrolledFrame);
    scrollTo(scrollMaximum_);
    return;
  }
  const bool atNewest = scrolledFrame >= scrollMaximum_;
  scrollMaximum_ = std::max(frameBound(state_), 1);
  scrollTo(atNewest ? scrollMaximum_ : std::min(scrolledFrame, scrollMaximum_));
}

void PanelModel::scrollTo(int frame) {
  frame_ = frame;
  const std::optional<FrameKind> kind = kindOfChannel(selected_);
  if (!kind)
    return;
  counterText_ = counterOf(frame, countOf(state_, *kind));
  if (frame > 0)
    showFrame(frame);
}

void PanelModel::select(int index) {
  selected_ = index;
  for (ValueBoxState &box : boxes_)
    box.highlighted = false;
  if (index >= 0 && index < kChannelCount) {
    boxes_[static_cast<std::size_t>(index)].highlighted = true;
    charted_ = index;
  }
}

void PanelModel::showFrame(int frame) {
  SourceLines sources{lineText_, -1, {}};
  for (const TelemetryChannel &channel : ChannelTable) {
    ValueBoxState &box = boxes_[static_cast<std::size_t>(channel.index)];
    const std::optional<double> value =
        readSlot(storeOf(state_, channel.kind), frame, channel.index);
    if (channel.index == kHeaterChannel) {
      // No record reads as "heater off".
      box.text = value && *value != 0 ? QStringLiteral("ON") : QStringLiteral("OFF");
      box.frame = frame;
    } else if (value) {
      box.text = formatTenths(*value, locale_);
      box.frame = frame;
    }
    // Otherwise there is no record for this frame number: the box keeps its
    // text, and with it the frame that text came from.
    const int count = countOf(state_, channel.kind);
    box.stale = box.frame > count;
    box.doubtful = false;
    box.sourceLine = -1;
    box.toolTip.clear();
    if (box.stale) {
      box.toolTip << staleNote(box.frame, channel.kind, count);
    } else if (value) {
      box.sourceLine = sourceLine(outcomes_, channel.kind, box.frame);
      if (box.sourceLine >= 0)
        describeSource(sources, box.sourceLine, channel, *value, locale_, box);
    }
  }
}

QString PanelModel::doubtOf(int channel, int frame) const {
  const std::optional<FrameKind> kind = kindOfChannel(channel);
  if (!kind || frame > countOf(state_, *kind))
    return {};
  const int line = sourceLine(outcomes_, *kind, frame);
  if (line < 0)
    return {};
  const QByteArray text = lineText_(line);
  const FieldDoubt field =
      readField({text.constData(), static_cast<std::size_t>(text.size())}, line, channel);
  return field.doubtful ? doubtNote(field) : QString();
}

int frameBound(const TelemetryState &state) {
  const std::int32_t most = *std::max_element(state.counts.begin(), state.counts.end());
  return std::min(most, kFramesPerStore);
}

QString formatTenths(double value, const QLocale &locale) {
  const QString text = locale.toString(value, 'f', 1);
  if (std::signbit(value)) {
    const QString zero = locale.toString(0.0, 'f', 1);
    if (locale.toString(-value, 'f', 1) == zero)
      return zero;
  }
  return text;
}

} // namespace quendal
