/*
 * Builds tab-separated tables for copying: one row per channel as the panel shows it, or one row
 * per chart row that holds a value. Every cell passes through cell(), and every row ends in a
 * newline.
 */
#include "ui/copy_tables.h"

#include "ui/channel_chart.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace quendal {
namespace {

// Tabs, line feeds and carriage returns become spaces, so a cell's text never adds a column or a
// row.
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

// A missing control gives an empty cell, so the row keeps its four columns.
template <typename Control> QString textOf(const Control *control) {
  return control != nullptr ? control->text() : QString();
}

} // namespace

QString frameTable(const MainWindowControls &controls) {
  QString table;
  appendRow(table, {QStringLiteral("Channel"), QStringLiteral("Caption"), QStringLiteral("Value"),
                    QStringLiteral("Unit")});
  for (int i = 0; i < kChannelCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    appendRow(table, {QString::number(i), textOf(controls.channelButtons[slot]),
                      textOf(controls.valueBoxes[slot]), textOf(controls.unitLabels[slot])});
  }
  return table;
}

QString chartRowsTable(const ChannelChart &chart, const QString &valueHeading,
                       const QLocale &locale) {
  QLocale plain = locale;
  // Without group separators 1234.5 stays a single number; the shortest form uses just the digits
  // needed to read the same value back.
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
