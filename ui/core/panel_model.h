#pragma once

// What the channel panel shows, decided without widgets: for each of the 20
// value boxes its text, whether it is stale or doubtful, whether it is
// highlighted, the input box line its value came from and its tooltip; the
// frame counter's text; the frame the scroll bar stands at and its bound; the
// selected and the charted channel. The panel (channel_panel.h) presents the
// model after every change and decides nothing itself; a test drives the
// model without a window.
//
// The model reads the program's TelemetryState and the decoder's TextOutcomes
// (both owned by the window, which decodes into them before it calls
// afterDecode) and the text of the input box's lines through `LineText`.

#include "decoder/line_verdicts.h"
#include "decoder/telemetry_state.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace quendal {

// The channel that every decode ends up showing and charting.
inline constexpr int kChannelAfterDecode = 5;

// One value box (Text1_i) as the panel shows it.
struct ValueBoxState {
  // The text, exactly as the box holds it ("-16702.5", "ON").
  QString text;
  // The value is not from the current text (its frame number lies above its
  // kind's count): the text is drawn in the muted colour.
  bool stale = false;
  // The value's field was not wholly digits: the box gets an amber frame.
  bool doubtful = false;
  // The box of the selected channel: light yellow instead of white.
  bool highlighted = false;
  // The frame number the text came from; 0 until the box shows a value.
  int frame = 0;
  // The input box line (0-based) the value came from, or -1 when it is not
  // from the current text.
  int sourceLine = -1;
  // The tooltip's paragraphs, in order; none: no tooltip.
  QStringList toolTip;

  bool operator==(const ValueBoxState &) const = default;
};

class PanelModel {
public:
  // The text of input box line `line` (0-based) as the decoder read it, UTF-8.
  using LineText = std::function<QByteArray(int line)>;

  // A model over `state` and `outcomes`, which must outlive it; numbers in
  // the pattern "0.0" of `locale`. It starts as the window does: empty boxes,
  // no counter, channel 0 selected, nothing charted.
  PanelModel(const TelemetryState &state, const TextOutcomes &outcomes, LineText lineText,
             QLocale locale);

  // The whole text was decoded again; the scroll bar stood at `scrolledFrame`.
  // The bound B (the highest frame count, at most 100) becomes the scroll
  // bar's maximum (at least 1), and a frame above it moves down to it; the
  // counter says "#frame / B" (after such a move, "#frame / N" with N the
  // count of the kind of the channel selected until now); the boxes show the
  // frame; channel 5 is selected and charted.
  void afterDecode(int scrolledFrame);

  // The text was decoded again after a listening appended a line to it; the
  // scroll bar stood at `scrolledFrame`. The panel follows the newest frame:
  // the scroll bar's maximum becomes the bound B as after any decode, and a
  // scroll bar that stood at the old maximum moves to the new one, while one
  // that the operator moved away from it stays (moved down to B when above).
  // The selected and charted channel stay; counter and boxes as after
  // scrollTo. Before the first decode: afterDecode, then the newest frame.
  void afterListenedLine(int scrolledFrame);

  // The scroll bar moved to `frame`: the counter says "#frame / N", N the
  // frame count of the selected channel's kind, and the boxes show the frame
  // when it is above 0. A selected channel outside 0..19 changes nothing.
  void scrollTo(int frame);

  // Channel `index` was chosen: it is selected, its box alone highlighted,
  // and it is charted. An index outside 0..19 is still selected, highlights
  // nothing and leaves the charted channel as it was.
  void select(int index);

  // The boxes show frame `frame`: channels 0..18 in the pattern "0.0", channel
  // 19 "OFF" for 0 and "ON" for anything else. Frame numbers are not compared
  // with the counts: a record above a count shows what it holds. For a frame
  // number outside 1..100 there is no record: boxes 0..18 keep their text and
  // frame, and box 19 shows "OFF". A box whose frame lies above its kind's
  // count is stale, with a tooltip that says the frame is not in the current
  // text; a box whose value comes from the text names its line, field and
  // formula in the tooltip and is doubtful when its field was.
  void showFrame(int frame);

  // Why the value of channel `channel` in frame `frame` of the current text
  // is doubtful, in the words of a doubtful value box's tooltip; empty when
  // its field is plain digits, or the frame is not in the current text.
  QString doubtOf(int channel, int frame) const;

  const ValueBoxState &box(int channel) const {
    return boxes_.at(static_cast<std::size_t>(channel));
  }
  const QString &counterText() const { return counterText_; }
  // The frame the scroll bar stands at, and its maximum.
  int frame() const { return frame_; }
  int scrollMaximum() const { return scrollMaximum_; }
  // False until the first decode: the panel then shows no frame.
  bool showsAFrame() const { return decoded_; }
  int selectedChannel() const { return selected_; }
  // The channel charted last; nothing before the first.
  std::optional<int> chartedChannel() const { return charted_; }

private:
  const TelemetryState &state_;
  const TextOutcomes &outcomes_;
  LineText lineText_;
  QLocale locale_;
  std::array<ValueBoxState, kChannelCount> boxes_{};
  QString counterText_;
  int frame_ = 1;
  int scrollMaximum_ = 32767;
  bool decoded_ = false;
  int selected_ = 0;
  std::optional<int> charted_;
};

// B: the highest frame count of the three kinds, at most 100 (the stores hold
// no frame past 100).
int frameBound(const TelemetryState &state);

// The pattern "0.0": rounded to one decimal, at least one digit before the
// separator, no grouping, the separator of `locale`; a negative value that
// rounds to zero is shown as "0.0" without its sign.
QString formatTenths(double value, const QLocale &locale);

} // namespace quendal
