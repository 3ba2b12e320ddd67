#pragma once

// The main window's client area (the fixed-size widget "client" that holds
// every control) in a scroll area of its own. Where the screen has room the
// scroll area is exactly the client area's size and shows no scroll bars: the
// window looks as laid out. Where the window would not fit the screen's
// available area (a large scale factor on a small screen), the scroll area
// shrinks so that the window fits, and the client area scrolls inside it:
// every control keeps its place and size and can be reached, and one that
// takes the keyboard focus is scrolled into view.

#include <QRect>
#include <QScrollArea>
#include <QSize>

#include <functional>

class QMainWindow;

namespace quendal {

// The size of a scroll area that shows a widget of size `client` within
// `room`: the client's own size when it fits; else what fits of it, with room
// for the scroll bars (each `barExtent` thick) it then needs. A scroll bar
// across one side takes room from the other, which may then need one too.
QSize scrolledClientSize(const QSize &client, const QSize &room, int barExtent);

class ClientScroller : public QScrollArea {
  Q_OBJECT

public:
  // The area of the screen a window may take (without panels and docks).
  using AvailableArea = std::function<QRect()>;

  // Becomes `window`'s central widget, holding `client`, and fits the window
  // to its screen from now on: when it is shown, when the strip below the
  // client area comes or goes, when it moves to another screen and when that
  // screen's available area changes.
  ClientScroller(QMainWindow &window, QWidget *client);

  // Another source for the available area (the screen's by default); fits
  // the window to it at once.
  void setAvailableArea(AvailableArea area);

  // Sizes the scroll area so that the window, with its frame, menu bar and
  // strip, fits the available area.
  void fitWindow();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QRect availableArea() const;

  QMainWindow &window_;
  AvailableArea availableArea_;
};

} // namespace quendal
