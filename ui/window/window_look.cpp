#include "ui/window/window_look.h"

#include "ui/window/program_start.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quendal {

QFont sansSerifFont(double points, QFont::Weight weight) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setWeight(weight);
  // Set explicitly, so that nothing of the parent's font shows through.
  font.setItalic(false);
  font.setUnderline(false);
  return font;
}

QFont monospaceFont(double points) {
  QFont font;
  font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSizeF(points);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

QIcon programIcon() {
  QIcon builtIn;
  for (const int size : {16, 32, 48, 256}) {
    builtIn.addFile(QStringLiteral(":/quendal/icon-%1.png").arg(size), QSize(size, size));
  }
  // The installed program puts the same pictures into the hicolor icon theme,
  // where the desktop's menu finds them too; an icon theme may replace them.
  return QIcon::fromTheme(QLatin1String(kApplicationId), builtIn);
}

QPoint centredTopLeft(const QSize &frame, const QRect &available) {
  const auto place = [](int start, int room, int size) {
    const int centred = start + (room - size) / 2;
    // The far edge may run over; the near edge, where the title bar and the
    // menu bar are, may not.
    return std::max(centred, start);
  };
  return {place(available.left(), available.width(), frame.width()),
          place(available.top(), available.height(), frame.height())};
}

void centreOnScreen(QWidget &window) {
  const QScreen *screen = window.screen();
  if (screen == nullptr)
    screen = QGuiApplication::primaryScreen();
  if (screen == nullptr)
    return;
  window.move(centredTopLeft(window.frameGeometry().size(), screen->availableGeometry()));
}

namespace {

double relativeLuminance(const QColor &colour) {
  const auto linear = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &wanted, const QColor &background) {
  if (contrastRatio(wanted, background) >= kReadableContrast)
    return wanted;
  // Black and white read equally well on a luminance of about 0.18.
  const bool light = relativeLuminance(background) > 0.18;
  const QColor end = light ? QColor(Qt::black) : QColor(Qt::white);
  const QColor from = wanted.toRgb();
  constexpr int kSteps = 64;
  for (int step = 1; step < kSteps; ++step) {
    const auto mix = [&](int a, int b) { return a + (b - a) * step / kSteps; };
    const QColor candidate(mix(from.red(), end.red()), mix(from.green(), end.green()),
                           mix(from.blue(), end.blue()));
    if (contrastRatio(candidate, background) >= kReadableContrast)
      return candidate;
  }
  return end;
}

QLocale displayLocale() {
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

} // namespace quendal
