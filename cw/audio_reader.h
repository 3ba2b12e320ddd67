#pragma once

// Reads audio for the Morse decoder: files of any format libsndfile knows
// (WAV, FLAC, Ogg Vorbis, Ogg Opus, AIFF, ...) and headerless 16-bit
// little-endian mono samples from an open descriptor such as standard input.
// A reader returns outcomes and error texts; it prints nothing.
//
// The samples of an uncompressed WAV file (8 to 32-bit integers, floating
// point, mu-law, A-law) and raw samples are taken from the bytes with read(),
// so that a file, a pipe and a character device give the same samples and
// the same verdict: a WAV header whose data length marks the length as
// unknown (0, or a placeholder of 0x7FFFF000 or more, as recorders streaming
// to a pipe write it: 0x80000000, 0x7FFFF000, 0x7FFFFFFF, 0xFFFFFFFF) is
// read to the end, and one whose real length the data does not reach is a
// truncated file, named or piped. A FLAC file through a pipe is taken whole
// into memory first (libsndfile's FLAC decoder seeks) and read as the file
// would be; one that ends before the frames its header announces is a
// truncated file too.
//
// Error texts are words to put in a sentence: no final period, libsndfile's
// included ("Format not recognised").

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

  // What openFile() takes: anything that can be read (a pipe, a FIFO, a
  // character device), or only regular files. A FIFO is then refused without
  // waiting for a writer.
  enum class Inputs { Any, RegularFilesOnly };

  // Opens the audio file `path`. False when it cannot be opened or is not
  // audio; error() says why: the system's words ("No such file or
  // directory"), "it is a directory", "it is a FIFO (a named pipe), not a
  // regular file" (with RegularFilesOnly), or libsndfile's ("Format not
  // recognised").
  bool openFile(const std::string &path, Inputs inputs = Inputs::Any);

  // Opens the audio file on the open descriptor `descriptor` (not closed by
  // the reader), such as standard input, as openFile() opens a file.
  bool openDescriptor(int descriptor);

  // Whether the input on the open descriptor `descriptor` starts as an audio
  // file does ("RIFF", "RIFX" or "RF64" for WAV, "FORM" for AIFF, "fLaC",
  // "OggS"), looked at without taking the bytes from it: from a regular file
  // where it stands, from a pipe or FIFO once it holds them (waiting for
  // them) or has ended. False for anything else, such as headerless samples,
  // and for an input that cannot be looked into without reading it (a
  // terminal, a sound device, a socket).
  static bool startsWithAudioFile(int descriptor);

  // Reads headerless 16-bit little-endian mono samples at `sampleRate` from
  // the open descriptor `descriptor` (not closed by the reader): a file, a
  // pipe or a character device, to its end. Always true.
  bool openRawPcm16(int descriptor, int sampleRate);

  // FLAC through a pipe is taken whole into memory before it is decoded
  // (libsndfile's FLAC decoder seeks); one longer than this many bytes is
  // refused ("... larger than 512 MiB: give the file by its name").
  static constexpr std::size_t kPipedFlacLimit = std::size_t{512} << 20;
  // Another limit for the opens that follow (the tests use a small one).
  void limitPipedFlac(std::size_t bytes) { pipedFlacLimit_ = bytes; }

  int sampleRate() const;
  int channels() const;
  // The length of the open audio in frames, as its header gives it (for a
  // WAV file of unknown length, what the file holds); 0 when it is not known
  // (raw samples, a stream of unknown length).
  std::int64_t frames() const;

  // The origination date and time of a broadcast WAV (its bext chunk), as
  // written there ("2026-12-14", "10:22:03"); empty texts when the file has
  // none (recording_start.h reads them).
  struct Origination {
    std::string date;
    std::string time;
  };
  Origination origination() const;

  // Reads the next samples of channel `channel` (0-based, below channels())
  // into `out`, scaled to -1..1. Returns how many; 0 at the end of the audio
  // or on a read error. Once it has returned 0, error() is empty when all the
  // audio was read, and otherwise says what went wrong: a failed read, or a
  // WAV or FLAC file that ends before the samples its header announces ("the
  // file ends N sample frames before the end its header announces"). A part
  // of a frame at the end is no sample.
  std::size_t read(std::span<float> out, int channel);

  // Why the last open failed or the audio ended early; empty otherwise.
  const std::string &error() const { return error_; }

private:
  struct File;
  // Opens the audio on `file`'s descriptor.
  bool open(std::unique_ptr<File> file);
  std::unique_ptr<File> file_;
  std::string error_;
  std::size_t pipedFlacLimit_ = kPipedFlacLimit;
};

} // namespace quendal::cw
