#include "cw/resampler.h"

#include <samplerate.h>

#include <stdexcept>
#include <string>

namespace quendal::cw {

struct Resampler::Converter {
  SRC_STATE *state = nullptr;
  ~Converter() {
    if (state != nullptr)
      src_delete(state);
  }
};

Resampler::Resampler(int inputRate, int outputRate)
    : ratio_(static_cast<double>(outputRate) / inputRate) {
  if (inputRate == outputRate)
    return;
  converter_ = std::make_unique<Converter>();
  int error = 0;
  // The fastest band-limited converter: its 80 % pass band keeps everything
  // below 3200 Hz at the 8000 Hz working rate, well above the tones.
  converter_->state = src_new(SRC_SINC_FASTEST, 1, &error);
  if (converter_->state == nullptr)
    throw std::runtime_error(std::string("libsamplerate: ") + src_strerror(error));
}

Resampler::~Resampler() = default;
Resampler::Resampler(Resampler &&) noexcept = default;
Resampler &Resampler::operator=(Resampler &&) noexcept = default;

namespace {

void run(SRC_STATE *state, double ratio, std::span<const float> input, bool end,
         std::vector<float> &output) {
  SRC_DATA data{};
  data.src_ratio = ratio;
  data.end_of_input = end ? 1 : 0;
  std::size_t done = 0;
  for (;;) {
    const std::size_t before = output.size();
    const auto room = static_cast<long>((input.size() - done) * ratio) + 64;
    output.resize(before + static_cast<std::size_t>(room));
    data.data_in = input.data() + done;
    data.input_frames = static_cast<long>(input.size() - done);
    data.data_out = output.data() + before;
    data.output_frames = room;
    const int error = src_process(state, &data);
    if (error != 0)
      throw std::runtime_error(std::string("libsamplerate: ") + src_strerror(error));
    output.resize(before + static_cast<std::size_t>(data.output_frames_gen));
    done += static_cast<std::size_t>(data.input_frames_used);
    // Done when all input is used and, at the end, nothing more comes out.
    if (done >= input.size() && (data.output_frames_gen == 0 || !end))
      return;
  }
}

} // namespace

void Resampler::process(std::span<const float> input, std::vector<float> &output) {
  if (!converter_) {
    output.insert(output.end(), input.begin(), input.end());
    return;
  }
  if (!input.empty())
    run(converter_->state, ratio_, input, false, output);
}

void Resampler::flush(std::vector<float> &output) {
  if (converter_)
    run(converter_->state, ratio_, {}, true, output);
}

} // namespace quendal::cw
