#pragma once

// Writes test audio files (libsndfile).

#include <span>
#include <string>

namespace quendal::testing {

// Writes `samples` (interleaved when channels > 1) as a file of `format`, a
// libsndfile format such as SF_FORMAT_WAV | SF_FORMAT_PCM_16, clipping
// samples beyond -1..1. Returns an empty string, or why it failed.
std::string writeAudioFile(const std::string &path, std::span<const float> samples, int sampleRate,
                           int channels, int format);

// The same, block by block, for signals too long to hold at once.
class AudioFileWriter {
public:
  AudioFileWriter(const std::string &path, int sampleRate, int channels, int format);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter &) = delete;
  AudioFileWriter &operator=(const AudioFileWriter &) = delete;

  void write(std::span<const float> samples);
  // Closes the file; returns an empty string, or why opening or a write
  // failed.
  std::string close();

private:
  void *file_ = nullptr; // SNDFILE
  int channels_;
  std::string error_;
};

} // namespace quendal::testing
