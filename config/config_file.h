#pragma once

// The optional settings file conf.ini, beside the program's executable or in
// the user's settings folder (findConfigFile() in ui/program_start.h).
//
// Each line is a comment (its first character is "#"), a setting KEY=VALUE,
// or anything else, which changes nothing. Keys are compared without regard
// to case after blanks and tabs at both ends are removed. The value is the
// text after the first "=", blanks and tabs at both ends removed, further "="
// included. For a key that occurs more than once, the last occurrence
// decides. Lines end at CR LF, CR or LF. A UTF-8 byte order mark at the start
// of the text is dropped.
//
//   IMAGE_PATH=<prefix>  screenshots are written to <prefix>qdl_DDMMYYYY.bmp;
//                        the value is kept exactly as written (paths are
//                        case-sensitive) and used as a plain prefix, so a
//                        directory needs its trailing separator.
//   SCREENSHOT=YES       shows the screenshot button; any other value, an
//                        empty one included, hides it (YES in any case).

#include <optional>
#include <string>
#include <string_view>

namespace quendal {

// What a settings file asked for; a key that it does not set stays empty.
struct ConfigSettings {
  std::optional<std::string> imagePath;
  std::optional<bool> screenshotButtonVisible;
  // ARCHIVE=<file>: the station archive, instead of archive.sqlite in the
  // user's data folder; kept exactly as written.
  std::optional<std::string> archivePath{};
  // ARCHIVE_LISTENED=NO: listened lines do not go into the archive as they
  // are decoded (YES, the default, in any case: they do).
  std::optional<bool> archiveListened{};

  bool operator==(const ConfigSettings &) const = default;
};

// The settings in the text of a settings file.
ConfigSettings parseConfigText(std::string_view text);

// A settings file larger than this is not read.
inline constexpr long kMaxConfigSize = 1 << 20;

// The settings in the file at `configPath`. A file that is missing, cannot be
// read, is no regular file (a directory, a FIFO, a device) or is larger than
// kMaxConfigSize sets nothing, and nothing is reported.
ConfigSettings readConfigFile(const std::string &configPath);

} // namespace quendal
