#include "cw/audio_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quendal::cw {
namespace {

// The uncompressed encodings whose samples the reader takes from the bytes
// itself; None: libsndfile decodes them.
enum class Encoding {
  None,
  Unsigned8,
  Signed16,
  Signed24,
  Signed32,
  Float32,
  Float64,
  MuLaw,
  ALaw
};

Encoding encodingOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
  case SF_FORMAT_PCM_U8: return Encoding::Unsigned8;
  case SF_FORMAT_PCM_16: return Encoding::Signed16;
  case SF_FORMAT_PCM_24: return Encoding::Signed24;
  case SF_FORMAT_PCM_32: return Encoding::Signed32;
  case SF_FORMAT_FLOAT: return Encoding::Float32;
  case SF_FORMAT_DOUBLE: return Encoding::Float64;
  case SF_FORMAT_ULAW: return Encoding::MuLaw;
  case SF_FORMAT_ALAW: return Encoding::ALaw;
  default: return Encoding::None;
  }
}

int bytesPerSample(Encoding encoding) {
  switch (encoding) {
  case Encoding::Unsigned8:
  case Encoding::MuLaw:
  case Encoding::ALaw: return 1;
  case Encoding::Signed16: return 2;
  case Encoding::Signed24: return 3;
  case Encoding::Signed32:
  case Encoding::Float32: return 4;
  case Encoding::Float64: return 8;
  case Encoding::None: break;
  }
  return 0;
}

// The G.711 expansions (ITU-T G.711), to 16-bit values.
int fromMuLaw(unsigned char code) {
  code = static_cast<unsigned char>(~code);
  const int magnitude = (((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4);
  return (code & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84;
}

int fromALaw(unsigned char code) {
  code ^= 0x55;
  const int segment = (code & 0x70) >> 4;
  int magnitude = (code & 0x0F) << 4;
  magnitude = segment == 0 ? magnitude + 8 : (magnitude + 0x108) << (segment - 1);
  return (code & 0x80) != 0 ? magnitude : -magnitude;
}

// The `count` bytes at `bytes` as an unsigned number in the file's byte order.
std::uint64_t unsignedAt(const unsigned char *bytes, int count, bool bigEndian) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    const int byte = bigEndian ? i : count - 1 - i;
    value = (value << 8) | bytes[byte];
  }
  return value;
}

// One sample, scaled to -1..1 as libsndfile scales it (integers divided by
// their full scale, floating point as it is).
float sampleAt(const unsigned char *bytes, Encoding encoding, bool bigEndian) {
  constexpr float k8 = 1.0f / 0x80;
  constexpr float k16 = 1.0f / 0x8000;
  constexpr float k24 = 1.0f / 0x800000;
  constexpr float k32 = 1.0f / 0x80000000u;
  switch (encoding) {
  case Encoding::Unsigned8: return static_cast<float>(bytes[0] - 128) * k8;
  case Encoding::Signed16:
    return static_cast<float>(static_cast<std::int16_t>(unsignedAt(bytes, 2, bigEndian))) * k16;
  case Encoding::Signed24: {
    // Up into the top 24 bits of 32 for the sign, then back.
    const auto high = static_cast<std::uint32_t>(unsignedAt(bytes, 3, bigEndian) << 8);
    return static_cast<float>(static_cast<std::int32_t>(high) / 256) * k24;
  }
  case Encoding::Signed32:
    return static_cast<float>(static_cast<std::int32_t>(unsignedAt(bytes, 4, bigEndian))) * k32;
  case Encoding::Float32:
    return std::bit_cast<float>(static_cast<std::uint32_t>(unsignedAt(bytes, 4, bigEndian)));
  case Encoding::Float64:
    return static_cast<float>(std::bit_cast<double>(unsignedAt(bytes, 8, bigEndian)));
  case Encoding::MuLaw: return static_cast<float>(fromMuLaw(bytes[0])) * k16;
  case Encoding::ALaw: return static_cast<float>(fromALaw(bytes[0])) * k16;
  case Encoding::None: break;
  }
  return 0;
}

// The length in bytes that the header's "data" chunk announces, or -1 when
// the file has none that libsndfile reports.
long long announcedDataBytes(SNDFILE *handle) {
  SF_CHUNK_INFO wanted{};
  std::memcpy(wanted.id, "data", 4);
  wanted.id_size = 4;
  SF_CHUNK_ITERATOR *chunk = sf_get_chunk_iterator(handle, &wanted);
  if (chunk == nullptr)
    return -1;
  SF_CHUNK_INFO found{};
  if (sf_get_chunk_size(chunk, &found) != SF_ERR_NO_ERROR)
    return -1;
  return found.datalen;
}

// A data length that a WAV header gives when the length is not known, as
// recorders write it while streaming to a pipe: 0, or a value near or above
// 2 GiB (arecord 0x80000000, sox 0x7FFFF000, others 0x7FFFFFFF or
// 0xFFFFFFFF). Such data is read to the end of the input. Any shorter length
// is the real one, and data that ends before it is a truncated file.
constexpr long long kSmallestPlaceholderLength = 0x7FFFF000;

bool marksUnknownLength(long long dataBytes) {
  return dataBytes <= 0 || dataBytes >= kSmallestPlaceholderLength;
}

// The first bytes of the audio files read from any input, standard input
// included: WAV ("RIFF", big-endian "RIFX", "RF64"), AIFF ("FORM"), FLAC and
// Ogg.
constexpr std::size_t kSignatureBytes = 4;
constexpr const char *kAudioFileSignatures[] = {"RIFF", "RIFX", "RF64", "FORM", "fLaC", "OggS"};

bool startsWith(const unsigned char *bytes, std::size_t count, const char *signature) {
  return count >= kSignatureBytes && std::memcmp(bytes, signature, kSignatureBytes) == 0;
}

// Reads from the pipe `from` all `count` bytes it holds.
bool readAll(int from, unsigned char *into, std::size_t count) {
  while (count > 0) {
    const ssize_t got = ::read(from, into, count);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    into += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

// Waits until `descriptor` has something to read (it may be non-blocking).
void awaitInput(int descriptor) {
  pollfd ready{descriptor, POLLIN, 0};
  ::poll(&ready, 1, -1);
}

// The first `count` bytes of the pipe or FIFO `descriptor`, copied with tee()
// into a pipe of the reader's own, so that they stay in `descriptor`. Waits
// until the pipe holds `count` bytes or its writers have gone; returns how
// many it holds, or -1 on an error.
ssize_t peekPipe(int descriptor, unsigned char *into, std::size_t count) {
  int copy[2];
  if (::pipe2(copy, O_CLOEXEC) != 0)
    return -1;
  ssize_t seen = -1;
  bool writersGone = false;
  for (;;) {
    const ssize_t got = ::tee(descriptor, copy[1], count, 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && errno == EAGAIN) {
      awaitInput(descriptor);
      continue;
    }
    if (got < 0 || !readAll(copy[0], into, static_cast<std::size_t>(got)))
      break;
    seen = got;
    // Fewer bytes than wanted: more may come while a writer is there. Once
    // the writers have gone (POLLHUP), one more look takes what they left.
    if (got == 0 || static_cast<std::size_t>(got) >= count || writersGone)
      break;
    pollfd state{descriptor, POLLIN, 0};
    ::poll(&state, 1, 0);
    writersGone = (state.revents & POLLHUP) != 0;
    if (!writersGone)
      ::usleep(2000);
  }
  ::close(copy[0]);
  ::close(copy[1]);
  return seen;
}

// The first `count` bytes of the input on `descriptor`, looked at without
// taking them from it: a regular file from where it stands, a pipe or FIFO
// once it holds them or has ended. How many it saw (fewer at the end of the
// input), or -1 when the input cannot be looked into without reading it (a
// terminal, a device, a socket) or an error.
ssize_t peek(int descriptor, const struct stat &status, unsigned char *into, std::size_t count) {
  if (S_ISFIFO(status.st_mode))
    return peekPipe(descriptor, into, count);
  if (!S_ISREG(status.st_mode))
    return -1;
  const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
  if (at < 0)
    return -1;
  std::size_t seen = 0;
  while (seen < count) {
    const ssize_t got =
        ::pread(descriptor, into + seen, count - seen, at + static_cast<off_t>(seen));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return -1;
    if (got == 0)
      break;
    seen += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(seen);
}

// libsndfile's words for what went wrong ("Error : flac decoder lost sync.")
// as the reader gives its own: without the "Error : " and the final period,
// so that whoever shows them can end the sentence.
std::string inOwnWords(const char *text) {
  std::string_view words = text != nullptr ? text : "";
  constexpr std::string_view kPrefix = "Error : ";
  if (words.starts_with(kPrefix))
    words.remove_prefix(kPrefix.size());
  while (!words.empty() && (words.back() == '.' || words.back() == ' ' || words.back() == '\n'))
    words.remove_suffix(1);
  return std::string(words);
}

// Why audio that ends `framesMissing` frames early is refused.
std::string endsEarly(long long framesMissing) {
  return "the file ends " + std::to_string(framesMissing) +
         " sample frames before the end its header announces";
}

// Copies the rest of the input on `descriptor` into an anonymous file in
// memory, up to `limit` bytes, and returns that file's descriptor at its
// start; -1, with `error` set, when the input is longer or a read or write
// fails.
int copyIntoMemory(int descriptor, std::size_t limit, const char *format, std::string &error) {
  const int memory = ::memfd_create("quendal piped FLAC", MFD_CLOEXEC);
  if (memory < 0) {
    error = std::strerror(errno);
    return -1;
  }
  std::vector<unsigned char> block(1 << 16);
  std::size_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(descriptor, block.data(), block.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      awaitInput(descriptor);
      continue;
    }
    if (got < 0)
      error = std::strerror(errno);
    if (got <= 0)
      break;
    copied += static_cast<std::size_t>(got);
    if (copied > limit) {
      error = std::string(format) +
              " through a pipe is held in memory to be decoded, and this one is larger than " +
              std::to_string(limit >> 20) + " MiB: give the file by its name";
      break;
    }
    for (std::size_t written = 0; written < static_cast<std::size_t>(got);) {
      const ssize_t put =
          ::write(memory, block.data() + written, static_cast<std::size_t>(got) - written);
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0) {
        error = std::strerror(put < 0 ? errno : EIO);
        break;
      }
      written += static_cast<std::size_t>(put);
    }
    if (!error.empty())
      break;
  }
  if (!error.empty() || ::lseek(memory, 0, SEEK_SET) != 0) {
    if (error.empty())
      error = std::strerror(errno);
    ::close(memory);
    return -1;
  }
  return memory;
}

const char *kindOf(mode_t mode) {
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISFIFO(mode))
    return "a FIFO (a named pipe)";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "no regular file";
}

} // namespace

struct AudioReader::File {
  SNDFILE *handle = nullptr; // null for raw samples
  SF_INFO info{};
  int descriptor = -1;
  bool ownsDescriptor = false;
  // Samples that the reader takes from `descriptor` itself; None: through
  // libsndfile.
  Encoding encoding = Encoding::None;
  bool bigEndian = false;
  std::size_t frameBytes = 0;
  long long framesLeft = -1;    // of the length the header announces; -1: to the end
  std::int64_t knownFrames = 0; // what frames() says
  // Through libsndfile: the frames a FLAC header announces (-1: not known),
  // and those read so far.
  long long announcedFrames = -1;
  long long framesRead = 0;
  std::vector<unsigned char> bytes;
  std::size_t held = 0; // bytes of `bytes` read but not yet handed out: part of a frame
  std::vector<float> interleaved;
  bool ended = false;

  ~File() {
    if (handle != nullptr)
      sf_close(handle);
    if (ownsDescriptor)
      ::close(descriptor);
  }

  // Reads the next frames of the bytes into `out`; 0 at the end of the
  // audio or on an error (`error` then says what went wrong).
  std::size_t readBytes(std::span<float> out, int channel, std::string &error);
};

std::size_t AudioReader::File::readBytes(std::span<float> out, int channel, std::string &error) {
  std::size_t wanted = out.size();
  if (framesLeft >= 0)
    wanted =
        static_cast<std::size_t>(std::min<long long>(framesLeft, static_cast<long long>(wanted)));
  if (wanted == 0)
    return 0;
  bytes.resize(wanted * frameBytes);
  // One read at a time, as much as the input has, but at least a whole frame.
  while (held < frameBytes) {
    const ssize_t got = ::read(descriptor, bytes.data() + held, bytes.size() - held);
    if (got > 0) {
      held += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0)
      break;
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever opened it.
      awaitInput(descriptor);
      continue;
    }
    error = std::strerror(errno);
    return 0;
  }
  const std::size_t frames = held / frameBytes;
  if (frames == 0) {
    // The end; a part of a frame before it is no sample.
    if (framesLeft > 0)
      error = endsEarly(framesLeft);
    return 0;
  }
  const std::size_t sampleBytes = frameBytes / static_cast<std::size_t>(info.channels);
  const unsigned char *first = bytes.data() + static_cast<std::size_t>(channel) * sampleBytes;
  for (std::size_t i = 0; i < frames; ++i)
    out[i] = sampleAt(first + i * frameBytes, encoding, bigEndian);
  const std::size_t used = frames * frameBytes;
  std::memmove(bytes.data(), bytes.data() + used, held - used);
  held -= used;
  if (framesLeft >= 0)
    framesLeft -= static_cast<long long>(frames);
  return frames;
}

AudioReader::AudioReader() = default;
AudioReader::~AudioReader() = default;
AudioReader::AudioReader(AudioReader &&) noexcept = default;
AudioReader &AudioReader::operator=(AudioReader &&) noexcept = default;

bool AudioReader::openFile(const std::string &path, Inputs inputs) {
  file_.reset();
  auto file = std::make_unique<File>();
  // Opened without waiting for a writer when only a regular file will do: a
  // FIFO is then refused at once.
  const bool regularOnly = inputs == Inputs::RegularFilesOnly;
  file->descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
  if (file->descriptor < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  file->ownsDescriptor = true;
  struct stat status {};
  if (::fstat(file->descriptor, &status) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(status.st_mode) || (regularOnly && !S_ISREG(status.st_mode))) {
    error_ = std::string("it is ") + kindOf(status.st_mode);
    if (!S_ISDIR(status.st_mode))
      error_ += ", not a regular file";
    return false;
  }
  if (regularOnly)
    ::fcntl(file->descriptor, F_SETFL, ::fcntl(file->descriptor, F_GETFL) & ~O_NONBLOCK);
  return open(std::move(file));
}

bool AudioReader::openDescriptor(int descriptor) {
  file_.reset();
  auto file = std::make_unique<File>();
  file->descriptor = descriptor;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    error_ = "it is a directory";
    return false;
  }
  return open(std::move(file));
}

bool AudioReader::startsWithAudioFile(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0)
    return false;
  unsigned char start[kSignatureBytes];
  const ssize_t seen = peek(descriptor, status, start, sizeof start);
  if (seen < 0)
    return false;
  return std::any_of(std::begin(kAudioFileSignatures), std::end(kAudioFileSignatures),
                     [&](const char *signature) {
                       return startsWith(start, static_cast<std::size_t>(seen), signature);
                     });
}

bool AudioReader::open(std::unique_ptr<File> file) {
  struct stat status {};
  if (::fstat(file->descriptor, &status) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  unsigned char start[kSignatureBytes];
  const ssize_t seen =
      S_ISFIFO(status.st_mode) ? peek(file->descriptor, status, start, sizeof start) : 0;
  const bool flac = seen > 0 && startsWith(start, static_cast<std::size_t>(seen), "fLaC");
  // An MPEG stream starts with a tag ("ID3") or a frame's sync (eleven bits
  // set).
  const bool mpeg = seen >= 3 && ((start[0] == 0xFF && (start[1] & 0xE0) == 0xE0) ||
                                  startsWith(start, static_cast<std::size_t>(seen), "ID3"));
  if (flac || mpeg) {
    // libsndfile's FLAC decoder seeks, which a pipe cannot, and its MPEG
    // decoder reads past its buffer when it takes a pipe: such a stream is
    // taken whole into memory first and read from there as from a file, so
    // that it gets a file's verdict.
    error_.clear();
    const int memory =
        copyIntoMemory(file->descriptor, pipedFlacLimit_, flac ? "FLAC" : "MPEG audio", error_);
    if (memory < 0)
      return false;
    if (file->ownsDescriptor)
      ::close(file->descriptor);
    file->descriptor = memory;
    file->ownsDescriptor = true;
    if (::fstat(file->descriptor, &status) != 0) {
      error_ = std::strerror(errno);
      return false;
    }
  }
  file->handle = sf_open_fd(file->descriptor, SFM_READ, &file->info, SF_FALSE);
  if (file->handle == nullptr) {
    error_ = inOwnWords(sf_strerror(nullptr));
    return false;
  }
  const int major = file->info.format & SF_FORMAT_TYPEMASK;
  const Encoding encoding = encodingOf(file->info.format);
  if ((major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) && encoding != Encoding::None) {
    // The samples of an uncompressed WAV come from the bytes, in a file and
    // in a pipe alike: libsndfile has read the header up to the data, but
    // it counts the frames from the header's length. That length may mark
    // the length as unknown (0, or a placeholder near 2 GiB or above: read
    // to the end), and a real one that the data does not reach is a
    // truncated file.
    file->encoding = encoding;
    file->frameBytes = static_cast<std::size_t>(bytesPerSample(encoding)) *
                       static_cast<std::size_t>(file->info.channels);
    const bool swapped =
        sf_command(file->handle, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    file->bigEndian = swapped == (std::endian::native == std::endian::little);
    const long long announced = announcedDataBytes(file->handle);
    if (!marksUnknownLength(announced)) {
      file->framesLeft = announced / static_cast<long long>(file->frameBytes);
      file->knownFrames = file->framesLeft;
    } else if (S_ISREG(status.st_mode)) {
      const off_t dataStart = ::lseek(file->descriptor, 0, SEEK_CUR);
      if (dataStart >= 0 && dataStart <= status.st_size)
        file->knownFrames = (status.st_size - dataStart) / static_cast<long long>(file->frameBytes);
    }
  } else if (file->info.frames > 0 && file->info.frames < SF_COUNT_MAX) {
    file->knownFrames = file->info.frames;
    // A FLAC header gives the length in frames (0 when the encoder did not
    // know it): a recording that ends before it is cut short, however the
    // frames are read (libsndfile's own error comes for some read sizes
    // only). Other formats' lengths libsndfile takes from a file's size, but
    // not from a pipe's, so they are no verdict.
    if ((file->info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
      file->announcedFrames = file->info.frames;
  }
  error_.clear();
  file_ = std::move(file);
  return true;
}

bool AudioReader::openRawPcm16(int descriptor, int sampleRate) {
  file_.reset();
  auto file = std::make_unique<File>();
  file->info.samplerate = sampleRate;
  file->info.channels = 1;
  file->info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  file->descriptor = descriptor;
  file->encoding = Encoding::Signed16;
  file->frameBytes = 2;
  error_.clear();
  file_ = std::move(file);
  return true;
}

int AudioReader::sampleRate() const { return file_ ? file_->info.samplerate : 0; }
int AudioReader::channels() const { return file_ ? file_->info.channels : 0; }
std::int64_t AudioReader::frames() const { return file_ ? file_->knownFrames : 0; }

AudioReader::Origination AudioReader::origination() const {
  if (!file_ || file_->handle == nullptr)
    return {};
  SF_BROADCAST_INFO info{};
  if (sf_command(file_->handle, SFC_GET_BROADCAST_INFO, &info, sizeof info) != SF_TRUE)
    return {};
  const auto field = [](const char *text, std::size_t size) {
    return std::string(text, strnlen(text, size));
  };
  return {field(info.origination_date, sizeof info.origination_date),
          field(info.origination_time, sizeof info.origination_time)};
}

std::size_t AudioReader::read(std::span<float> out, int channel) {
  if (!file_ || file_->ended || out.empty() || channel < 0 || channel >= file_->info.channels)
    return 0;
  File &file = *file_;
  std::size_t got = 0;
  if (file.encoding != Encoding::None) {
    got = file.readBytes(out, channel, error_);
  } else {
    const auto channels = static_cast<std::size_t>(file.info.channels);
    file.interleaved.resize(out.size() * channels);
    const sf_count_t frames =
        sf_readf_float(file.handle, file.interleaved.data(), static_cast<sf_count_t>(out.size()));
    for (sf_count_t i = 0; i < frames; ++i)
      out[static_cast<std::size_t>(i)] = file.interleaved[static_cast<std::size_t>(i) * channels +
                                                          static_cast<std::size_t>(channel)];
    got = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    file.framesRead += static_cast<long long>(got);
    if (got == 0 && file.framesRead < file.announcedFrames)
      error_ = endsEarly(file.announcedFrames - file.framesRead);
    else if (got == 0 && sf_error(file.handle) != SF_ERR_NO_ERROR)
      error_ = inOwnWords(sf_strerror(file.handle));
  }
  if (got == 0)
    file.ended = true;
  return got;
}

} // namespace quendal::cw
