#include "ui/channel_panel.h"

#include "ui/channel_chart.h"

#include "decoder/channel_formulas.h"
#include "ui/core_text.h"
#include "ui/value_box.h"
#include "ui/window_look.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quendal {
namespace {

// The heater channel shows a state, not a number.
constexpr int kHeaterChannel = 19;
static_assert(ChannelTable[kHeaterChannel].caption == "MM Heater");

void setBoxBackground(QLineEdit *box, const QColor &colour) {
  QPalette palette = box->palette();
  if (box->testAttribute(Qt::WA_SetPalette) && palette.color(QPalette::Base) == colour)
    return;
  palette.setColor(QPalette::Base, colour);
  box->setPalette(palette);
}

QString counterText(int frame, int count) {
  return QStringLiteral("#%1 / %2").arg(frame).arg(count);
}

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

// The text of the input box's lines that values come from, as the decoder
// reads it (UTF-8), each fetched once per showFrame.
struct SourceLines {
  const QPlainTextEdit *inputBox;
  int cachedLine = -1;
  QByteArray cachedText;

  std::string_view text(int line) {
    if (line != cachedLine) {
      cachedLine = line;
      cachedText = inputBox->document()->findBlockByNumber(line).text().toUtf8();
    }
    return {cachedText.constData(), static_cast<std::size_t>(cachedText.size())};
  }
};

// The input box line (0-based) of kept frame `frame` of `kind`, or -1.
int sourceLine(const MainWindowControls &controls, FrameKind kind, int frame) {
  if (controls.outcomes == nullptr || controls.inputBox == nullptr || frame < 1 ||
      frame > kFramesPerStore)
    return -1;
  return controls.outcomes->lineOfFrame[kindIndex(kind)][static_cast<std::size_t>(frame - 1)];
}

// The copy assistant's part of a value box: where the value came from, how
// its field was read, and the formula with the numbers put in; a doubtful
// field also marks the box.
void describeSource(SourceLines &sources, int line, const TelemetryChannel &channel, double value,
                    const QLocale &locale, ValueBoxLook &look) {
  const FieldDoubt field = readField(sources.text(line), line, channel.index);
  look.toolTip << QStringLiteral("%1 (channel %2): %3 frame from line %4")
                      .arg(fromCore(channel.caption))
                      .arg(channel.index)
                      .arg(kindName(channel.kind))
                      .arg(line + 1);
  look.doubtful = field.doubtful;
  if (field.doubtful) {
    look.toolTip << doubtNote(field);
  } else {
    look.toolTip << QStringLiteral("field \"%1\" at column %2")
                        .arg(fromCore(field.fieldText()))
                        .arg(field.column);
  }
  const QString point = locale.decimalPoint();
  look.toolTip << fromCore(describeConversion(channel.index, field.read, value,
                                              point.size() == 1 && point.at(0).unicode() < 128
                                                  ? static_cast<char>(point.at(0).unicode())
                                                  : '.'));
}

} // namespace

void initChannelPanel(MainWindowControls &controls) {
  for (const TelemetryChannel &channel : ChannelTable) {
    const auto i = static_cast<std::size_t>(channel.index);
    if (QRadioButton *option = controls.channelButtons[i])
      option->setText(fromCore(channel.caption));
    if (QLabel *unit = controls.unitLabels[i])
      unit->setText(fromCore(channel.unit));
  }
}

void selectChannel(TelemetryState &state, MainWindowControls &controls, int index) {
  state.selectedChannel = index;
  for (QLineEdit *box : controls.valueBoxes)
    setBoxBackground(box, kValueBoxWhite);
  // Without a box and button of that index, the highlight and the check are
  // skipped, and plotChannel charts nothing.
  if (index >= 0 && index < kChannelCount) {
    const auto i = static_cast<std::size_t>(index);
    setBoxBackground(controls.valueBoxes[i], kValueBoxHighlight);
    // The button group is exclusive: this clears the other 19.
    controls.channelButtons[i]->setChecked(true);
  }
  plotChannel(state, controls, index);
}

void showScrolledFrame(const TelemetryState &state, MainWindowControls &controls) {
  const std::optional<FrameKind> kind = kindOfChannel(state.selectedChannel);
  if (!kind)
    return;
  const int frame = controls.frameScrollBar->value();
  controls.frameCounter->setText(counterText(frame, countOf(state, *kind)));
  if (frame > 0)
    showFrame(state, controls, static_cast<std::int16_t>(frame));
}

void showFrame(const TelemetryState &state, MainWindowControls &controls, std::int16_t frame) {
  const QLocale locale = displayLocale();
  SourceLines sources{controls.inputBox, -1, {}};
  for (const TelemetryChannel &channel : ChannelTable) {
    const auto i = static_cast<std::size_t>(channel.index);
    QLineEdit *box = controls.valueBoxes[i];
    int &shownFrame = controls.valueBoxFrames[i];
    const std::optional<double> value =
        readSlot(storeOf(state, channel.kind), frame, channel.index);
    ValueBoxLook look;
    if (channel.index == kHeaterChannel) {
      // No record reads as "heater off".
      look.text = value && *value != 0 ? QStringLiteral("ON") : QStringLiteral("OFF");
      shownFrame = frame;
    } else if (value) {
      look.text = formatTenths(*value, locale);
      shownFrame = frame;
    } else {
      // No record for this frame number: the box keeps its text, and with it
      // the frame that text came from.
      look.text = box->text();
    }
    const int count = countOf(state, channel.kind);
    look.stale = shownFrame > count;
    int &line = controls.valueBoxLines[i];
    line = -1;
    if (look.stale) {
      look.toolTip << staleNote(shownFrame, channel.kind, count);
    } else if (value) {
      line = sourceLine(controls, channel.kind, shownFrame);
      if (line >= 0)
        describeSource(sources, line, channel, *value, locale, look);
    }
    presentValueBox(*box, look);
  }
}

void refreshAfterDecode(TelemetryState &state, MainWindowControls &controls) {
  QScrollBar *scroll = controls.frameScrollBar;
  scroll->setEnabled(true);
  controls.window->unsetCursor();
  const int bound = frameBound(state);
  controls.frameCounter->setText(counterText(scroll->value(), bound));
  // The scroll bar's minimum is 1, so its maximum cannot go lower. A value
  // above the new maximum moves down to it, and showScrolledFrame runs now,
  // from inside setMaximum.
  scroll->setMaximum(std::max(bound, 1));
  showFrame(state, controls, static_cast<std::int16_t>(scroll->value()));
  selectChannel(state, controls, kChannelAfterDecode);
  plotChannel(state, controls, kChannelAfterDecode);
}

int frameBound(const TelemetryState &state) {
  const std::int32_t most =
      std::max({state.s1Count, state.s2Count, static_cast<std::int32_t>(state.hCount)});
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
