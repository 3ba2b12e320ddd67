#pragma once

// Brings a mono signal from its own sample rate to the decoder's working rate
// (libsamplerate, streaming).

#include <memory>
#include <span>
#include <vector>

namespace quendal::cw {

class Resampler {
public:
  Resampler(int inputRate, int outputRate);
  ~Resampler();
  Resampler(Resampler &&) noexcept;
  Resampler &operator=(Resampler &&) noexcept;

  // Converts the next `input` samples and appends the result to `output`.
  // With equal rates the samples are copied unchanged.
  void process(std::span<const float> input, std::vector<float> &output);

  // Appends what the converter still holds at the end of the input.
  void flush(std::vector<float> &output);

private:
  struct Converter;
  std::unique_ptr<Converter> converter_; // null when the rates are equal
  double ratio_;
};

} // namespace quendal::cw
