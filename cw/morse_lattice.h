#pragma once

// The most likely text behind a sequence of frames, decided as the frames
// come in.
//
// The signal is cut into frames of a quarter dit (kFramesPerDit per dit).
// For each frame the caller gives the tone's complex baseband z summed over
// the frame, in units of the noise (noise alone: circular Gaussian of unit
// power), and the amplitude a the tone has in the frame when the key is
// down; the key-down model is z = a e^(j phi) + noise with a phase phi that
// holds over a dit. The lattice weighs every way of cutting the frames into
// marks and gaps that spells Morse characters: a mark scores the
// log-likelihood ratio of key down against key up over its frames (taken
// coherently over blocks of one dit, counted back from its end: per block
// -sum a^2 + log I0(2 |sum a z|), or with the caller's prior on the phase
// h = kappa e^(j psi), -sum a^2 + log I0(|2 sum a z + h|) - log I0(kappa);
// where the caller says the level moves, a
// mixture of that with marks of lower amplitude (by default 0.5 and 0.35 of
// it), and where it says the level dipped, lower still (0.15 and 0.07:
// LatticeSettings' amplitude scales and weights); and, for a mark of two
// blocks or more, with a mark whose amplitude steps from block to block
// along those scales, weaker or stronger as it goes: a dah that runs into
// or out of a null) plus
// how likely its length is for a dit or a dah; a gap
// scores how likely its length is for a gap inside a character (1 dit), between
// characters (3), between words (7) or between lines (kLineGapDits or more, cw/line_gap.h);
// each character costs what its rarity in beacon text says (digits and ':'
// are cheapest, then A-F, S, H, P and T, other letters dearer, an element
// pattern that is no character dearest, and dearer still for each element
// beyond six); within a line that follows the beacon's layout
// (cw/beacon_layout.h) what fits its place is cheap and what does not is
// dear, so a character that is a coin toss between a hexadecimal digit and
// something the field cannot hold goes to the digit (an unreadable pattern
// stays '*', or where the layout allows one character only, the ':', 'H',
// 'P' and 'T' of an H line, is that character marked doubtful); a line off
// the layout is weighed as plain Morse. A line that goes on as an S line
// after its 'S' was not heard (lost in a null) may be taken as one, at a
// cost, its 'S' written and marked doubtful. So a weak mark counts with all
// its frames, and noise does not become extra E, T and I.
//
// Each state keeps its best hypotheses at up to three places of the line
// layout, so that a line's shape can still decide later where a character
// was lost (a line that ends short of its layout costs as a misfit). Text is
// decided once every hypothesis still alive near the best agrees on it,
// which is usually a character or two after it was sent; memory does not
// grow with the input.

#include "cw/line_gap.h"
#include "cw/morse_code.h"

#include <array>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::cw {

inline constexpr int kFramesPerDit = 4;
// The amplitudes a mark may have, the one given and those below it: a size,
// not a tuning (LatticeSettings holds the scales and their weights).
inline constexpr std::size_t kAmplitudeScaleCount = 5;

// The lattice's tunings (the defaults are the decoder's); scores and costs
// are in nats (log-likelihood).
struct LatticeSettings {
  // A character is doubtful where a hypothesis with other text there came
  // within this of the one that won (MorseLattice::kDoubtMargin).
  double doubtMargin = 3.0;
  // Hypotheses this far below the best are dropped.
  double beam = 25.0;
  // A character is decided once the hypotheses within this of the best
  // agree on it (those further below, e^-6 as likely, go): far-off
  // hypotheses that a line's layout keeps alive would otherwise hold the
  // text back for seconds; a narrower beam decides below the noise before
  // the layout has told two readings apart, and loses copy.
  double decisionBeam = 6.0;
  // Each element beyond kMaxElements costs this much more: the pattern that
  // is too long for any character must not swallow several weak characters
  // for the price of one.
  double tooLongElementCost = 4.0;
  // A word gap costs a little more than its length says: spaces inside the
  // beacon's H lines would only be noise.
  double wordGapCost = 0.7;
  // A line that ends short of the beacon's layout (an S or H line with
  // characters to come) costs about as much as a character that does not
  // fit it (about -log kMisfitShare, but a setting of its own: it does not
  // follow that share).
  double shortLineCost = 3.5;
  // A word gap where the beacon's line layout has none (inside an H line,
  // or inside a field of an S line) costs this much more.
  double misfitWordGapCost = 2.5;
  // What it costs to take a line as an S line whose 'S' was not heard (it
  // is written, marked doubtful): a line that begins where an S line's
  // second character would, and goes on as an S line. Cheaper, a line that
  // is no beacon line ("0000 OOO TM") can come within kDoubtMargin of an S
  // line, and its first character is marked doubtful.
  double unheardSCost = 9.0;
  // Where the level moves, a mark's amplitude may also change along the
  // mark (a dah running into an antenna's null): its likelihood is then a
  // mixture of slopeShare of a mark whose amplitude steps along the scales
  // (a step at each block with slopeStep) with the rest at one scale. (An
  // amplitude free in every block would also fit a fading signal's noise,
  // and lose copy there.)
  double slopeShare = 0.6;
  double slopeStep = 0.2;
  // The lengths in frames (kFramesPerDit a dit) a dit, a dah and the gaps
  // inside a character, between characters and between words may have, each
  // log-normal around its nominal length (1, 3 and 7 dits) with markSpread
  // or gapSpread (of the logarithm); a word gap goes on to where a line's
  // gap (cw/line_gap.h) begins. Marks are at most MorseLattice::kLongestMark
  // long, gaps inside a character kLongestGapInCharacter.
  int shortestDit = 2;
  int longestDit = 7;
  int shortestDah = 7;
  int longestDah = 20;
  int shortestGapInCharacter = 1;
  int longestGapInCharacter = 8;
  int shortestCharacterGap = 6;
  int longestCharacterGap = 26;
  int shortestWordGap = 16;
  double markSpread = 0.25;
  double gapSpread = 0.3;
  // Where the level moves, a mark's amplitude may lie below the one given
  // (measured a little late in a fast fade or an antenna's null): its
  // likelihood is then a mixture over the amplitude scales (1, the one
  // given, then weakerScales) with the prior weights movingWeights, in
  // proportion to the mark's frames where it moves. Where it dipped (deep
  // in a null, where the level could not be measured), down to -23 dB, with
  // dippedWeights. A scale with weight 0 is left out.
  std::array<double, kAmplitudeScaleCount - 1> weakerScales{0.5, 0.35, 0.15, 0.07};
  std::array<double, kAmplitudeScaleCount> movingWeights{0.6, 0.2, 0.2, 0.0, 0.0};
  std::array<double, kAmplitudeScaleCount> dippedWeights{0.5, 0.125, 0.125, 0.125, 0.125};
  // A frame's mark power is capped here (40 dB per frame decides anything).
  double maxMarkPower = 1e4;
  bool operator==(const LatticeSettings &) const = default;
};

class MorseLattice {
public:
  explicit MorseLattice(const LatticeSettings &settings = {});

  // Adds the next frame: `matched` is a z (see above), `markPower` is a^2.
  // markPower is capped at LatticeSettings' maxMarkPower (by default
  // kMaxMarkPower) and `matched` scaled with it; a frame with values that are not finite or
  // a negative markPower counts as one without any signal.
  // `levelMoving`: the level changes fast there, and a mark may be weaker
  // than markPower says.
  // `phaseHint`: a prior on the tone's phase in the frame from the frames
  // around it, kappa e^(j psi) in the phase of `matched` (0: none); a block
  // of one dit ending with the frame is then scored with it.
  // `levelDipped`: the level may have fallen much further there (an
  // antenna's null), and a mark may be much weaker still.
  void pushFrame(std::complex<double> matched, double markPower, bool levelMoving = false,
                 std::complex<double> phaseHint = 0, bool levelDipped = false);

  // The input has ended: decides what is pending as if a long silence
  // followed, so the last line ends with '\n'. Frames pushed afterwards start
  // a new text.
  void finish();

  // The characters decided since the last call: letters, digits, ':', '*'
  // for an element pattern that is no character, ' ' for a word gap and '\n'
  // for a line end. No line is empty and no line starts with a space.
  // `doubtful` holds the offsets in `text` of the characters the lattice was
  // unsure of: a hypothesis with other text there came within the doubt
  // margin (LatticeSettings, by default kDoubtMargin) of the one that won
  // (e^-margin as likely or more).
  struct Decided {
    std::string text;
    std::vector<std::size_t> doubtful;
  };
  Decided take();
  std::string takeText() { return take().text; }

  // What the likeliest hypothesis reads after the characters decided so far
  // (those take() hands out, or has): the copy as it comes, before it is
  // decided. It may still change, and is never decided text.
  std::string_view tentative() const {
    return {tentative_.data(), static_cast<std::size_t>(tentativeLength_)};
  }

  // Whether the text decided so far has a line that has not ended.
  bool inLine() const { return lastDecided_ != 0 && lastDecided_ != '\n'; }

  static constexpr double kDoubtMargin = LatticeSettings{}.doubtMargin;

  static constexpr double kMaxMarkPower = LatticeSettings{}.maxMarkPower;

  // Gaps between characters, words and lines last `factor` times their
  // usual length (Farnsworth timing: characters sent fast, spaced out to a
  // slower speed); 1 for even timing, at most kMaxSpacing.
  void setSpacing(double factor);
  static constexpr double kMaxSpacing = 4.0;

  // A dah lasts `dits` dits (3 for even keying; a bug's or a heavy hand's
  // longer, a light hand's shorter), kShortestDah to kLongestDah: the dah
  // lengths the lattice weighs are stretched alike.
  void setDahLength(double dits);
  static constexpr double kShortestDah = 2.4;
  static constexpr double kLongestDah = 6.0;

  // The longest mark and the longest gap inside a character the lattice's
  // histories reach back over, in frames (LatticeSettings' lengths stay
  // within them).
  static constexpr int kLongestMark = 31;
  static constexpr int kLongestGapInCharacter = 15;

private:
  static constexpr int kTokenCapacity = 56;
  static constexpr int kMarkStartHistory = kLongestMark + 1;
  static constexpr int kMarkEndHistory = kLongestGapInCharacter + 1;
  static constexpr int kCharEndHistory = 512; // > kMaxSpacing * kLineGapDits * kFramesPerDit
  static_assert(kMaxSpacing * kLineGapDits * kFramesPerDit < kCharEndHistory);

  // The undecided text of one hypothesis: text[0] is output character number
  // `base`; characters before committed_ are already decided.
  struct Token {
    std::int64_t base = 0;
    int length = 0;
    int place = 0; // in the beacon's line layout (cw/beacon_layout.h)
    std::array<char, kTokenCapacity> text{};
    std::uint64_t doubt = 0; // bit i: text[i] had a close rival
    // Of the whole text since the start, decided part included: tells
    // hypotheses with other text from those that differ only in timing.
    std::uint64_t hash = 0;
  };
  static_assert(kTokenCapacity <= 64, "a doubt bit per character");
  static std::uint64_t hashAfter(std::uint64_t hash, char character);
  // Marks in `winner` the characters where `rival` (with `rivalAppend`
  // after it, 0: none) has other text.
  void markRivalText(Token &winner, const Token &rival, char rivalAppend) const;

  struct Entry {
    double score;
    Token token;
  };
  // Each state keeps its best hypotheses at up to this many different places
  // of the line layout, so that the layout can still choose between them
  // later (a character lost or not, as the line's end or the next field's
  // word gap shows).
  static constexpr int kPlacesKept = 3;

  void reset();
  void appendTo(Token &token, char character) const;

  // The steps of pushFrame, at boundary `now`. Those that make hypotheses
  // return the best score they gave one (kNoScore for none).
  void addToPrefix(std::int64_t now, std::complex<double> matched, double markPower,
                   bool levelMoving, std::complex<double> phaseHint, bool levelDipped);
  // Marks that end now, by the pattern they complete.
  double endMarks(std::int64_t now);
  // The character those marks complete best.
  double endCharacter(std::int64_t now);
  // A silence long enough to end the line.
  double endLine(std::int64_t now);
  // Marks that may start now: after a gap inside the character...
  double startMarksInCharacter(std::int64_t now);
  // ...or a new character after a gap between characters, words or lines.
  double startCharacter(std::int64_t now);
  // The best ways into a state, at most one per place of the line layout,
  // best first.
  struct BestPlaces {
    struct Way {
      double score = -std::numeric_limits<double>::infinity();
      const Entry *from = nullptr;
      int place = -1;
      char append = 0;        // the character the way adds to `from`'s text (0: none)
      std::uint64_t hash = 0; // of the text with it
      // The best way to the same place with other text that lost to it.
      double rivalScore = -std::numeric_limits<double>::infinity();
      const Entry *rivalFrom = nullptr;
      char rivalAppend = 0;
      bool supplied = false; // `append` came from the layout, not the marks (doubtful)
    };
    std::array<Way, kPlacesKept> ways;
    // `supplied`: `append` is a character the layout supplies, not one read
    // from the marks.
    void offer(double score, const Entry *from, int place, char append = 0, bool supplied = false);
  };
  // Writes the ways `best` kept to the state's entries at `out`; returns the
  // best score.
  double keep(const BestPlaces &best, Entry *out) const;
  // Drops what falls out of the beam below best_.
  void dropOutsideBeam(std::int64_t now);

  // Decides the next characters while every live hypothesis near the best
  // agrees on them; with `force`, or once they have disagreed for too long,
  // as the best one says.
  void commitAgreedText(bool force);
  // What the live hypotheses say the next undecided character is.
  struct NextCharacter {
    bool agreed = true; // all have it, and it is `character`
    char character = 0;
    std::int64_t longestPending = 0; // undecided characters of the longest
    const Entry *leader = nullptr;   // the best
    double leaderScore = -std::numeric_limits<double>::infinity();
  };
  NextCharacter surveyNextCharacter();
  // Takes the leader's next character as `next` and drops the hypotheses
  // that differ from it; false when the leader has none. `doubtful`: the
  // leader had a close rival there, or one of the dropped is close.
  bool followLeader(const Entry &leader, double leaderScore, char &next, bool &doubtful);
  template <typename Visit> void forEachLiveEntry(Visit &&visit);

  // Running sums over all frames so far of a z and of a^2 at a boundary, and
  // the coherent score of the one-dit block that ends there at each of the
  // amplitude scales (LatticeSettings).
  struct Prefix {
    std::complex<double> matched;
    double markPower = 0;
    double moving = 0;         // frames where the level moves
    double dipped = 0;         // frames where it dipped
    std::complex<double> hint; // the phase prior of the frame ending here
    std::array<double, kAmplitudeScaleCount> blockScore{}; // per amplitude scale
  };
  double markScore(std::int64_t start, std::int64_t end) const;
  // log sum_k w_k e^(scoreAt(k)): the mixture over the amplitude scales
  // where a share `moving` of the frames moves and `dipped` dipped.
  template <typename ScoreAt>
  double mixedScore(double moving, double dipped, ScoreAt &&scoreAt) const;
  // The prior weight of scales_[k] for a mark with a share `moving` of its
  // frames where the level moves and `dipped` where it dipped.
  double scaleWeight(std::size_t k, double moving, double dipped) const;
  // The part of markScore whose amplitude may change along the mark: its
  // blocks of one dit from `left` to `end`, and before them the part block
  // from `start`, whose coherent score at each scale is `leftRatio`.
  using ScaleScores = std::array<double, kAmplitudeScaleCount>;
  double slopedScore(std::int64_t start, std::int64_t left, std::int64_t end,
                     const ScaleScores &leftRatio, double moving, double dipped) const;

  LatticeSettings settings_;
  ScaleScores scales_{}; // the amplitude scales: 1, then the weaker ones
  // The lengths of marks and gaps (LatticeSettings) at even timing, and the
  // tables of the marks and of the gaps inside a character.
  struct Lengths;
  std::shared_ptr<const Lengths> lengths_;
  std::int64_t boundary_ = 0;                      // boundaries pushed so far (frame count)
  std::int64_t committed_ = 0;                     // output characters decided so far
  double best_ = 0;                                // the best score at the last boundary
  std::array<Prefix, kMarkStartHistory> prefix_{}; // for the last boundaries
  // Score at the start of a mark minus prefix_ there, per pattern so far.
  std::vector<Entry> markStart_; // [kMarkStartHistory][kPatternCount][kPlacesKept]
  // Score at the end of a mark, per pattern including that mark.
  std::vector<Entry> markEnd_; // [kMarkEndHistory][kPatternCount][kPlacesKept]
  std::vector<Entry> charEnd_; // [kCharEndHistory][kPlacesKept]: a character has just ended
  Entry lineGap_;              // in a silence of kLineGapDits or more
  // The gaps after a character, for the spacing set.
  struct GapLengths;
  std::shared_ptr<const GapLengths> gaps_;
  // Sets tentative_ to what `leader` (nullptr: none) has after committed_.
  void keepTentative(const Entry *leader);
  std::array<char, kTokenCapacity> tentative_{};
  int tentativeLength_ = 0;
  Decided decided_;
  char lastDecided_ = 0; // the last character decided in this text, 0 before any
};

} // namespace quendal::cw
