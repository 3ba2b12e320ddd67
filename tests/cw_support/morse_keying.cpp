/*
 * Turns text into timed key-up and key-down segments, then turns those segments into a soft-edged
 * envelope, one sample at a time. keyText reads the text once and applies each speed change when
 * it reaches that change's position. For every mark and gap it appends a segment and stretches it
 * by a random jitter factor. KeyEnvelope rounds each segment start to a sample index and keeps a
 * cursor that only moves forward, so at() must be called with samples that never decrease.
 */
#include "tests/cw_support/morse_keying.h"

#include "cw/morse_code.h"
#include "tests/cw_support/random_numbers.h"

#include <cctype>
#include <cmath>
#include <numbers>

namespace quendal::testing {

// At 20 WPM a dit is 1.2 / 20 = 0.06 s; at 25 WPM it is 0.048 s.
double ditSeconds(double wordsPerMinute) { return 1.2 / wordsPerMinute; }

double spacingUnitSeconds(const KeyingSpeed &speed) {
  const double c = speed.wordsPerMinute;
  const double s = speed.spacingWordsPerMinute;
  // A spacing speed of 0 or not below the character speed means plain timing; this check also
  // keeps s = 0 out of the division below.
  if (s <= 0 || s >= c)
    return ditSeconds(c);
  // Example: c = 25, s = 12 gives (1500 - 446.4) / 300 = 3.512 s, so a unit is 3.512 / 19 ≈ 0.185
  // s, against a 0.048 s dit.
  const double added = (60 * c - 37.2 * s) / (s * c);
  return added / 19;
}

Keying keyText(std::string_view text, const KeyingSettings &settings) {
  // Seeding from settings gives the same jitter, and so the same timing, for the same settings on
  // every run.
  std::mt19937_64 jitterRandom(settings.seed);
  Keying keying;
  KeyingSpeed speed = settings.speed;
  double dit = ditSeconds(speed.wordsPerMinute);
  double unit = spacingUnitSeconds(speed);
  std::size_t nextChange = 0;
  double at = settings.leadSeconds;
  // uniform01 lies in [0, 1), so the factor lies in [1 - jitter, 1 + jitter); each segment starts
  // at the time reached by all earlier segments after their jitter.
  auto add = [&](bool keyDown, double seconds) {
    const double factor = 1 + settings.jitter * (2 * uniform01(jitterRandom) - 1);
    keying.segments.push_back({at, keyDown});
    at += seconds * factor;
  };
  // This first key-up segment covers leadSeconds, because `at` starts there.
  keying.segments.push_back({0, false});
  int line = 0;
  int character = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++character) {
    // Every change at or before the current position is applied before this character is keyed; if
    // several changes share a position, the last one wins.
    while (nextChange < settings.speedChanges.size()) {
      const SpeedChange &change = settings.speedChanges[nextChange];
      if (change.line > line || (change.line == line && change.character > character))
        break;
      speed = change.speed;
      dit = ditSeconds(speed.wordsPerMinute);
      unit = spacingUnitSeconds(speed);
      ++nextChange;
    }
    if (text[i] == '\n') {
      ++line;
      // Set to -1 so that the loop's increment makes the next line's first character 0.
      character = -1;
    }
    const std::string_view elements =
        cw::elementsOf(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    // A character without a code adds no segment and no time.
    if (elements.empty())
      continue;
    for (std::size_t e = 0; e < elements.size(); ++e) {
      add(true, (elements[e] == '-' ? 3 : 1) * dit);
      if (e + 1 < elements.size())
        add(false, 1 * dit);
    }
    // The last character is treated as if a '\n' followed it, so the text always ends with a line
    // gap.
    const char following = i + 1 < text.size() ? text[i + 1] : '\n';
    // The gap after a character depends on what follows it. Example: at 25 WPM without Farnsworth
    // timing, a character followed by ' ' leaves 7 × 0.048 = 0.336 s of silence.
    add(false, (following == '\n' ? settings.lineGapDits : following == ' ' ? 7 : 3) * unit);
  }
  keying.endSeconds = at + settings.tailSeconds;
  return keying;
}

KeyEnvelope::KeyEnvelope(const Keying &keying, int sampleRate, double edgeSeconds)
    : sampleRate_(sampleRate), edgeSeconds_(edgeSeconds) {
  const double rate = sampleRate;
  segments_.reserve(keying.segments.size());
  for (const KeySegment &segment : keying.segments)
    segments_.push_back(
        {static_cast<std::int64_t>(std::llround(segment.startSeconds * rate)), segment.keyDown});
  // Samples from here to the end are all key-up.
  totalSamples_ = static_cast<std::int64_t>(std::llround(keying.endSeconds * rate));
}

double KeyEnvelope::at(std::int64_t sample) {
  // The cursor only moves forward, which is why samples must come in increasing order.
  while (segment_ + 1 < segments_.size() && segments_[segment_ + 1].start <= sample)
    ++segment_;
  const Segment &current = segments_[segment_];
  const double since = static_cast<double>(sample - current.start) / sampleRate_;
  const double edge = edgeSeconds_;
  // Raised cosine: since = 0 gives 0, since = edge / 2 gives 0.5, and since ≥ edge gives 1.
  const double ramp = since >= edge ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * since / edge);
  if (current.keyDown)
    return ramp;
  // A key-up segment that follows a mark falls over the same edge; the opening key-up segment
  // stays at 0.
  const bool afterMark = segment_ > 0 && segments_[segment_ - 1].keyDown;
  return afterMark ? 1.0 - ramp : 0.0;
}

} // namespace quendal::testing
