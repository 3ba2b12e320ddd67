#pragma once

// The program's message boxes all open the same way: window-modal with
// open(), never exec(), so the code that opens one goes on at once (a test
// finds the box by its object name), and each box deletes itself once closed.

#include <QMessageBox>
#include <QString>

class QWidget;

namespace quendal {

// Opens a message box named `name` over `window`, with `buttons` (OK
// unless told).
QMessageBox *openMessageBox(QWidget &window, const char *name, QMessageBox::Icon icon,
                            const QString &title, const QString &text,
                            QMessageBox::StandardButtons buttons = QMessageBox::Ok);

} // namespace quendal
