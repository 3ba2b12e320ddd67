/*
 * Builds the tab-separated tables that go to the clipboard, from the panel model and from the
 * chart. cell and appendRow keep the format: cells are joined by tabs and each row ends in LF.
 * Tabs and line breaks inside a cell become blanks, so one value cannot split into extra cells or
 * rows.
 */
#include "ui/keeping/copy_tables.h"

#include "ui/core/core_text.h"
#include "ui/panel/channel_chart.h"

namespace quendal {
namespace {

// Each tab, LF or CR becomes a blank: "a\tb" turns into "a b".
QString cell(QString text) {
  for (QChar &c : text) {
    if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
      c = QLatin1Char(' ');
  }
  return text;
}

void appendRow(QString &table, std::initializer_list<QString> cells) {
  bool first = true;
  for (const QString &text : cells) {
    if (!first)
      table += QLatin1Char('\t');
    table += cell(text);
    first = false;
  }
  table += QLatin1Char('\n');
}

} // namespace

QString frameTable(const PanelModel &panel) {
  QString table;
  // Which frame of each kind the boxes show, in the gutter's words ("S1 3").
  QStringList frames{QStringLiteral("Frame")};
  for (const FrameKindInfo &kind : FrameKinds) {
    // The box of the kind's first channel stands for the whole kind, giving both its frame number
    // and whether it is stale.
    const ValueBoxState &box = panel.box(kind.firstChannel);
    QString frame = QStringLiteral("%1 %2").arg(fromCore(kind.name)).arg(box.frame);
    if (box.stale)
      frame += QStringLiteral(" (not in the current text)");
    frames << frame;
  }
  table += frames.join(QLatin1Char('\t')) + QLatin1Char('\n');
  appendRow(table, {QStringLiteral("Channel"), QStringLiteral("Caption"), QStringLiteral("Value"),
                    QStringLiteral("Unit")});
  for (const TelemetryChannel &channel : ChannelTable) {
    appendRow(table, {QString::number(channel.index), fromCore(channel.caption),
                      panel.box(channel.index).text, fromCore(channel.unit)});
  }
  return table;
}

QString chartRowsTable(const ChannelChart &chart, const QString &valueHeading,
                       const QLocale &locale) {
  // A copy with grouping turned off, so 1234.5 comes out as "1234.5" and not "1,234.5"; the
  // decimal separator stays the locale's.
  QLocale plain = locale;
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  QString table;
  appendRow(table, {QStringLiteral("Frame"),
                    valueHeading.isEmpty() ? QStringLiteral("Value") : valueHeading});
  // Rows run from 1 through rowCount. Rows without a value are skipped, so the frame numbers can
  // have gaps.
  for (int row = 1; row <= chart.rowCount(); ++row) {
    if (const std::optional<double> value = chart.data(row)) {
      // 'f' with FloatingPointShortest gives no exponent and the fewest digits that read back to
      // the same double: 0.1 becomes "0.1".
      appendRow(table, {QString::number(row),
                        plain.toString(*value, 'f', QLocale::FloatingPointShortest)});
    }
  }
  return table;
}

} // namespace quendal
