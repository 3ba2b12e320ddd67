#include "ui/window/client_scroller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <algorithm>

namespace quendal {

QSize scrolledClientSize(const QSize &client, const QSize &room, int barExtent) {
  bool across = client.width() > room.width(); // a horizontal scroll bar
  bool down = client.height() > room.height(); // a vertical one
  for (int round = 0; round < 2; ++round) {
    across = across || (down && client.width() + barExtent > room.width());
    down = down || (across && client.height() + barExtent > room.height());
  }
  const QSize whole(client.width() + (down ? barExtent : 0),
                    client.height() + (across ? barExtent : 0));
  // However small the room, the scroll bars keep room to be used.
  const QSize smallest = QSize(4 * barExtent, 4 * barExtent).boundedTo(whole);
  return whole.boundedTo(room).expandedTo(smallest);
}

ClientScroller::ClientScroller(QMainWindow &window, QWidget *client)
    : QScrollArea(&window), window_(window) {
  setObjectName(QStringLiteral("ClientScroller"));
  setFrameShape(QFrame::NoFrame);
  // The controls inside take the focus, not the scroll area.
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(false);
  setWidget(client);
  // As laid out until the window is fitted: fitWindow measures what the
  // window adds around this size.
  setFixedSize(client->size());
  window.setCentralWidget(this);
  window.installEventFilter(this);
  fitWindow();
}

void ClientScroller::setAvailableArea(AvailableArea area) {
  availableArea_ = std::move(area);
  fitWindow();
}

QRect ClientScroller::availableArea() const {
  if (availableArea_)
    return availableArea_();
  const QScreen *screen = window_.screen();
  if (screen == nullptr)
    screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

void ClientScroller::fitWindow() {
  const QRect available = availableArea();
  if (widget() == nullptr || available.isEmpty())
    return;
  // What the window adds around the scroll area: the frame the desktop draws
  // (known once the window is on the screen), the menu bar and the strip.
  const QSize frame = window_.frameGeometry().size() - window_.geometry().size();
  const QSize around = window_.layout()->totalSizeHint() - maximumSize();
  const QSize room = available.size() - frame - around;
  const QSize size = scrolledClientSize(
      widget()->size(), room, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
  if (size != maximumSize() || size != minimumSize())
    setFixedSize(size);
}

bool ClientScroller::eventFilter(QObject *watched, QEvent *event) {
  if (watched == &window_) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::LayoutRequest:
    case QEvent::Move: // the desktop's frame comes with the first one
    case QEvent::ScreenChangeInternal:
      if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show) {
        // Follow changes of the screen's available area (a panel added).
        if (const QScreen *screen = window_.screen()) {
          connect(screen, &QScreen::availableGeometryChanged, this, &ClientScroller::fitWindow,
                  Qt::UniqueConnection);
        }
      }
      fitWindow();
      break;
    default: break;
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

} // namespace quendal
