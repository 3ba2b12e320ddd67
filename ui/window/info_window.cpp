/*
 * Builds the about window from fixed-place children: each label gets its rect from twipsRect, with
 * top-left text, a filled background and no text selection. The version line and the licence
 * notice come from the two free functions. A window action gathers Esc, Ctrl+W and the platform's
 * Close keys and closes the window with them.
 */
#include "ui/window/info_window.h"

#include "ui/window/program_version.h"
#include "ui/window/window_look.h"

#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>

namespace quendal {
namespace {

// The label is returned so that callers can change its font, palette, alignment or tooltip.
QLabel *addLabel(QWidget *parent, const char *name, const QString &text, const QRect &place) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(place);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setAutoFillBackground(true);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

} // namespace

QString versionLine() {
  return QStringLiteral("Version ") + QLatin1String(kProgramVersion) + QStringLiteral("    (") +
         QLatin1String(kReleaseDate) + QStringLiteral(")");
}

QString licenceNotice() {
  return QStringLiteral(
      "This program is free software: you can redistribute it and/or modify it under the "
      "terms of the GNU General Public License as published by the Free Software "
      "Foundation, either version 3 of the License, or (at your option) any later version.\n"
      "This program is distributed in the hope that it will be useful, but WITHOUT ANY "
      "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A "
      "PARTICULAR PURPOSE. See the GNU General Public License for more details: the file "
      "LICENSE that comes with the program, or /usr/share/common-licenses/GPL-3.");
}

InfoWindow::InfoWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("Info"));
  setWindowTitle(QStringLiteral("Info"));
  setWindowIcon(programIcon());
  setFont(sansSerifFont(8.25));
  // The white palette set on the window is inherited by the children, so the labels that fill
  // their background paint white.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  setPalette(white);
  setAutoFillBackground(true);
  resize(twipsSize(6330, 3615));

  QLabel *title = addLabel(this, "Label1", QStringLiteral("Quendal CW Telemetry Decoder"),
                           twipsRect(120, 240, 5295, 375));
  title->setFont(sansSerifFont(13.5, QFont::Bold));
  // This copies the title's palette and changes only the text colour, so its background stays
  // white.
  QPalette darkGreen = title->palette();
  darkGreen.setColor(QPalette::WindowText, QColor(0, 64, 0));
  title->setPalette(darkGreen);

  addLabel(this, "Label3", QStringLiteral("\u00A9 2014 Orvane"), twipsRect(120, 840, 3255, 255));
  QLabel *maker =
      addLabel(this, "Label8", QStringLiteral("Orvane"), twipsRect(120, 1200, 735, 255));
  maker->setFont(sansSerifFont(8.25, QFont::Bold));

  auto *frame = new QGroupBox(this);
  frame->setObjectName(QStringLiteral("Frame1"));
  frame->setGeometry(twipsRect(120, 1560, 3135, 615));
  frame->setAutoFillBackground(true);
  // The label's rect is relative to the group box, its parent, not to the window.
  QLabel *version = addLabel(frame, "Label2", QString(), twipsRect(120, 240, 2895, 255));
  version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  addLabel(this, "Label6", QStringLiteral("Homepage:"), twipsRect(120, 2280, 855, 255));
  // The maker has published no web address and no e-mail address yet: the
  // lines say so in plain text, rather than look like links that lead
  // nowhere.
  addLabel(this, "Label4", QStringLiteral("not published"), twipsRect(1080, 2280, 1815, 255));
  addLabel(this, "Label7", QStringLiteral("e-mail:"), twipsRect(120, 2640, 615, 255));
  addLabel(this, "Label5", QStringLiteral("not published"), twipsRect(1080, 2640, 1815, 255));
  // The licence, below the addresses; its tooltip gives the notice whole.
  QLabel *licence = addLabel(this, "Label9", QStringLiteral("Licence: GPL-3.0-or-later"),
                             twipsRect(120, 3000, 3375, 255));
  licence->setToolTip(licenceNotice());

  auto *picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("Image1"));
  // setScaledContents stretches the pixmap to this rect, whatever the image's own size.
  picture->setGeometry(twipsRect(3600, 600, 2610, 2865));
  picture->setPixmap(QPixmap(QStringLiteral(":/quendal/info-picture.png")));
  picture->setScaledContents(true);

  // Esc and Ctrl+W (and the desktop's key to close a window) close it.
  auto *closeKeys = new QAction(this);
  closeKeys->setObjectName(QStringLiteral("InfoCloseKeys"));
  // Esc and Ctrl+W come first. A platform Close binding is appended only when it is not already
  // listed: where Close is Ctrl+W and Ctrl+F4, only Ctrl+F4 is added, giving three keys.
  QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
  for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close)) {
    if (!keys.contains(key))
      keys << key;
  }
  closeKeys->setShortcuts(keys);
  // The keys act while any widget of this window has the focus, and not from other windows.
  closeKeys->setShortcutContext(Qt::WindowShortcut);
  connect(closeKeys, &QAction::triggered, this, &QWidget::close);
  // The action has to be added to a widget of the window before its shortcuts trigger.
  addAction(closeKeys);

  // The version line is written once, when the window is built.
  version->setText(versionLine());
}

} // namespace quendal
