#pragma once

// Lets a line of decided text through only once it holds enough characters
// to be Morse that was sent.
//
// Band noise, clicks and speech now and then key the lattice into a
// character or two between long silences (lines of `S`, `E5`, `D`), and
// speech into strings of lone dits (`SEEEI5`): bursts of sound that only
// their lengths tell apart. Morse is told by its two lengths of mark, and a
// beacon line holds ten characters or more, with dahs in its first few. So
// a line is held back until it has leastCharacters characters (blanks not
// counted) and one with a dah, then written on as the lattice decides it; a
// line that ends before is dropped. Only the first characters of a line
// wait, and only until their followers are decided.
//
// A line off the beacon's layout (cw/beacon_layout.h) from its first
// characters must be more certain: speech keys long lines of lone dits and
// doubtful characters (`E HS FEEHEEEIA5 EH5E`), which the lattice can only
// weigh as plain Morse. Such a line passes once offLayoutCertainDahs of its
// first offLayoutCharacters characters hold a dah and are not doubtful; one
// that does not by then is dropped, whatever follows on it.
//
// A line whose frames hold no tone (cw/line_coherence.h: a voice) waits,
// whatever its characters, until they do or the line ends.

#include "cw/beacon_layout.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::cw {

// The gate's tunings (the defaults are the decoder's).
struct LineGateSettings {
  std::size_t leastCharacters = 3;
  std::size_t offLayoutCharacters = 8;
  std::size_t offLayoutCertainDahs = 2;
  bool operator==(const LineGateSettings &) const = default;
};

class LineGate {
public:
  explicit LineGate(const LineGateSettings &settings = {}) : settings_(settings) {}

  // Passes decided text (`doubtful`: offsets in `text` of doubtful
  // characters, ascending) to `out`, appending the offsets in `out` of its
  // doubtful characters to `outDoubtful`. Returns how many line ends it wrote.
  std::size_t pass(std::string_view text, const std::vector<std::size_t> &doubtful,
                   std::string &out, std::vector<std::size_t> &outDoubtful);

  // Whether the frames of the line so far hold no tone (LineCoherence); set
  // before each pass().
  void setHoldsNoTone(bool holdsNoTone) { holdsNoTone_ = holdsNoTone; }

  // The start of the line that waits to be let through.
  std::string_view held() const { return held_; }

  // How many lines were dropped so far.
  std::size_t dropped() const { return dropped_; }

private:
  void hold(char c, bool doubt);
  bool mayPass() const;
  void release(std::string &out, std::vector<std::size_t> &outDoubtful);
  void startLine();

  LineGateSettings settings_;
  std::string held_;                      // the line's text while it waits
  std::vector<std::size_t> heldDoubtful_; // offsets in held_
  std::size_t heldCharacters_ = 0;
  std::size_t certainDahs_ = 0; // among the first offLayoutCharacters
  bool heldDah_ = false;
  int place_ = kLineStartPlace; // in the beacon's layout, after the held text
  bool open_ = false;           // the line has passed
  bool rejected_ = false;       // the line is dropped, up to its end
  bool holdsNoTone_ = false;
  std::size_t dropped_ = 0;
};

} // namespace quendal::cw
