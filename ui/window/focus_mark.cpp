/*
 * Draws a highlight frame over a control while it has the focus. The mark is a child covering the
 * control's whole rect, and the event filter it installs on the control shows it on FocusIn, hides
 * it on FocusOut and follows the control's resizes.
 */
#include "ui/window/focus_mark.h"

#include <QEvent>
#include <QPainter>

namespace quendal {

FocusMark::FocusMark(QWidget &control) : QWidget(&control), control_(control) {
  setObjectName(control.objectName() + QStringLiteral("FocusMark"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(control.rect());
  setVisible(control.hasFocus());
  control.installEventFilter(this);
}

bool FocusMark::eventFilter(QObject *watched, QEvent *event) {
  if (watched == &control_) {
    switch (event->type()) {
    case QEvent::FocusIn:
      setGeometry(control_.rect());
      // This keeps the mark above the control's other children, which would otherwise cover the
      // frame.
      raise();
      show();
      break;
    case QEvent::FocusOut: hide(); break;
    case QEvent::Resize: setGeometry(control_.rect()); break;
    default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FocusMark::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QPen pen(control_.palette().color(QPalette::Active, QPalette::Highlight), kWidth);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The pen is centred on the path: half its width inside each edge.
  const qreal inset = kWidth / 2.0;
  painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

} // namespace quendal
