#pragma once

// Brings a mono signal from its own sample rate to the decoder's working rate,
// streaming. Only what lies below ResamplerSettings' passHz needs to
// survive: the tones and the noise bands beside them.
//
// A rate of at least twice the working rate is first decimated by the whole
// factor rate / working rate (liquid-dsp polyphase FIR, cheap because the
// band kept is narrow); what is left of the ratio (44100 / 5 = 8820 to 8000,
// say) goes through libsamplerate's band-limited converter.

#include <memory>
#include <span>
#include <vector>

namespace quendal::cw {

// The decimator's filter (the defaults are the decoder's): flat to passHz,
// at least stopBandDb down where anything would fold back below it.
struct ResamplerSettings {
  double passHz = 1700;
  double stopBandDb = 70;
  bool operator==(const ResamplerSettings &) const = default;
};

class Resampler {
public:
  Resampler(int inputRate, int outputRate, const ResamplerSettings &settings = {});
  ~Resampler();
  Resampler(Resampler &&) noexcept;
  Resampler &operator=(Resampler &&) noexcept;

  // Converts the next `input` samples and appends the result to `output`.
  // With equal rates the samples are copied unchanged.
  void process(std::span<const float> input, std::vector<float> &output);

  // Appends what the converter still holds at the end of the input.
  void flush(std::vector<float> &output);

private:
  struct Decimator;
  struct Converter;
  std::unique_ptr<Decimator> decimator_; // null for a factor of 1
  std::unique_ptr<Converter> converter_; // null when the decimator reaches the rate
  std::vector<float> decimated_;
};

} // namespace quendal::cw
