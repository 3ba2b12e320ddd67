#pragma once

// Reads audio for the Morse decoder (libsndfile): files of any format
// libsndfile knows (WAV, FLAC, Ogg Vorbis, Ogg Opus, AIFF, ...) and headerless
// 16-bit little-endian mono samples from an open descriptor such as standard
// input. A reader returns outcomes and error texts; it prints nothing.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quendal::cw {

class AudioReader {
public:
  AudioReader();
  ~AudioReader();
  AudioReader(AudioReader &&) noexcept;
  AudioReader &operator=(AudioReader &&) noexcept;

  // Opens the audio file `path`. False when it cannot be opened or is not
  // audio; error() says why (libsndfile's words, e.g. "Format not
  // recognised.").
  bool openFile(const std::string &path);

  // Reads headerless 16-bit little-endian mono samples at `sampleRate` from
  // the open descriptor `descriptor` (not closed by the reader); it may be a
  // pipe. False with error() set when it cannot be read.
  bool openRawPcm16(int descriptor, int sampleRate);

  int sampleRate() const;
  int channels() const;
  // The length of the open audio in frames, as its header gives it; 0 when it
  // gives none (raw samples, a stream of unknown length).
  std::int64_t frames() const;

  // Reads the next samples of channel `channel` (0-based, below channels())
  // into `out`, scaled to -1..1. Returns how many; 0 at the end of the audio
  // or on a read error. Once it has returned 0, error() is empty when all the
  // audio was read, and otherwise says what went wrong: a failed read, or a
  // file that ends before the samples its header announces.
  std::size_t read(std::span<float> out, int channel);

  // Why the last open failed or the audio ended early; empty otherwise.
  const std::string &error() const { return error_; }

private:
  struct File;
  std::unique_ptr<File> file_;
  std::string error_;
};

} // namespace quendal::cw
