#pragma once

// Telemetry lines, control look-ups and colour measures shared by the widget
// tests.

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quendal::testing {

// An H line with the given battery-0 field, pressure reading and heater digit;
// the other fields as in the sample log.
inline QString hLine(const QString &batt0 = QStringLiteral("8F3A"), int humidity = 453,
                     int pressure = 1002, const QString &heater = QStringLiteral("0")) {
  return QStringLiteral("%1:8E21:0312:0344:H:%2:P:%3:T:215216217218219:%4")
      .arg(batt0)
      .arg(humidity)
      .arg(pressure)
      .arg(heater);
}

// `count` S2 lines whose Upper Panel Temp field counts up from 0x50.
inline QStringList s2Lines(int count) {
  QStringList lines;
  for (int i = 0; i < count; ++i) {
    lines << QStringLiteral("s2 6a %1 41 b2").arg((0x50 + i) % 256, 2, 16, QLatin1Char('0'));
  }
  return lines;
}

// The child named `name`; null when there is none of that type.
template <typename T> T *child(const QWidget &window, const QString &name) {
  return window.findChild<T *>(name);
}

// A menu entry's caption as the user reads it: the "&" before its mnemonic
// left out, "&&" shown as "&".
inline QString shownCaption(const QString &text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size())
      ++i;
    shown += text[i];
  }
  return shown;
}

inline QLineEdit *valueBox(const QWidget &window, int channel) {
  return child<QLineEdit>(window, QStringLiteral("Text1_%1").arg(channel));
}

// Writes `content` as the whole file `path`, making its folder; false when
// it could not be written.
inline bool writeTestFile(const QString &path, const QByteArray &content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline QColor boxBackground(const QLineEdit *box) { return box->palette().color(QPalette::Base); }

// The relative luminance of a colour (sRGB), measured here on its own, apart
// from the program's colour helpers.
inline double luminance(const QColor &colour) {
  const auto channel = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
inline double contrast(const QColor &a, const QColor &b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace quendal::testing
