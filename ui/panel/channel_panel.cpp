#include "ui/panel/channel_panel.h"

#include "ui/core/core_text.h"
#include "ui/panel/channel_chart.h"
#include "ui/panel/value_box.h"
#include "ui/window/window_look.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>

#include <algorithm>

namespace quendal {

ChannelPanel::ChannelPanel(const PanelWidgets &widgets, const TelemetryState &state,
                           const TextOutcomes &outcomes, const QPlainTextEdit &inputBox)
    : widgets_(widgets), state_(state),
      model_(
          state, outcomes,
          // As the decoder read the line: UTF-8.
          [&inputBox](int line) {
            return inputBox.document()->findBlockByNumber(line).text().toUtf8();
          },
          displayLocale()) {
  for (const TelemetryChannel &channel : ChannelTable) {
    const auto i = static_cast<std::size_t>(channel.index);
    widgets_.channelButtons[i]->setText(fromCore(channel.caption));
    widgets_.unitLabels[i]->setText(fromCore(channel.unit));
  }
  // A click on a point of the chart shows its frame, as the scroll bar would.
  widgets_.chart->setPointClicked([this](int row) { widgets_.frameScrollBar->setValue(row); });
}

void ChannelPanel::refreshAfterDecode() {
  model_.afterDecode(widgets_.frameScrollBar->value());
  present();
  chartChannel(kChannelAfterDecode);
}

void ChannelPanel::refreshAfterListenedLine() {
  model_.afterListenedLine(widgets_.frameScrollBar->value());
  present();
  chartChannel(model_.chartedChannel().value_or(kChannelAfterDecode));
}

void ChannelPanel::showScrolledFrame() {
  model_.scrollTo(widgets_.frameScrollBar->value());
  present();
}

void ChannelPanel::selectChannel(int index) {
  model_.select(index);
  present();
  chartChannel(index);
}

void ChannelPanel::showFrame(int frame) {
  model_.showFrame(frame);
  present();
}

void ChannelPanel::present() {
  for (int i = 0; i < kChannelCount; ++i)
    presentValueBox(*widgets_.valueBoxes[static_cast<std::size_t>(i)], model_.box(i));
  widgets_.frameCounter->setText(model_.counterText());

  QScrollBar *scroll = widgets_.frameScrollBar;
  if (model_.showsAFrame()) {
    // The model has already handled the move of a frame above the new
    // maximum: the scroll bar's own handler must not run again for it.
    const QSignalBlocker blocker(scroll);
    scroll->setEnabled(true);
    scroll->setMaximum(model_.scrollMaximum());
    // (setMaximum has moved the value as the model did; setting it again
    // would also move a thumb that the user is dragging.)
    if (scroll->value() != model_.frame())
      scroll->setValue(model_.frame());
  }

  if (model_.showsAFrame()) {
    ChartAccess chart(*widgets_.chart);
    chart->setMarkedRow(model_.frame());
  }

  const int selected = model_.selectedChannel();
  // The button group is exclusive: checking one clears the other 19.
  if (selected >= 0 && selected < kChannelCount)
    widgets_.channelButtons[static_cast<std::size_t>(selected)]->setChecked(true);
}

void ChannelPanel::chartChannel(int index) {
  if (index < 0 || index >= kChannelCount)
    return;
  const auto i = static_cast<std::size_t>(index);
  ChartAccess chart(*widgets_.chart);
  plotChannel(state_, index, widgets_.channelButtons[i]->text(), widgets_.unitLabels[i]->text(),
              *widgets_.chartFrame, *widgets_.chart);
  // The points of doubtful fields are drawn apart, and say why.
  const int rows = std::min(static_cast<int>(chart->rowCount()), kFramesPerStore);
  for (int r = 1; r <= rows; ++r)
    chart->setRowDoubt(r, model_.doubtOf(index, r));
}

} // namespace quendal
