/*
 * Builds the box as a child of the window, names it for lookup, makes it delete itself once
 * closed, and opens it window-modal without blocking.
 */
#include "ui/window/message_boxes.h"

namespace quendal {

QMessageBox *openMessageBox(QWidget &window, const char *name, QMessageBox::Icon icon,
                            const QString &title, const QString &text,
                            QMessageBox::StandardButtons buttons) {
  auto *box = new QMessageBox(icon, title, text, buttons, &window);
  box->setObjectName(QLatin1String(name));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return box;
}

} // namespace quendal
