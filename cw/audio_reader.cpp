#include "cw/audio_reader.h"

#include <sndfile.h>

#include <vector>

namespace quendal::cw {
namespace {

// Bytes per sample of the uncompressed encodings whose length a WAV header
// states exactly; 0 for the others.
int bytesPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
  case SF_FORMAT_PCM_S8:
  case SF_FORMAT_PCM_U8:
  case SF_FORMAT_ULAW:
  case SF_FORMAT_ALAW: return 1;
  case SF_FORMAT_PCM_16: return 2;
  case SF_FORMAT_PCM_24: return 3;
  case SF_FORMAT_PCM_32:
  case SF_FORMAT_FLOAT: return 4;
  case SF_FORMAT_DOUBLE: return 8;
  default: return 0;
  }
}

// The length in bytes that the header's "data" chunk announces, or -1 when
// the file has none that libsndfile reports.
long long announcedDataBytes(SNDFILE *handle) {
  SF_CHUNK_INFO wanted{};
  wanted.id[0] = 'd';
  wanted.id[1] = 'a';
  wanted.id[2] = 't';
  wanted.id[3] = 'a';
  wanted.id_size = 4;
  SF_CHUNK_ITERATOR *chunk = sf_get_chunk_iterator(handle, &wanted);
  if (chunk == nullptr)
    return -1;
  SF_CHUNK_INFO found{};
  if (sf_get_chunk_size(chunk, &found) != SF_ERR_NO_ERROR)
    return -1;
  return found.datalen;
}

} // namespace

struct AudioReader::File {
  SNDFILE *handle = nullptr;
  SF_INFO info{};
  std::vector<float> interleaved;
  long long missingFrames = 0; // frames the header announces beyond the file's end
  bool ended = false;
  ~File() {
    if (handle != nullptr)
      sf_close(handle);
  }
};

AudioReader::AudioReader() = default;
AudioReader::~AudioReader() = default;
AudioReader::AudioReader(AudioReader &&) noexcept = default;
AudioReader &AudioReader::operator=(AudioReader &&) noexcept = default;

bool AudioReader::openFile(const std::string &path) {
  auto file = std::make_unique<File>();
  file->handle = sf_open(path.c_str(), SFM_READ, &file->info);
  if (file->handle == nullptr) {
    error_ = sf_strerror(nullptr);
    file_.reset();
    return false;
  }
  const int major = file->info.format & SF_FORMAT_TYPEMASK;
  const int bytes = bytesPerSample(file->info.format);
  if ((major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) && bytes > 0) {
    // libsndfile quietly shortens a WAV file that was cut off; its header
    // still tells how long it should be.
    const long long announced = announcedDataBytes(file->handle);
    const long long frameBytes = static_cast<long long>(bytes) * file->info.channels;
    if (announced > 0 && announced / frameBytes > file->info.frames)
      file->missingFrames = announced / frameBytes - file->info.frames;
  }
  error_.clear();
  file_ = std::move(file);
  return true;
}

bool AudioReader::openRawPcm16(int descriptor, int sampleRate) {
  auto file = std::make_unique<File>();
  file->info.samplerate = sampleRate;
  file->info.channels = 1;
  file->info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  file->handle = sf_open_fd(descriptor, SFM_READ, &file->info, 0);
  if (file->handle == nullptr) {
    error_ = sf_strerror(nullptr);
    file_.reset();
    return false;
  }
  error_.clear();
  file_ = std::move(file);
  return true;
}

int AudioReader::sampleRate() const { return file_ ? file_->info.samplerate : 0; }
int AudioReader::channels() const { return file_ ? file_->info.channels : 0; }

std::int64_t AudioReader::frames() const {
  if (!file_ || file_->info.frames <= 0 || file_->info.frames >= SF_COUNT_MAX)
    return 0;
  return file_->info.frames;
}

std::size_t AudioReader::read(std::span<float> out, int channel) {
  if (!file_ || file_->ended || out.empty() || channel < 0 || channel >= file_->info.channels)
    return 0;
  File &file = *file_;
  const auto channels = static_cast<std::size_t>(file.info.channels);
  file.interleaved.resize(out.size() * channels);
  const sf_count_t got =
      sf_readf_float(file.handle, file.interleaved.data(), static_cast<sf_count_t>(out.size()));
  for (sf_count_t i = 0; i < got; ++i)
    out[static_cast<std::size_t>(i)] = file.interleaved[static_cast<std::size_t>(i) * channels +
                                                        static_cast<std::size_t>(channel)];
  if (got > 0)
    return static_cast<std::size_t>(got);
  file.ended = true;
  if (sf_error(file.handle) != SF_ERR_NO_ERROR)
    error_ = sf_strerror(file.handle);
  else if (file.missingFrames > 0)
    error_ = "the file ends " + std::to_string(file.missingFrames) +
             " sample frames before the end its header announces";
  return 0;
}

} // namespace quendal::cw
