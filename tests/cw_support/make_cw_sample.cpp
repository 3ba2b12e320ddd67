// Writes the synthetic beacon recording samples/quendal-beacon-synthetic.wav:
//   make_cw_sample samples/quendal-beacon-synthetic.wav
// Three lines of the sample log (S1, S2, H) sent at 25 WPM on a 700 Hz tone
// with white noise at +10 dB in 2500 Hz, as 8000 Hz mono 8-bit WAV.

#include "tests/cw_support/audio_file_writer.h"
#include "tests/cw_support/cw_signal.h"
#include "tests/cw_support/sample_recording.h"

#include <sndfile.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: make_cw_sample OUTPUT.wav\n");
    return 2;
  }
  const std::vector<float> samples = quendal::testing::generateCwSignal(
      quendal::testing::kSampleRecordingText, quendal::testing::sampleRecordingSettings());
  const std::string error = quendal::testing::writeAudioFile(
      argv[1], samples, quendal::testing::sampleRecordingSettings().sampleRate, 1,
      SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  if (!error.empty()) {
    std::fprintf(stderr, "make_cw_sample: cannot write %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
