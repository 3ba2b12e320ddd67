// Feeds the audio reader arbitrary bytes as a file, through a pipe and as
// standard input, read in blocks of arbitrary sizes, and checks what it
// promises about its reads.
//
// Input layout: byte 0 says how the rest is given (bits 0-1: 0 a regular file,
// 1 a pipe, 2 a non-blocking pipe, 3 as quendal-cw reads standard input: an
// audio file when it starts as one, else headerless samples), bits 2-7 the
// block size; byte 1 the channel read. The rest is the input.

#include "cw/audio_reader.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using quendal::cw::AudioReader;

// The bytes in an anonymous file, at its start; -1 when it cannot be made.
int regularFileOf(const std::uint8_t *data, std::size_t size) {
  const int file = ::memfd_create("audio reader fuzz", MFD_CLOEXEC);
  if (file < 0)
    return -1;
  if (::write(file, data, size) != static_cast<ssize_t>(size) || ::lseek(file, 0, SEEK_SET) != 0) {
    ::close(file);
    return -1;
  }
  return file;
}

void readToTheEnd(AudioReader &reader, std::size_t blockSize, int channel) {
  if (reader.channels() <= 0 || reader.frames() < 0)
    std::abort();
  channel %= reader.channels();
  std::vector<float> block(blockSize);
  // Some inputs decode to many frames (a header that announces more than
  // the bytes hold is cut short; headerless input is what it is): enough
  // for every path, not more.
  for (int reads = 0; reads < 4096; ++reads) {
    const std::size_t got = reader.read(block, channel);
    if (got > block.size())
      std::abort();
    if (got == 0) {
      // The end stays the end, with the same words.
      const std::string error = reader.error();
      if (reader.read(block, channel) != 0 || reader.error() != error)
        std::abort();
      return;
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // A reader that stops early leaves the pipe's writer with EPIPE, not a
  // signal.
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2)
    return 0;
  const int how = data[0] & 3;
  const std::size_t blockSize = 1 + static_cast<std::size_t>(data[0] >> 2) * 157;
  const int channel = data[1];
  data += 2;
  size -= 2;

  AudioReader reader;
  reader.limitPipedFlac(std::size_t{1} << 20);
  if (how == 0) {
    const int file = regularFileOf(data, size);
    if (file < 0)
      return 0;
    if (reader.openDescriptor(file))
      readToTheEnd(reader, blockSize, channel);
    else if (reader.error().empty())
      std::abort(); // a refusal says why
    ::close(file);
    return 0;
  }

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    return 0;
  if (how == 2)
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  std::thread writer([&] {
    // In two writes, so that a header may arrive in parts.
    const std::size_t first = std::min<std::size_t>(size, 3);
    if (::write(ends[1], data, first) == static_cast<ssize_t>(first) && size > first) {
      for (std::size_t at = first; at < size;) {
        const ssize_t put = ::write(ends[1], data + at, size - at);
        if (put <= 0)
          break;
        at += static_cast<std::size_t>(put);
      }
    }
    ::close(ends[1]);
  });
  bool opened = false;
  if (how == 3 && !AudioReader::startsWithAudioFile(ends[0]))
    opened = reader.openRawPcm16(ends[0], 8000);
  else
    opened = reader.openDescriptor(ends[0]);
  if (opened)
    readToTheEnd(reader, blockSize, channel);
  else if (reader.error().empty())
    std::abort();
  reader = AudioReader();
  ::close(ends[0]);
  writer.join();
  return 0;
}
