// AudioReader: the samples of every uncompressed WAV encoding, raw samples
// from any readable descriptor, and what it says about inputs it refuses.

#include "cw/audio_reader.h"
#include "tests/cw_support/audio_file_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quendal::cw::AudioReader;
using quendal::testing::writeAudioFile;

class AudioReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("audio-reader-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string &name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Every sample of channel `channel`, as AudioReader reads them.
std::vector<float> readAll(AudioReader &reader, int channel) {
  std::vector<float> samples;
  std::vector<float> block(1000);
  while (const std::size_t got = reader.read(block, channel))
    samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  return samples;
}

// Every sample of channel `channel`, as libsndfile reads them.
std::vector<float> readWithLibsndfile(const std::string &path, int channel) {
  SF_INFO info{};
  SNDFILE *handle = sf_open(path.c_str(), SFM_READ, &info);
  if (handle == nullptr)
    return {};
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(handle, frames.data(), info.frames);
  sf_close(handle);
  std::vector<float> samples;
  for (std::size_t i = static_cast<std::size_t>(channel); i < frames.size();
       i += static_cast<std::size_t>(info.channels))
    samples.push_back(frames[i]);
  return samples;
}

struct Encoding {
  const char *name;
  int format;
};

// The encodings whose samples the reader reads itself.
const Encoding kEncodings[] = {
    {"Unsigned8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
    {"Signed16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"Signed24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"Signed32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
    {"Float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"Double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
    {"MuLaw", SF_FORMAT_WAV | SF_FORMAT_ULAW},
    {"ALaw", SF_FORMAT_WAV | SF_FORMAT_ALAW},
    {"Extensible16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
    {"BigEndian16", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
    {"BigEndian24", SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG},
};

class EveryEncoding : public AudioReaderTest, public ::testing::WithParamInterface<Encoding> {};

TEST_P(EveryEncoding, ReadsTheSamplesLibsndfileReads) {
  // Three channels, so that a channel's place in the frame counts; every
  // level from below full scale to above it, and the extremes.
  std::vector<float> samples;
  for (int i = 0; i < 3000; ++i) {
    samples.push_back(std::sin(0.01f * static_cast<float>(i)) * 1.2f);
    samples.push_back(static_cast<float>(i % 512) / 256.0f - 1.0f);
    samples.push_back(i % 2 == 0 ? 1.0f : -1.0f);
  }
  const std::string path = file("encoded.wav");
  ASSERT_EQ(writeAudioFile(path, samples, 8000, 3, GetParam().format), "");
  for (int channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    AudioReader reader;
    ASSERT_TRUE(reader.openFile(path)) << reader.error();
    EXPECT_EQ(reader.frames(), 3000);
    const std::vector<float> expected = readWithLibsndfile(path, channel);
    ASSERT_EQ(expected.size(), 3000u);
    EXPECT_EQ(readAll(reader, channel), expected);
    EXPECT_EQ(reader.error(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(AudioReader, EveryEncoding, ::testing::ValuesIn(kEncodings),
                         [](const auto &info) { return std::string(info.param.name); });

// Standard input may be any readable descriptor: a character device gives
// samples as a pipe does.
TEST_F(AudioReaderTest, RawSamplesFromACharacterDevice) {
  const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  AudioReader reader;
  ASSERT_TRUE(reader.openRawPcm16(zero, 8000)) << reader.error();
  std::vector<float> block(4096, 1.0f);
  EXPECT_EQ(reader.read(block, 0), block.size()) << reader.error();
  EXPECT_EQ(block, std::vector<float>(4096, 0.0f));
  ::close(zero);
}

// A pipe that ends in the middle of a sample: the whole samples before it.
TEST_F(AudioReaderTest, RawSamplesUpToTheLastWholeOne) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const unsigned char bytes[] = {0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F, 0x12};
  ASSERT_EQ(::write(ends[1], bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
  ::close(ends[1]);
  AudioReader reader;
  ASSERT_TRUE(reader.openRawPcm16(ends[0], 8000));
  EXPECT_EQ(readAll(reader, 0), (std::vector<float>{0.5f, -0.5f, 32767.0f / 32768.0f}));
  EXPECT_EQ(reader.error(), "");
  ::close(ends[0]);
}

// Reads everything left on `descriptor`.
std::string drain(int descriptor) {
  std::string bytes;
  char block[4096];
  for (ssize_t got; (got = ::read(descriptor, block, sizeof block)) != 0;) {
    if (got < 0 && errno == EAGAIN) {
      ::usleep(1000);
      continue;
    }
    if (got < 0)
      break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  return bytes;
}

// What standard input starts with decides how it is read: the reader looks
// at its first bytes and leaves them there, also when they come through a
// pipe a few at a time, and also from a non-blocking pipe.
TEST_F(AudioReaderTest, LooksAtThePipesFirstBytesAndLeavesThem) {
  struct Case {
    const char *name;
    std::vector<std::string> writes; // with a pause after each
    bool audioFile;
  };
  const Case cases[] = {
      {"WAV in one write", {"RIFF\x24\0\0\0WAVE"}, true},
      {"WAV a byte at a time", {"R", "I", "F", "F...."}, true},
      {"FLAC", {"fL", "aC\0\0\0\x22"}, true},
      {"Ogg", {"OggS"}, true},
      {"headerless samples", {"\x12\x34\x56\x78\x9a"}, false},
      {"too short for a header", {"RIF"}, false},
      {"empty", {}, false},
  };
  for (const bool nonBlocking : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (nonBlocking ? ", non-blocking" : ""));
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      if (nonBlocking)
        ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
      std::thread writer([&] {
        for (const std::string &bytes : c.writes) {
          ::usleep(20'000);
          ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()),
                    static_cast<ssize_t>(bytes.size()));
        }
        ::close(ends[1]);
      });
      EXPECT_EQ(AudioReader::startsWithAudioFile(ends[0]), c.audioFile);
      writer.join();
      std::string sent;
      for (const std::string &bytes : c.writes)
        sent += bytes;
      EXPECT_EQ(drain(ends[0]), sent);
      ::close(ends[0]);
    }
  }
}

// An audio file on an open descriptor reads as the same file by its name,
// through a pipe and from a regular file.
TEST_F(AudioReaderTest, AudioFileOnAnOpenDescriptor) {
  std::vector<float> samples;
  for (int i = 0; i < 5000; ++i)
    samples.push_back(std::sin(0.02f * static_cast<float>(i)) * 0.5f);
  const std::string path = file("on-descriptor.wav");
  ASSERT_EQ(writeAudioFile(path, samples, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16), "");
  const std::vector<float> expected = readWithLibsndfile(path, 0);

  const int regular = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(regular, 0);
  EXPECT_TRUE(AudioReader::startsWithAudioFile(regular));
  AudioReader fromFile;
  ASSERT_TRUE(fromFile.openDescriptor(regular)) << fromFile.error();
  EXPECT_EQ(readAll(fromFile, 0), expected);
  ::close(regular);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char block[1000];
    for (ssize_t got; (got = ::read(source, block, sizeof block)) > 0;)
      ASSERT_EQ(::write(ends[1], block, static_cast<std::size_t>(got)), got);
    ::close(source);
    ::close(ends[1]);
  });
  EXPECT_TRUE(AudioReader::startsWithAudioFile(ends[0]));
  AudioReader fromPipe;
  ASSERT_TRUE(fromPipe.openDescriptor(ends[0])) << fromPipe.error();
  EXPECT_EQ(readAll(fromPipe, 0), expected);
  EXPECT_EQ(fromPipe.error(), "");
  writer.join();
  ::close(ends[0]);
}

// Writes `bytes` to a new pipe from a thread of its own; the reading end.
class PipeWriter {
public:
  explicit PipeWriter(std::string bytes) : bytes_(std::move(bytes)) {
    if (::pipe(ends_) != 0)
      return;
    thread_ = std::thread([this] {
      // A reader that stops early makes a write fail with EPIPE, and no
      // SIGPIPE ends the test.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      for (std::size_t at = 0; at < bytes_.size();) {
        const ssize_t put = ::write(ends_[1], bytes_.data() + at, bytes_.size() - at);
        if (put <= 0)
          break; // the reader stopped reading
        at += static_cast<std::size_t>(put);
      }
      ::close(ends_[1]);
    });
  }
  ~PipeWriter() {
    if (ends_[0] >= 0)
      ::close(ends_[0]); // a writer still writing gets EPIPE
    if (thread_.joinable())
      thread_.join();
  }
  int descriptor() const { return ends_[0]; }

private:
  std::string bytes_;
  int ends_[2] = {-1, -1};
  std::thread thread_;
};

std::string bytesOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Noise a FLAC encoder cannot squeeze much: about two bytes a sample.
std::vector<float> noise(std::size_t count) {
  std::vector<float> samples(count);
  std::uint32_t state = 1;
  for (float &sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<float>(state >> 8) / (1 << 24) - 0.5f;
  }
  return samples;
}

// A FLAC recording cut short is told by the frames its header announces,
// however many frames are read at a time (libsndfile reports it for some
// read sizes only); a whole one is read to its end without a word.
TEST_F(AudioReaderTest, CutFlacIsToldWhateverTheReadSize) {
  const std::vector<float> samples = noise(20000);
  const std::string path = file("whole.flac");
  ASSERT_EQ(writeAudioFile(path, samples, 8000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16), "");
  const std::string whole = bytesOf(path);
  for (const int percent : {25, 50, 75, 95, 100}) {
    const std::string cut = file("cut.flac");
    std::ofstream(cut, std::ios::binary)
        << whole.substr(0, whole.size() * static_cast<std::size_t>(percent) / 100);
    for (const std::size_t blockSize : {1000u, 4096u, 8192u}) {
      SCOPED_TRACE(std::to_string(percent) + " %, blocks of " + std::to_string(blockSize));
      AudioReader reader;
      ASSERT_TRUE(reader.openFile(cut)) << reader.error();
      EXPECT_EQ(reader.frames(), 20000);
      std::vector<float> block(blockSize);
      std::size_t read = 0;
      while (const std::size_t got = reader.read(block, 0))
        read += got;
      if (percent == 100) {
        EXPECT_EQ(read, 20000u);
        EXPECT_EQ(reader.error(), "");
      } else {
        EXPECT_LT(read, 20000u);
        EXPECT_EQ(reader.error(), "the file ends " + std::to_string(20000 - read) +
                                      " sample frames before the end its header announces");
      }
    }
  }
}

// FLAC through a pipe gives what the file gives, up to a limit on what is
// held in memory to decode it.
TEST_F(AudioReaderTest, FlacThroughAPipe) {
  const std::vector<float> samples = noise(600'000);
  const std::string path = file("piped.flac");
  ASSERT_EQ(writeAudioFile(path, samples, 8000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16), "");
  const std::string bytes = bytesOf(path);
  ASSERT_GT(bytes.size(), std::size_t{1} << 20);
  {
    PipeWriter pipe(bytes);
    AudioReader reader;
    ASSERT_TRUE(reader.openDescriptor(pipe.descriptor())) << reader.error();
    EXPECT_EQ(reader.frames(), 600'000);
    EXPECT_EQ(readAll(reader, 0), readWithLibsndfile(path, 0));
    EXPECT_EQ(reader.error(), "");
  }
  {
    PipeWriter pipe(bytes);
    AudioReader reader;
    reader.limitPipedFlac(std::size_t{1} << 20);
    EXPECT_FALSE(reader.openDescriptor(pipe.descriptor()));
    EXPECT_EQ(reader.error(), "FLAC through a pipe is held in memory to be decoded, and this one "
                              "is larger than 1 MiB: give the file by its name");
  }
}

// The window listens to regular files only: anything else is refused before
// anything is read from it, and a FIFO without a writer does not block.
TEST_F(AudioReaderTest, RegularFilesOnlyWhenAsked) {
  const std::string fifo = file("fifo.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(file("folder.wav"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {file("folder.wav"), "it is a directory"},
      {"/dev/zero", "it is a character device, not a regular file"},
      {fifo, "it is a FIFO (a named pipe), not a regular file"},
  };
  for (const Case &c : cases) {
    AudioReader reader;
    EXPECT_FALSE(reader.openFile(c.path, AudioReader::Inputs::RegularFilesOnly)) << c.path;
    EXPECT_EQ(reader.error(), c.reason);
  }
}

} // namespace
