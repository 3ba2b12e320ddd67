/*
 * Builds the dialog and typewriter fonts from ordered family fallback lists, and centres a
 * top-level window on its screen's available area.
 */
#include "ui/window_look.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quendal {

QFont sansSerifFont(double points, QFont::Weight weight) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setWeight(weight);
  return font;
}

QFont monospaceFont(double points) {
  QFont font;
  font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSizeF(points);
  return font;
}

void centreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen();
  // If the window reports no screen, the primary screen is used; if there is none at all, the
  // window stays where it is.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = window.frameGeometry();
  // The frame geometry, including decorations, is centred, and only its position changes.
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

} // namespace quendal
