#pragma once

// When the key is down for a text sent in Morse: PARIS timing, Farnsworth
// spacing, speed changes between lines or within a line, and a hand key's
// jitter; and the soft-edged envelope of that keying, sample by sample.
//
// A dit lasts 1.2 / WPM seconds. Marks, and the one-dit gaps inside a
// character, go at the character speed. The gaps between characters (3
// units), between words (7 units) and after a line (lineGapDits units) are
// counted in units of the spacing speed: with Farnsworth timing (spacing
// speed s below character speed c, in WPM) a unit lasts ta / 19 seconds, where
// ta = (60 c - 37.2 s) / (s c) is the ARRL's time added to a word: PARIS then
// takes 31 dits at c and 19 units of space, 60 / s seconds in all. Without it
// a unit is a dit.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quendal::testing {

struct KeyingSpeed {
  double wordsPerMinute = 20;       // of the marks and the gaps inside a character
  double spacingWordsPerMinute = 0; // of the other gaps; 0 (or >= wordsPerMinute): the same
};

// From character `character` (counted from 0, spaces too) of line `line`
// (counted from 0) on, the text goes at `speed`. The gap after a character
// goes at that character's speed.
struct SpeedChange {
  int line = 0;
  int character = 0;
  KeyingSpeed speed;
};

struct KeyingSettings {
  KeyingSpeed speed;                     // at the start
  std::vector<SpeedChange> speedChanges; // in the order of the text
  double lineGapDits = 40;               // silence after each line, in spacing units
  double leadSeconds = 1.0;              // silence before the first mark
  double tailSeconds = 1.0;              // silence after the last line's gap
  double jitter = 0;                     // each mark and gap lasts its length times 1 +- up to this
  std::uint64_t seed = 1;
};

// The length of a dit at `wordsPerMinute`.
double ditSeconds(double wordsPerMinute);

// The length of a spacing unit at `speed` (a dit without Farnsworth timing).
double spacingUnitSeconds(const KeyingSpeed &speed);

struct KeySegment {
  double startSeconds;
  bool keyDown;
};

// The key's segments: the first starts at 0 with the key up, and each lasts
// until the next one starts, the last until endSeconds.
struct Keying {
  std::vector<KeySegment> segments;
  double endSeconds = 0;
};

// Keys `text`: characters as Morse, ' ' as a word gap, '\n' as the end of a
// line (the line gap). Characters without a Morse code are skipped; the last
// character is followed by a line gap even without a '\n'.
Keying keyText(std::string_view text, const KeyingSettings &settings);

// The key's envelope sample by sample: a mark rises over edgeSeconds from its
// start (raised cosine) and falls over edgeSeconds from its end, so it keeps
// its length at half height. Samples must be asked for in increasing order.
class KeyEnvelope {
public:
  KeyEnvelope(const Keying &keying, int sampleRate, double edgeSeconds);

  double at(std::int64_t sample);
  std::int64_t totalSamples() const { return totalSamples_; }

private:
  struct Segment {
    std::int64_t start; // first sample
    bool keyDown;
  };
  std::vector<Segment> segments_;
  std::int64_t totalSamples_ = 0;
  int sampleRate_;
  double edgeSeconds_;
  std::size_t segment_ = 0;
};

} // namespace quendal::testing
