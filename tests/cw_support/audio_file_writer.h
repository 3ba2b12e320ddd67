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

} // namespace quendal::testing
