#include "cw/resampler.h"

#include <liquid/liquid.h>
#include <samplerate.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

namespace quendal::cw {
struct Resampler::Decimator {
  firdecim_rrrf filter = nullptr;
  unsigned factor = 1;
  std::vector<float> pending; // input not yet a whole multiple of factor
  ~Decimator() {
    if (filter != nullptr)
      firdecim_rrrf_destroy(filter);
  }
};

struct Resampler::Converter {
  SRC_STATE *state = nullptr;
  double ratio = 1;
  ~Converter() {
    if (state != nullptr)
      src_delete(state);
  }
};

Resampler::Resampler(int inputRate, int outputRate, const ResamplerSettings &settings) {
  const int factor = inputRate / outputRate;
  if (factor >= 2) {
    // Kaiser low-pass: flat to passHz, at least stopBandDb down where
    // anything would fold back below it (decimated rate - pass band); its
    // length is liquid-dsp's estimate for that, made odd.
    const double passHz = settings.passHz;
    const auto stopBandDb = static_cast<float>(settings.stopBandDb);
    const double stopHz = static_cast<double>(inputRate) / factor - passHz;
    const double transition = (stopHz - passHz) / inputRate;
    const unsigned length =
        estimate_req_filter_len(static_cast<float>(transition), stopBandDb) | 1u;
    std::vector<float> taps(length);
    liquid_firdes_kaiser(length, static_cast<float>((passHz + stopHz) / 2 / inputRate), stopBandDb,
                         0.0f, taps.data());
    const float sum = std::accumulate(taps.begin(), taps.end(), 0.0f);
    for (float &tap : taps)
      tap /= sum;
    decimator_ = std::make_unique<Decimator>();
    decimator_->factor = static_cast<unsigned>(factor);
    decimator_->filter = firdecim_rrrf_create(decimator_->factor, taps.data(), length);
    if (decimator_->filter == nullptr)
      throw std::runtime_error("liquid-dsp cannot create the decimator");
  }
  // What the decimator leaves (the input itself for a factor below 2).
  const double decimatedRate = static_cast<double>(inputRate) / std::max(factor, 1);
  if (decimatedRate == outputRate)
    return;
  converter_ = std::make_unique<Converter>();
  converter_->ratio = outputRate / decimatedRate;
  int error = 0;
  // The fastest band-limited converter: its pass band (80 % of the lower
  // Nyquist frequency, 3200 Hz here) keeps everything that matters.
  converter_->state = src_new(SRC_SINC_FASTEST, 1, &error);
  if (converter_->state == nullptr)
    throw std::runtime_error(std::string("libsamplerate: ") + src_strerror(error));
}

Resampler::~Resampler() = default;
Resampler::Resampler(Resampler &&) noexcept = default;
Resampler &Resampler::operator=(Resampler &&) noexcept = default;

namespace {

void convert(SRC_STATE *state, double ratio, std::span<const float> input, bool end,
             std::vector<float> &output) {
  SRC_DATA data{};
  data.src_ratio = ratio;
  data.end_of_input = end ? 1 : 0;
  std::size_t done = 0;
  for (;;) {
    const std::size_t before = output.size();
    const auto room = static_cast<long>(static_cast<double>(input.size() - done) * ratio) + 64;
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
  std::span<const float> next = input;
  if (decimator_) {
    // Whole blocks of `factor` samples go through the decimator; a partial
    // block waits in `pending` for the next call.
    Decimator &d = *decimator_;
    std::vector<float> &target = converter_ ? decimated_ : output;
    if (converter_)
      decimated_.clear();
    if (!d.pending.empty()) {
      const std::size_t take = std::min<std::size_t>(d.factor - d.pending.size(), input.size());
      d.pending.insert(d.pending.end(), input.begin(),
                       input.begin() + static_cast<std::ptrdiff_t>(take));
      input = input.subspan(take);
      // A block shorter than what the partial one lacks only adds to it.
      if (d.pending.size() < d.factor)
        return;
      target.push_back(0.0f);
      firdecim_rrrf_execute(d.filter, d.pending.data(), &target.back());
      d.pending.clear();
    }
    const std::size_t blocks = input.size() / d.factor;
    const std::size_t before = target.size();
    target.resize(before + blocks);
    firdecim_rrrf_execute_block(d.filter, const_cast<float *>(input.data()),
                                static_cast<unsigned>(blocks), target.data() + before);
    d.pending.assign(input.begin() + static_cast<std::ptrdiff_t>(blocks * d.factor), input.end());
    if (!converter_)
      return;
    next = decimated_;
  }
  if (!converter_) {
    output.insert(output.end(), next.begin(), next.end());
    return;
  }
  if (!next.empty())
    convert(converter_->state, converter_->ratio, next, false, output);
}

void Resampler::flush(std::vector<float> &output) {
  if (converter_)
    convert(converter_->state, converter_->ratio, {}, true, output);
}

} // namespace quendal::cw
