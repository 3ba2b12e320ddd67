#pragma once

// The Info window: the program's about box. It names the program and its
// maker and shows the version line; nothing in it reacts to mouse or keys.

#include <QString>
#include <QWidget>

namespace quendal {

inline constexpr char kReleaseDate[] = "11 March 2014";

// "Version 0.1    (11 March 2014)": the build's version (program_version.h),
// four blanks, the release date in parentheses.
QString versionLine();

class InfoWindow : public QWidget {
  Q_OBJECT

public:
  // Builds the window, with its version line written; it is a window of its
  // own, resizable, white, and keeps its controls where they are when resized.
  explicit InfoWindow(QWidget *parent = nullptr);
};

} // namespace quendal
