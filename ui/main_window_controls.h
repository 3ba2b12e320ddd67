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

// Each member's comment gives the control's object name.
struct MainWindowControls {
  QWidget *window = nullptr; // Form1
  // The channel panel: element i of each array belongs to channel i.
  std::array<QRadioButton *, kChannelCount> channelButtons{}; // Option1_i
  std::array<QLineEdit *, kChannelCount> valueBoxes{};        // Text1_i
  std::array<QLabel *, kChannelCount> unitLabels{};           // Label2_i
  // The frame number whose value each value box shows; 0 until it shows one.
  std::array<int, kChannelCount> valueBoxFrames{};
  QLineEdit *frameCounter = nullptr;    // Text2: "#frame / count"
  QScrollBar *frameScrollBar = nullptr; // HScroll1: the frame number shown
  QGroupBox *chartFrame = nullptr;      // Frame1: its caption names the charted channel
  ChannelChart *chart = nullptr;        // MSChart1
};

} // namespace quendal
