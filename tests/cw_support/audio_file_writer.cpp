/*
 * Writes float samples to an audio file through libsndfile. writeAudioFile opens an
 * AudioFileWriter, writes once and closes it. The writer keeps the first error in error_ and
 * ignores later writes once it is set, so close() reports that first failure of opening or
 * writing. The destructor also closes, so a writer dropped unclosed still finishes its file.
 */
#include "tests/cw_support/audio_file_writer.h"

#include <sndfile.h>

namespace quendal::testing {

std::string writeAudioFile(const std::string &path, std::span<const float> samples, int sampleRate,
                           int channels, int format) {
  AudioFileWriter writer(path, sampleRate, channels, format);
  writer.write(samples);
  return writer.close();
}

AudioFileWriter::AudioFileWriter(const std::string &path, int sampleRate, int channels, int format)
    : channels_(channels) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    // With a null handle, sf_strerror gives the error of the failed sf_open.
    error_ = sf_strerror(nullptr);
    return;
  }
  // Clipping makes values beyond -1..1 saturate in integer formats.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  file_ = file;
}

AudioFileWriter::~AudioFileWriter() { close(); }

void AudioFileWriter::write(std::span<const float> samples) {
  auto *file = static_cast<SNDFILE *>(file_);
  if (file == nullptr || !error_.empty())
    return;
  // Frames are samples over channels, e.g. 10 samples in stereo give 5 frames; a trailing partial
  // frame is not written.
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels_));
  if (sf_writef_float(file, samples.data(), frames) != frames)
    error_ = sf_strerror(file);
}

// Nulling file_ after closing lets close() run again from the destructor without closing twice.
std::string AudioFileWriter::close() {
  if (file_ != nullptr) {
    sf_close(static_cast<SNDFILE *>(file_));
    file_ = nullptr;
  }
  return error_;
}

} // namespace quendal::testing
