#pragma once

// The channel panel and frame navigation of the main window: the 20 option
// buttons, value boxes and unit labels, the frame counter Text2 and the frame
// scroll bar HScroll1. Plain routines over the program's TelemetryState and
// the window's controls; the window calls them from its event handlers.

#include "decoder/telemetry_state.h"
#include "ui/main_window_controls.h"

#include <QLocale>
#include <QString>

#include <cstdint>

namespace quendal {

// The channel that every decode ends up showing and charting.
inline constexpr int kChannelAfterDecode = 5;

// Writes caption and unit of each ChannelTable row into Option1(i) and
// Label2(i), in channel order. A missing control is skipped.
void initChannelPanel(MainWindowControls &controls);

// Option1(index) was clicked (or selected by the program): index becomes the
// selected channel, every value box turns white and Text1(index) light
// yellow, Option1(index) is checked, and the channel is charted. The counter
// and the box texts stay as they are. An index outside 0..19 is still stored
// and still turns the boxes white, but highlights, checks and charts nothing.
void selectChannel(TelemetryState &state, MainWindowControls &controls, int index);

// The frame scroll bar changed: the frame counter shows "#v / N", v the
// scroll bar's value and N the frame count of the selected channel's kind,
// then showFrame(v) when v > 0.
// A selected channel outside 0..19 changes nothing.
void showScrolledFrame(const TelemetryState &state, MainWindowControls &controls);

// Writes the values of frame number `frame` into Text1(0..19): channels 0..18
// with the pattern "0.0", channel 19 "OFF" for 0 and "ON" for anything else.
// Frame numbers are not compared with the counts: a record above a count shows
// what it holds. For a frame number outside 1..100 there is no record: boxes
// 0..18 keep their text and box 19 shows "OFF".
// Each box remembers the frame its text came from (valueBoxFrames); a box
// whose frame lies above its kind's current count is drawn muted, with a
// tooltip that says the frame is not in the current text. Each box is drawn
// by presentValueBox (value_box.h).
void showFrame(const TelemetryState &state, MainWindowControls &controls, std::int16_t frame);

// Brings the panel up to date after a decode: enables HScroll1, restores the
// window's default mouse pointer, writes "#v / B" into Text2, sets HScroll1's
// maximum to B (at least 1; a value above it moves down, and that change is
// handled at once by showScrolledFrame), shows the scroll bar's frame, and
// selects and charts channel 5.
void refreshAfterDecode(TelemetryState &state, MainWindowControls &controls);

// B: the highest frame count of the three kinds, at most 100 (the stores hold
// no frame past 100).
int frameBound(const TelemetryState &state);

// The pattern "0.0": rounded to one decimal, at least one digit before the
// separator, no grouping, the separator of `locale`; a negative value that
// rounds to zero is shown as "0.0" without its sign.
QString formatTenths(double value, const QLocale &locale);

} // namespace quendal
