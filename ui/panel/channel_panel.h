#pragma once

// The channel panel and frame navigation of the main window as the user sees
// them: the 20 option buttons, value boxes and unit labels in Frame2, the
// frame counter Text2, the frame scroll bar HScroll1, and the chart they
// drive (MSChart1 under its caption Frame1).
//
// ChannelPanel decides nothing: each event goes to its PanelModel
// (panel_model.h), and then the widgets are brought to what the model says
// (present). The window owns the widgets; the panel only points at them.

#include "decoder/channel_table.h"
#include "ui/core/panel_model.h"

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QScrollBar;

namespace quendal {

class ChannelChart;

// The widgets of the panel; each member's comment gives the object name.
struct PanelWidgets {
  QGroupBox *panelFrame = nullptr; // Frame2, which holds the three arrays
  // Element i of each array belongs to channel i.
  std::array<QRadioButton *, kChannelCount> channelButtons{}; // Option1_i
  std::array<QLineEdit *, kChannelCount> valueBoxes{};        // Text1_i
  std::array<QLabel *, kChannelCount> unitLabels{};           // Label2_i
  QLineEdit *frameCounter = nullptr;                          // Text2: "#frame / count"
  QScrollBar *frameScrollBar = nullptr;                       // HScroll1: the frame shown
  QGroupBox *chartFrame = nullptr; // Frame1: its caption names the charted channel
  ChannelChart *chart = nullptr;   // MSChart1
};

class ChannelPanel {
public:
  // A panel over `widgets` (all of them there) that shows `state`, with the
  // value boxes' sources in `outcomes` and the lines of `inputBox`; all must
  // outlive the panel. Writes the caption and unit of each ChannelTable row
  // into Option1_i and Label2_i. A click on a chart point moves the scroll
  // bar to its frame.
  ChannelPanel(const PanelWidgets &widgets, const TelemetryState &state,
               const TextOutcomes &outcomes, const QPlainTextEdit &inputBox);
  ChannelPanel(const ChannelPanel &) = delete;
  ChannelPanel &operator=(const ChannelPanel &) = delete;

  const PanelModel &model() const { return model_; }
  const PanelWidgets &widgets() const { return widgets_; }
  ChannelChart &chart() const { return *widgets_.chart; }

  // The text was decoded again (PanelModel::afterDecode): the scroll bar is
  // enabled with the model's maximum and frame (without running its own
  // handler), and channel 5 is charted.
  void refreshAfterDecode();
  // The text was decoded again after a listening appended a line
  // (PanelModel::afterListenedLine): the scroll bar follows the newest frame
  // unless the operator moved it away, and the charted channel is charted
  // again with the new frames.
  void refreshAfterListenedLine();
  // The frame scroll bar changed (PanelModel::scrollTo its value).
  void showScrolledFrame();
  // Option1_i was clicked, or the program chose channel `index`
  // (PanelModel::select): its button is checked and it is charted.
  void selectChannel(int index);
  // The boxes show frame `frame` (PanelModel::showFrame).
  void showFrame(int frame);

private:
  // Brings the boxes, the counter, the scroll bar, the checked button and
  // the chart's marked frame to the model.
  void present();
  void chartChannel(int index);

  PanelWidgets widgets_;
  const TelemetryState &state_;
  PanelModel model_;
};

} // namespace quendal
