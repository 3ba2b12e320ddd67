#pragma once

// The tables that the channel panel's and the chart's context menus copy:
// tab-separated cells, each row ending in LF, so that they paste into a
// spreadsheet as cells. A tab or line break inside a cell becomes a blank.

#include "ui/core/panel_model.h"

#include <QLocale>
#include <QString>

namespace quendal {

class ChannelChart;

// The frame the channel panel shows: a first row that says which one,
// "Frame" and a cell per kind with its name and the frame number its boxes
// show ("S1 3"; "S2 3 (not in the current text)" when their values are
// kept from an earlier text), the header row
// "Channel\tCaption\tValue\tUnit", then one row per channel 0..19 with its
// index, its caption, the text of its value box exactly as the box holds it
// (also a value kept from an earlier text) and its unit.
QString frameTable(const PanelModel &panel);

// The charted rows: the header row "Frame\t<valueHeading>" ("Value" when
// `valueHeading` is empty), then one row per chart row that has a value,
// in row order: the frame number and the value, written with the decimal
// separator of `locale`, without grouping or exponent, in as many digits as
// it takes to read back the same number.
QString chartRowsTable(const ChannelChart &chart, const QString &valueHeading,
                       const QLocale &locale);

} // namespace quendal
