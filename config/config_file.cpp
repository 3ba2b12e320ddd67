#include "config/config_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <iterator>

namespace quendal {
namespace {

// Blanks and tabs at both ends go, as the window's reading of a log drops them.
std::string_view trimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool equalsIgnoringCase(std::string_view text, std::string_view upperCase) {
  if (text.size() != upperCase.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper != upperCase[i])
      return false;
  }
  return true;
}

void applyLine(std::string_view line, ConfigSettings &settings) {
  if (line.empty() || line[0] == '#')
    return; // comment test on the line as read
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos)
    return;
  const std::string_view key = trimBlanks(line.substr(0, equals));
  const std::string_view value = trimBlanks(line.substr(equals + 1));
  if (equalsIgnoringCase(key, "IMAGE_PATH")) {
    settings.imagePath = std::string(value);
  } else if (equalsIgnoringCase(key, "ARCHIVE")) {
    settings.archivePath = std::string(value);
  } else if (equalsIgnoringCase(key, "ARCHIVE_LISTENED")) {
    settings.archiveListened = !equalsIgnoringCase(value, "NO");
  } else if (equalsIgnoringCase(key, "SCREENSHOT")) {
    settings.screenshotButtonVisible = equalsIgnoringCase(value, "YES");
  }
}

} // namespace

ConfigSettings parseConfigText(std::string_view text) {
  ConfigSettings settings;
  // A UTF-8 byte order mark, as editors on Windows write one, is no part of
  // the first line.
  if (text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    applyLine(text.substr(0, end), settings);
    if (end == std::string_view::npos)
      break;
    const std::size_t lineEndLength =
        (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    text.remove_prefix(end + lineEndLength);
  }
  return settings;
}

ConfigSettings readConfigFile(const std::string &configPath) {
  // Only a regular file of sane size is read: a FIFO would block start-up and
  // a device such as /dev/zero never ends. O_NONBLOCK keeps the open itself
  // from waiting for a FIFO's writer.
  const int fd = ::open(configPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return {};
  struct stat info {};
  std::string text;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxConfigSize;
  if (ok) {
    // Read one byte more than allowed, to see a file that grew meanwhile.
    text.resize(static_cast<std::size_t>(kMaxConfigSize) + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0)
        break;
      got += static_cast<std::size_t>(n);
    }
    ok = ok && got <= static_cast<std::size_t>(kMaxConfigSize);
    text.resize(got);
  }
  ::close(fd);
  return ok ? parseConfigText(text) : ConfigSettings{};
}

} // namespace quendal
