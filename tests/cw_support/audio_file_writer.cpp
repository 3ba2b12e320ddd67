#include "tests/cw_support/audio_file_writer.h"

#include <sndfile.h>

namespace quendal::testing {

std::string writeAudioFile(const std::string &path, std::span<const float> samples, int sampleRate,
                           int channels, int format) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    return sf_strerror(nullptr);
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
  std::string error;
  if (sf_writef_float(file, samples.data(), frames) != frames)
    error = sf_strerror(file);
  sf_close(file);
  return error;
}

} // namespace quendal::testing
