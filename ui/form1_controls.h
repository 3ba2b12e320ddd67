#pragma once

// The controls of the main window that the channel panel, the frame
// navigation and the chart work on. The window owns the widgets; this record
// only points at them, so the routines over it are plain functions.

#include "decoder/channel_table.h"

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace quendal {

class ChannelChart;

struct Form1Controls {
  QWidget *form1 = nullptr;
  // The channel panel: element i of each array belongs to channel i.
  std::array<QRadioButton *, kChannelCount> option1{};
  std::array<QLineEdit *, kChannelCount> text1{};
  std::array<QLabel *, kChannelCount> label2{};
  QLineEdit *text2 = nullptr;     // frame counter
  QScrollBar *hScroll1 = nullptr; // frame number
  QGroupBox *frame1 = nullptr;    // around the chart; its caption names the channel
  ChannelChart *mschart1 = nullptr;
};

} // namespace quendal
