#pragma once

// The controls of the main window that the channel panel, the frame
// navigation and the chart work on. The window owns the widgets; this record
// only points at them, so the routines over it are plain functions.

#include "decoder/channel_table.h"
#include "decoder/line_verdicts.h"

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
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
  // The line of the input box each value box's value came from (0-based), or
  // -1 when it is not from the current text.
  std::array<int, kChannelCount> valueBoxLines{};
  // Where the values come from: the input box (Text8) and what the decoder
  // found in each of its lines.
  const QPlainTextEdit *inputBox = nullptr;
  const TextOutcomes *outcomes = nullptr;
  QLineEdit *frameCounter = nullptr;    // Text2: "#frame / count"
  QScrollBar *frameScrollBar = nullptr; // HScroll1: the frame number shown
  QGroupBox *chartFrame = nullptr;      // Frame1: its caption names the charted channel
  ChannelChart *chart = nullptr;        // MSChart1
};

} // namespace quendal
