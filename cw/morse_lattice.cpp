#include "cw/morse_lattice.h"

#include "cw/mark_likelihood.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace quendal::cw {
namespace {

constexpr double kNoScore = -std::numeric_limits<double>::infinity();

// Hypotheses this far below the best are dropped.
constexpr double kBeam = 25.0;

// A length distribution in frames: log-normal around `nominal` with spread
// `sigma` (of the logarithm), over first..last.
struct LengthRange {
  int first;
  int last;
  double nominal;
  double sigma;
};

constexpr LengthRange kDit{2, 7, 1.0 * kFramesPerDit, 0.25};
constexpr LengthRange kDah{7, 20, 3.0 * kFramesPerDit, 0.25};
constexpr LengthRange kGapInCharacter{1, 8, 1.0 * kFramesPerDit, 0.3};
constexpr LengthRange kGapBetweenCharacters{6, 26, 3.0 * kFramesPerDit, 0.3};
constexpr LengthRange kGapBetweenWords{16, kLineGapDits *kFramesPerDit - 1, 7.0 * kFramesPerDit,
                                       0.3};
constexpr int kLineGapFrames = kLineGapDits * kFramesPerDit;

// A word gap costs a little more than its length says: spaces inside the
// beacon's H lines would only be noise.
constexpr double kWordGapCost = 0.7;

// Characters as the beacon sends them. Their costs are -log of their share:
// 97 % for the 21 beacon characters, 2 % for the other 16 letters, 1 % for
// all patterns that are no character.
constexpr std::string_view kBeaconCharacters = "0123456789ABCDEFHPST:";

struct LengthTable {
  int first = 0;
  std::vector<double> logProbability; // index: length - first
  double at(int length) const { return logProbability[static_cast<std::size_t>(length - first)]; }
};

LengthTable makeLengthTable(const LengthRange &range) {
  LengthTable table;
  table.first = range.first;
  double total = 0;
  for (int length = range.first; length <= range.last; ++length) {
    const double z = std::log(length / range.nominal) / range.sigma;
    table.logProbability.push_back(-0.5 * z * z);
    total += std::exp(-0.5 * z * z);
  }
  for (double &value : table.logProbability)
    value -= std::log(total);
  return table;
}

struct Tables {
  LengthTable dit = makeLengthTable(kDit);
  LengthTable dah = makeLengthTable(kDah);
  LengthTable gapInCharacter = makeLengthTable(kGapInCharacter);
  LengthTable gapBetweenCharacters = makeLengthTable(kGapBetweenCharacters);
  LengthTable gapBetweenWords = makeLengthTable(kGapBetweenWords);
  std::array<double, kPatternCount> characterCost{};

  Tables() {
    int otherLetters = 0;
    int noCharacter = 0;
    for (int pattern = 0; pattern < kPatternCount; ++pattern) {
      const char c = characterOf(static_cast<MorsePattern>(pattern));
      if (pattern == kEmptyPattern)
        continue;
      if (c == kUnknownCharacter)
        ++noCharacter;
      else if (kBeaconCharacters.find(c) == std::string_view::npos)
        ++otherLetters;
    }
    for (int pattern = 0; pattern < kPatternCount; ++pattern) {
      const char c = characterOf(static_cast<MorsePattern>(pattern));
      double share = 0.01 / noCharacter;
      if (c != kUnknownCharacter) {
        share = kBeaconCharacters.find(c) != std::string_view::npos
                    ? 0.97 / static_cast<double>(kBeaconCharacters.size())
                    : 0.02 / otherLetters;
      }
      characterCost[static_cast<std::size_t>(pattern)] = -std::log(share);
    }
  }
};

const Tables &tables() {
  static const Tables instance;
  return instance;
}

static_assert(kDah.last < 32 && kGapInCharacter.last < 16 && kLineGapFrames < 128,
              "the histories must reach back over the longest mark and gaps");
static_assert(kGapBetweenWords.last < kLineGapFrames);

std::size_t slot(std::int64_t boundary, int history) {
  return static_cast<std::size_t>(boundary % history);
}

} // namespace

MorseLattice::MorseLattice()
    : markStart_(static_cast<std::size_t>(kMarkStartHistory * kPatternCount)),
      markEnd_(static_cast<std::size_t>(kMarkEndHistory * kPatternCount)),
      charEnd_(static_cast<std::size_t>(kCharEndHistory)) {
  reset();
}

void MorseLattice::reset() {
  boundary_ = 0;
  prefix_.fill(Prefix{});
  for (Entry &entry : markStart_)
    entry.score = kNoScore;
  for (Entry &entry : markEnd_)
    entry.score = kNoScore;
  for (Entry &entry : charEnd_)
    entry.score = kNoScore;
  Token empty;
  empty.base = committed_;
  lineGap_ = {0.0, empty};
  markStart_[kEmptyPattern] = {0.0, empty};
}

void MorseLattice::appendTo(Token &token, char character) const {
  if (token.length == kTokenCapacity) {
    // Drop what is decided already; commitAgreedText keeps undecided text
    // well below the capacity.
    const auto decided = static_cast<int>(committed_ - token.base);
    std::copy(token.text.begin() + decided, token.text.end(), token.text.begin());
    token.length -= decided;
    token.base = committed_;
  }
  if (token.length < kTokenCapacity)
    token.text[static_cast<std::size_t>(token.length++)] = character;
}

// The log-likelihood ratio of key down against key up over the frames
// between boundaries `start` and `end`: coherent over blocks of one dit
// counted back from `end`, the first block taking what is left.
double MorseLattice::markScore(std::int64_t start, std::int64_t end) const {
  const Prefix &first = prefix_[slot(start, kMarkStartHistory)];
  const Prefix &last = prefix_[slot(end, kMarkStartHistory)];
  double score = first.markPower - last.markPower;
  std::int64_t blockStart = end - kFramesPerDit;
  for (; blockStart >= start; blockStart -= kFramesPerDit)
    score += prefix_[slot(blockStart + kFramesPerDit, kMarkStartHistory)].blockScore;
  const std::int64_t left = blockStart + kFramesPerDit;
  if (left > start) {
    const std::complex<double> sum = prefix_[slot(left, kMarkStartHistory)].matched - first.matched;
    score += logBesselI0(2 * std::abs(sum));
  }
  return score;
}

void MorseLattice::pushFrame(std::complex<double> matched, double markPower) {
  if (!std::isfinite(matched.real()) || !std::isfinite(matched.imag()) ||
      !std::isfinite(markPower) || markPower < 0) {
    matched = 0;
    markPower = 0;
  }
  if (markPower > kMaxMarkPower) {
    matched *= std::sqrt(kMaxMarkPower / markPower);
    markPower = kMaxMarkPower;
  }
  const Tables &t = tables();
  const std::int64_t now = ++boundary_;
  const Prefix &previous = prefix_[slot(now - 1, kMarkStartHistory)];
  Prefix &current = prefix_[slot(now, kMarkStartHistory)];
  current.matched = previous.matched + matched;
  current.markPower = previous.markPower + markPower;
  current.blockScore = 0;
  if (now >= kFramesPerDit) {
    const Prefix &blockStart = prefix_[slot(now - kFramesPerDit, kMarkStartHistory)];
    current.blockScore = logBesselI0(2 * std::abs(current.matched - blockStart.matched));
  }

  // Marks that end now, by the pattern they complete.
  std::array<double, kPatternCount> bestScore;
  std::array<const Entry *, kPatternCount> bestFrom{};
  bestScore.fill(kNoScore);
  auto extendMarks = [&](const LengthTable &lengths, int last, bool dah) {
    for (int length = lengths.first; length <= last && length <= now; ++length) {
      const std::size_t row = slot(now - length, kMarkStartHistory);
      const double gain = markScore(now - length, now) + lengths.at(length);
      const Entry *starts = &markStart_[row * kPatternCount];
      for (int pattern = 0; pattern < kPatternCount; ++pattern) {
        if (starts[pattern].score == kNoScore)
          continue;
        const double score = starts[pattern].score + gain;
        const MorsePattern next = appendElement(static_cast<MorsePattern>(pattern), dah);
        if (score > bestScore[next]) {
          bestScore[next] = score;
          bestFrom[next] = &starts[pattern];
        }
      }
    }
  };
  extendMarks(t.dit, kDit.last, false);
  extendMarks(t.dah, kDah.last, true);

  double best = kNoScore;
  Entry *ends = &markEnd_[slot(now, kMarkEndHistory) * kPatternCount];
  Entry &charEnd = charEnd_[slot(now, kCharEndHistory)];
  charEnd.score = kNoScore;
  int charPattern = -1;
  for (int pattern = 0; pattern < kPatternCount; ++pattern) {
    Entry &end = ends[pattern];
    end.score = bestScore[static_cast<std::size_t>(pattern)];
    if (end.score == kNoScore)
      continue;
    end.token = bestFrom[static_cast<std::size_t>(pattern)]->token;
    best = std::max(best, end.score);
    const double scored = end.score - t.characterCost[static_cast<std::size_t>(pattern)];
    if (scored > charEnd.score) {
      charEnd.score = scored;
      charPattern = pattern;
    }
  }
  if (charPattern >= 0) {
    charEnd.token = ends[charPattern].token;
    appendTo(charEnd.token, characterOf(static_cast<MorsePattern>(charPattern)));
    best = std::max(best, charEnd.score);
  }

  // A silence long enough to end the line.
  if (now >= kLineGapFrames) {
    const Entry &lineStart = charEnd_[slot(now - kLineGapFrames, kCharEndHistory)];
    if (lineStart.score > lineGap_.score) {
      lineGap_ = lineStart;
      appendTo(lineGap_.token, '\n');
    }
  }
  best = std::max(best, lineGap_.score);

  // Marks that may start now: after a gap inside the character...
  Entry *starts = &markStart_[slot(now, kMarkStartHistory) * kPatternCount];
  for (int pattern = 0; pattern < kPatternCount; ++pattern) {
    Entry &start = starts[pattern];
    start.score = kNoScore;
    if (pattern == kEmptyPattern)
      continue;
    const Entry *from = nullptr;
    for (int length = kGapInCharacter.first; length <= kGapInCharacter.last && length <= now;
         ++length) {
      const Entry &end = markEnd_[slot(now - length, kMarkEndHistory) * kPatternCount +
                                  static_cast<std::size_t>(pattern)];
      const double score = end.score + t.gapInCharacter.at(length);
      if (score > start.score) {
        start.score = score;
        from = &end;
      }
    }
    if (from != nullptr) {
      start.token = from->token;
      best = std::max(best, start.score);
    }
  }
  // ...or a new character after a gap between characters, words or lines.
  Entry &newCharacter = starts[kEmptyPattern];
  newCharacter = lineGap_;
  char separator = 0;
  for (int length = kGapBetweenCharacters.first; length <= kGapBetweenWords.last && length <= now;
       ++length) {
    const Entry &end = charEnd_[slot(now - length, kCharEndHistory)];
    if (end.score == kNoScore)
      continue;
    if (length <= kGapBetweenCharacters.last) {
      const double score = end.score + t.gapBetweenCharacters.at(length);
      if (score > newCharacter.score) {
        newCharacter.score = score;
        newCharacter.token = end.token;
        separator = 0;
      }
    }
    if (length >= kGapBetweenWords.first) {
      const double score = end.score + t.gapBetweenWords.at(length) - kWordGapCost;
      if (score > newCharacter.score) {
        newCharacter.score = score;
        newCharacter.token = end.token;
        separator = ' ';
      }
    }
  }
  if (separator != 0)
    appendTo(newCharacter.token, separator);
  best = std::max(best, newCharacter.score);
  best_ = best;

  // Drop what falls out of the beam.
  const double floor = best - kBeam;
  for (int pattern = 0; pattern < kPatternCount; ++pattern) {
    if (ends[pattern].score < floor)
      ends[pattern].score = kNoScore;
    if (starts[pattern].score < floor)
      starts[pattern].score = kNoScore;
  }
  if (charEnd.score < floor)
    charEnd.score = kNoScore;
  if (lineGap_.score < floor)
    lineGap_.score = kNoScore;
  commitAgreedText(false);
}

// Visits every hypothesis that may still lie on the best path, with its score
// as of now; those that fell out of the beam since they were made are dropped
// here, so that no later step extends text that was not checked.
template <typename Visit> void MorseLattice::forEachLiveEntry(Visit &&visit) {
  const double floor = best_ - kBeam;
  auto visitOrDrop = [&](Entry &entry, double scoreNow) {
    if (entry.score == kNoScore)
      return;
    if (scoreNow < floor)
      entry.score = kNoScore;
    else
      visit(entry, scoreNow);
  };
  // A mark that started up to kDah.last boundaries ago may still be going on.
  for (std::int64_t at = std::max<std::int64_t>(0, boundary_ - kDah.last + 1); at <= boundary_;
       ++at) {
    const std::size_t row = slot(at, kMarkStartHistory);
    // A mark started then is still going on: it counts with what it has
    // gained by now.
    const double gain = markScore(at, boundary_);
    Entry *starts = &markStart_[row * kPatternCount];
    for (int pattern = 0; pattern < kPatternCount; ++pattern)
      visitOrDrop(starts[pattern], starts[pattern].score + gain);
  }
  for (std::int64_t at = std::max<std::int64_t>(0, boundary_ - kGapInCharacter.last + 1);
       at <= boundary_; ++at) {
    Entry *ends = &markEnd_[slot(at, kMarkEndHistory) * kPatternCount];
    for (int pattern = 0; pattern < kPatternCount; ++pattern)
      visitOrDrop(ends[pattern], ends[pattern].score);
  }
  for (std::int64_t at = std::max<std::int64_t>(0, boundary_ - kLineGapFrames + 1); at <= boundary_;
       ++at) {
    Entry &end = charEnd_[slot(at, kCharEndHistory)];
    visitOrDrop(end, end.score);
  }
  visitOrDrop(lineGap_, lineGap_.score);
}

void MorseLattice::commitAgreedText(bool force) {
  for (;;) {
    bool any = false;
    bool agreed = true;
    char next = 0;
    std::int64_t longest = 0;
    const Entry *leader = nullptr;
    double leaderScore = kNoScore;
    forEachLiveEntry([&](const Entry &entry, double score) {
      const Token &token = entry.token;
      const std::int64_t pending = token.base + token.length - committed_;
      longest = std::max(longest, pending);
      if (leader == nullptr || score > leaderScore) {
        leader = &entry;
        leaderScore = score;
      }
      if (pending <= 0) {
        agreed = false;
        return;
      }
      const char c = token.text[static_cast<std::size_t>(committed_ - token.base)];
      if (!any) {
        next = c;
        any = true;
      } else if (c != next) {
        agreed = false;
      }
    });
    if (!(any && agreed)) {
      if (!force && longest < kTokenCapacity - 8)
        return;
      // The hypotheses have disagreed for too long, or the input has ended:
      // follow the best one and drop those that differ from it.
      if (leader == nullptr)
        return;
      const Token &lead = leader->token;
      if (lead.base + lead.length <= committed_)
        return;
      next = lead.text[static_cast<std::size_t>(committed_ - lead.base)];
      forEachLiveEntry([&](Entry &entry, double) {
        const Token &token = entry.token;
        if (token.base + token.length <= committed_ ||
            token.text[static_cast<std::size_t>(committed_ - token.base)] != next) {
          entry.score = kNoScore;
        }
      });
    }
    decided_ += next;
    lastDecided_ = next;
    ++committed_;
  }
}

void MorseLattice::finish() {
  // Enough silence for every hypothesis to end its line.
  for (int i = 0; i < kLineGapFrames + kGapBetweenCharacters.last; ++i)
    pushFrame(0.0, kMaxMarkPower);
  commitAgreedText(true);
  if (lastDecided_ != 0 && lastDecided_ != '\n')
    decided_ += '\n';
  lastDecided_ = 0;
  reset();
}

std::string MorseLattice::takeText() {
  std::string text;
  text.swap(decided_);
  return text;
}

} // namespace quendal::cw
