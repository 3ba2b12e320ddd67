#include "config/config_file.h"

#include <exception>
#include <fstream>
#include <iterator>

namespace quendal {
namespace {

std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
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
  } else if (equalsIgnoringCase(key, "SCREENSHOT")) {
    settings.screenshotButtonVisible = equalsIgnoringCase(value, "YES");
  }
}

} // namespace

ConfigSettings parseConfigText(std::string_view text) {
  ConfigSettings settings;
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
  // A read error (a directory, a device that fails) throws from the stream
  // buffer; like a missing file, it sets nothing.
  try {
    std::ifstream file(configPath, std::ios::binary);
    if (!file)
      return {};
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
      return {};
    return parseConfigText(text);
  } catch (const std::exception &) {
    return {};
  }
}

} // namespace quendal
