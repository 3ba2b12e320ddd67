#pragma once

// The Info window: the program's about box. It names the program and its
// maker, shows the version line and the licence (GPL-3.0-or-later, the
// notice in its tooltip); no line in it is a link. Esc and Ctrl+W close it.

#include <QString>
#include <QWidget>

namespace quendal {

inline constexpr char kReleaseDate[] = "11 March 2014";

// "Version 0.1    (11 March 2014)": the build's version (program_version.h),
// four blanks, the release date in parentheses.
QString versionLine();

// The GPL's notice for this program: free software, no warranty, where the
// licence's text is.
QString licenceNotice();

class InfoWindow : public QWidget {
  Q_OBJECT

public:
  // Builds the window, with its version line written; it is a window of its
  // own, resizable, white, and keeps its controls where they are when resized.
  explicit InfoWindow(QWidget *parent = nullptr);
};

} // namespace quendal
