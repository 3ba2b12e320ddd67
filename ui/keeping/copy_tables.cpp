#include "ui/keeping/copy_tables.h"

#include "ui/core/core_text.h"
#include "ui/panel/channel_chart.h"

namespace quendal {
namespace {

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
  QLocale plain = locale;
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  QString table;
  appendRow(table, {QStringLiteral("Frame"),
                    valueHeading.isEmpty() ? QStringLiteral("Value") : valueHeading});
  for (int row = 1; row <= chart.rowCount(); ++row) {
    if (const std::optional<double> value = chart.data(row)) {
      appendRow(table, {QString::number(row),
                        plain.toString(*value, 'f', QLocale::FloatingPointShortest)});
    }
  }
  return table;
}

} // namespace quendal
