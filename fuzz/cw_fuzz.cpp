// Feeds the Morse decoder arbitrary audio at arbitrary rates in blocks of
// arbitrary sizes, and checks what it promises about its output.
//
// Input layout: bytes 0-2 give the sample rate (7000 to 193000 Hz, so some are
// refused), byte 3 the block sizes, byte 4 how the rest becomes samples:
//   0: 16-bit little-endian samples;
//   1: 32-bit float samples, any bit pattern (NaN, infinities, huge values);
//   2: a keyed tone: each byte is a key-down (odd) or key-up (even) stretch of
//      (byte / 2) times 10 ms; bytes 5-6 give its frequency (0 to 2047 Hz),
//      byte 7 its level and byte 8 the noise level, so that speed, tone and
//      level estimates and the lattice all get work.

#include "cw/cw_decoder.h"
#include "cw/speed_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using quendal::cw::CwDecoder;
using quendal::cw::CwEstimates;
using quendal::cw::CwOutput;

// At most this much audio per input, so that each run stays quick.
constexpr double kLongestSeconds = 40;

std::vector<float> samplesOf(const std::uint8_t *data, std::size_t size, int mode, int rate) {
  std::vector<float> samples;
  const auto longest = static_cast<std::size_t>(kLongestSeconds * rate);
  if (mode == 0) {
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      const auto value = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
      samples.push_back(static_cast<float>(value) / 32768.0f);
    }
  } else if (mode == 1) {
    for (std::size_t i = 0; i + 3 < size; i += 4) {
      float value;
      std::memcpy(&value, data + i, sizeof value);
      samples.push_back(value);
    }
  } else {
    if (size < 4)
      return samples;
    const double hz = (data[0] | ((data[1] & 0x07) << 8));
    const double level = data[2] / 255.0;
    const double noise = data[3] / 255.0;
    std::uint32_t random = 12345;
    double phase = 0;
    for (std::size_t i = 4; i < size && samples.size() < longest; ++i) {
      const bool down = (data[i] & 1) != 0;
      const auto count = static_cast<std::size_t>((data[i] / 2) * 0.01 * rate);
      for (std::size_t n = 0; n < count && samples.size() < longest; ++n) {
        phase += 2 * std::numbers::pi * hz / rate;
        random = random * 1664525u + 1013904223u;
        const double hiss = noise * (static_cast<double>(random >> 8) / (1 << 24) - 0.5);
        samples.push_back(static_cast<float>((down ? level * std::sin(phase) : 0.0) + hiss));
      }
    }
  }
  if (samples.size() > longest)
    samples.resize(longest);
  return samples;
}

bool allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '*' || c == ' ' ||
         c == '\n';
}

void checkEstimates(const CwEstimates &e) {
  if (!std::isfinite(e.toneHz) || !std::isfinite(e.wordsPerMinute) || !std::isfinite(e.snrDb))
    std::abort();
  if (e.toneFound && (e.toneHz < 150 || e.toneHz > 3050))
    std::abort();
  // The speeds the decoder searches with its default settings.
  const quendal::cw::SpeedSettings speeds;
  if (e.wordsPerMinute != 0 &&
      (e.wordsPerMinute < 0.99 * speeds.slowestWpm || e.wordsPerMinute > 1.01 * speeds.fastestWpm))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 5)
    return 0;
  const int rate = 7000 + static_cast<int>((data[0] | (data[1] << 8) | (data[2] << 16)) % 186001);
  const int blockSeed = data[3];
  const int mode = data[4] % 3;
  if (!quendal::cw::isSupportedSampleRate(rate)) {
    try {
      CwDecoder refused(rate);
      std::abort(); // a rate outside the range must be refused
    } catch (const std::invalid_argument &) {
    }
    return 0;
  }
  const std::vector<float> samples = samplesOf(data + 5, size - 5, mode, rate);

  CwDecoder decoder(rate);
  CwOutput output;
  auto take = [&] {
    CwOutput part = decoder.take();
    // Doubtful characters: in the text taken, ascending.
    for (std::size_t i = 0; i < part.doubtful.size(); ++i) {
      if (part.doubtful[i] >= part.text.size() ||
          (i > 0 && part.doubtful[i] <= part.doubtful[i - 1]))
        std::abort();
    }
    output.text += part.text;
    output.lineEnds.insert(output.lineEnds.end(), part.lineEnds.begin(), part.lineEnds.end());
  };
  std::size_t at = 0;
  for (std::size_t block = 0; at < samples.size(); ++block) {
    const std::size_t length = std::min(
        samples.size() - at, (block * 7919 + static_cast<std::size_t>(blockSeed) * 131) % 9000 + 1);
    decoder.feed(std::span<const float>(samples).subspan(at, length));
    at += length;
    take();
    checkEstimates(decoder.estimates());
  }
  decoder.feed({});
  decoder.finish();
  take();
  checkEstimates(decoder.estimates());

  // Only the promised characters; one estimate per line end; no empty line,
  // no line starting or ending with a space, no two spaces in a row; the
  // last line ended.
  const std::string &text = output.text;
  if (!std::all_of(text.begin(), text.end(), allowed))
    std::abort();
  if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) !=
      output.lineEnds.size())
    std::abort();
  for (const CwEstimates &line : output.lineEnds)
    checkEstimates(line);
  if (!text.empty() && text.back() != '\n')
    std::abort();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char before = i == 0 ? '\n' : text[i - 1];
    if ((text[i] == '\n' || text[i] == ' ') && (before == '\n' || before == ' '))
      std::abort();
  }

  // The input has ended: nothing more comes out.
  if (!samples.empty())
    decoder.feed(std::span<const float>(samples).first(1));
  decoder.finish();
  if (!decoder.take().text.empty())
    std::abort();
  return 0;
}
