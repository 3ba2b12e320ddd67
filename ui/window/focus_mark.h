#pragma once

// A mark around a control that has the keyboard focus where the style draws
// none (the frame scroll bar, the chart): a frame in the palette's highlight
// colour, drawn by a child that lies over the control and lets the mouse
// through. Its object name is the control's with "FocusMark" after it.

#include <QWidget>

namespace quendal {

class FocusMark : public QWidget {
public:
  // Marks `control` whenever it has the focus; the mark belongs to it.
  explicit FocusMark(QWidget &control);

  // How wide the frame is, in pixels.
  static constexpr int kWidth = 2;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  QWidget &control_;
};

} // namespace quendal
