#include "cw/morse_lattice.h"

#include "cw/beacon_layout.h"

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

// Each element beyond kMaxElements costs this much more: the pattern that is
// too long for any character must not swallow several weak characters for
// the price of one.
constexpr double kTooLongElementCost = 4.0;

// A word gap costs a little more than its length says: spaces inside the
// beacon's H lines would only be noise.
constexpr double kWordGapCost = 0.7;
// A word gap where the beacon's line layout has none (inside an H line, or
// inside a field of an S line) costs this much more.
constexpr double kMisfitWordGapCost = 2.5;

// How often the beacon sends each character in one round of its three lines
// (S1, S2 and H: 72 characters, spaces aside): "S1"/"S2", 8 + 8 + 16
// hexadecimal digits (each of the 16 as often), 23 decimal digits, 10 ':'
// and H, P, T once. A character's cost is -log of its share: these 97 % in
// these proportions, 2 % for the other letters, 1 % for all patterns that are
// no character.
struct BeaconCount {
  char character;
  double perRound;
};
constexpr double kHexDigitsPerRound = 32.0 / 16;
constexpr double kDecimalDigitsPerRound = 23.0 / 10;
constexpr std::array<BeaconCount, 21> kBeaconCounts{{
    {'0', kHexDigitsPerRound + kDecimalDigitsPerRound},
    {'1', kHexDigitsPerRound + kDecimalDigitsPerRound + 1},
    {'2', kHexDigitsPerRound + kDecimalDigitsPerRound + 1},
    {'3', kHexDigitsPerRound + kDecimalDigitsPerRound},
    {'4', kHexDigitsPerRound + kDecimalDigitsPerRound},
    {'5', kHexDigitsPerRound + kDecimalDigitsPerRound},
    {'6', kHexDigitsPerRound + kDecimalDigitsPerRound},
    {'7', kHexDigitsPerRound + kDecimalDigitsPerRound},
    {'8', kHexDigitsPerRound + kDecimalDigitsPerRound},
    {'9', kHexDigitsPerRound + kDecimalDigitsPerRound},
    {'A', kHexDigitsPerRound},
    {'B', kHexDigitsPerRound},
    {'C', kHexDigitsPerRound},
    {'D', kHexDigitsPerRound},
    {'E', kHexDigitsPerRound},
    {'F', kHexDigitsPerRound},
    {':', 10},
    {'S', 2},
    {'H', 1},
    {'P', 1},
    {'T', 1},
}};
static_assert([] {
  double total = 0;
  for (const BeaconCount &count : kBeaconCounts)
    total += count.perRound;
  return total > 71.99 && total < 72.01;
}());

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
  // Per place in the beacon's line layout.
  std::array<std::array<double, kPatternCount>, kLinePlaces> characterCost{};

  Tables() {
    auto perRound = [](char c) {
      for (const BeaconCount &count : kBeaconCounts) {
        if (count.character == c)
          return count.perRound;
      }
      return 0.0;
    };
    int otherLetters = 0;
    int noCharacter = 0;
    for (int pattern = 0; pattern < kPatternCount; ++pattern) {
      const char c = characterOf(static_cast<MorsePattern>(pattern));
      if (pattern == kEmptyPattern)
        continue;
      if (c == kUnknownCharacter)
        ++noCharacter;
      else if (perRound(c) == 0)
        ++otherLetters;
    }
    for (int pattern = 0; pattern < kPatternCount; ++pattern) {
      const char c = characterOf(static_cast<MorsePattern>(pattern));
      double share = 0.01 / noCharacter;
      if (c != kUnknownCharacter)
        share = perRound(c) > 0 ? 0.97 * perRound(c) / 72 : 0.02 / otherLetters;
      for (int place = 0; place < kLinePlaces; ++place) {
        characterCost[static_cast<std::size_t>(place)][static_cast<std::size_t>(pattern)] =
            -std::log(layoutShare(place, c, share).value_or(share));
      }
    }
  }
};

const Tables &tables() {
  static const Tables instance;
  return instance;
}

static_assert(kDah.last < 32 && kGapInCharacter.last < 16,
              "the histories must reach back over the longest mark and gaps");
static_assert(kGapBetweenWords.last < kLineGapFrames);

LengthRange stretched(const LengthRange &range, double factor) {
  return {static_cast<int>(std::lround(range.first * factor)),
          static_cast<int>(std::lround(range.last * factor)), range.nominal * factor, range.sigma};
}

std::size_t slot(std::int64_t boundary, int history) {
  return static_cast<std::size_t>(boundary % history);
}

} // namespace

struct MorseLattice::GapLengths {
  explicit GapLengths(double factor)
      : spacing(factor), betweenCharacters(stretched(kGapBetweenCharacters, factor)),
        betweenWords(stretched(kGapBetweenWords, factor)),
        lineFrames(static_cast<int>(std::lround(kLineGapFrames * factor))),
        betweenCharactersTable(makeLengthTable(betweenCharacters)),
        betweenWordsTable(makeLengthTable(betweenWords)) {}
  double spacing;
  LengthRange betweenCharacters;
  LengthRange betweenWords;
  int lineFrames;
  LengthTable betweenCharactersTable;
  LengthTable betweenWordsTable;
};

void MorseLattice::setSpacing(double factor) {
  factor = std::clamp(factor, 1.0, kMaxSpacing);
  // Small changes are not worth new tables.
  if (std::abs(std::log(factor / gaps_->spacing)) > 0.05)
    gaps_ = std::make_shared<const GapLengths>(factor);
}

MorseLattice::MorseLattice()
    : markStart_(static_cast<std::size_t>(kMarkStartHistory * kPatternCount)),
      markEnd_(static_cast<std::size_t>(kMarkEndHistory * kPatternCount)),
      charEnd_(static_cast<std::size_t>(kCharEndHistory)),
      gaps_(std::make_shared<const GapLengths>(1.0)) {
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
  token.place = placeAfter(token.place, character);
}

// A block's coherent sum 2 a z, its phase unknown but for the prior `hint`
// (kappa e^(j psi), von Mises): log of the mean of exp(Re(sum e^(-j phi)))
// over that prior, I0(|sum + hint|) / I0(kappa).
static double blockLogRatio(std::complex<double> sum, std::complex<double> hint) {
  return logBesselI0(std::abs(sum + hint)) - logBesselI0(std::abs(hint));
}

// The log-likelihood ratio of key down against key up over the frames
// between boundaries `start` and `end`: coherent over blocks of one dit
// counted back from `end`, the first block taking what is left.
double MorseLattice::markScore(std::int64_t start, std::int64_t end) const {
  const Prefix &first = prefix_[slot(start, kMarkStartHistory)];
  const Prefix &last = prefix_[slot(end, kMarkStartHistory)];
  const double power = last.markPower - first.markPower;
  std::array<double, kAmplitudeScales.size()> score{};
  std::int64_t blockStart = end - kFramesPerDit;
  for (; blockStart >= start; blockStart -= kFramesPerDit) {
    const Prefix &block = prefix_[slot(blockStart + kFramesPerDit, kMarkStartHistory)];
    for (std::size_t k = 0; k < score.size(); ++k)
      score[k] += block.blockScore[k];
  }
  const std::int64_t left = blockStart + kFramesPerDit;
  std::complex<double> sum;
  std::complex<double> hint;
  if (left > start) {
    const Prefix &leftEnd = prefix_[slot(left, kMarkStartHistory)];
    sum = leftEnd.matched - first.matched;
    hint = leftEnd.hint;
  }
  // The whole mark at amplitude scale k: its blocks, the power and the part
  // block that is left.
  const auto atScale = [&](std::size_t k) {
    const double scale = kAmplitudeScales[k];
    return score[k] - scale * scale * power +
           (left > start ? blockLogRatio(2 * scale * sum, hint) : 0.0);
  };
  const double moving = (last.moving - first.moving) / static_cast<double>(end - start);
  if (moving <= 0)
    return atScale(0);
  double best = kNoScore;
  for (std::size_t k = 0; k < score.size(); ++k) {
    const double weight =
        k == 0 ? 1 - moving * (1 - kMovingWeights[0]) : moving * kMovingWeights[k];
    score[k] = atScale(k) + std::log(weight);
    best = std::max(best, score[k]);
  }
  double total = 0;
  for (const double s : score)
    total += std::exp(s - best);
  return best + std::log(total);
}

void MorseLattice::pushFrame(std::complex<double> matched, double markPower, bool levelMoving,
                             std::complex<double> phaseHint) {
  if (!std::isfinite(matched.real()) || !std::isfinite(matched.imag()) ||
      !std::isfinite(markPower) || markPower < 0) {
    matched = 0;
    markPower = 0;
  }
  if (!std::isfinite(phaseHint.real()) || !std::isfinite(phaseHint.imag()))
    phaseHint = 0;
  if (markPower > kMaxMarkPower) {
    matched *= std::sqrt(kMaxMarkPower / markPower);
    markPower = kMaxMarkPower;
  }
  const std::int64_t now = ++boundary_;
  addToPrefix(now, matched, markPower, levelMoving, phaseHint);
  double best = endMarks(now);
  best = std::max(best, endCharacter(now));
  best = std::max(best, endLine(now));
  best = std::max(best, startMarksInCharacter(now));
  best = std::max(best, startCharacter(now));
  best_ = best;
  dropOutsideBeam(now);
  commitAgreedText(false);
}

void MorseLattice::addToPrefix(std::int64_t now, std::complex<double> matched, double markPower,
                               bool levelMoving, std::complex<double> phaseHint) {
  const Prefix &previous = prefix_[slot(now - 1, kMarkStartHistory)];
  Prefix &current = prefix_[slot(now, kMarkStartHistory)];
  current.matched = previous.matched + matched;
  current.markPower = previous.markPower + markPower;
  current.moving = previous.moving + (levelMoving ? 1.0 : 0.0);
  current.hint = phaseHint;
  current.blockScore = {};
  if (now >= kFramesPerDit) {
    const Prefix &blockStart = prefix_[slot(now - kFramesPerDit, kMarkStartHistory)];
    const std::complex<double> sum = current.matched - blockStart.matched;
    for (std::size_t k = 0; k < kAmplitudeScales.size(); ++k)
      current.blockScore[k] = blockLogRatio(2 * kAmplitudeScales[k] * sum, phaseHint);
  }
}

double MorseLattice::endMarks(std::int64_t now) {
  const Tables &t = tables();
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
        const MorsePattern next = appendElement(static_cast<MorsePattern>(pattern), dah);
        const double score =
            starts[pattern].score + gain - (next == kTooLongPattern ? kTooLongElementCost : 0.0);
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
  for (int pattern = 0; pattern < kPatternCount; ++pattern) {
    Entry &end = ends[pattern];
    end.score = bestScore[static_cast<std::size_t>(pattern)];
    if (end.score == kNoScore)
      continue;
    end.token = bestFrom[static_cast<std::size_t>(pattern)]->token;
    best = std::max(best, end.score);
  }
  return best;
}

double MorseLattice::endCharacter(std::int64_t now) {
  const Tables &t = tables();
  const Entry *ends = &markEnd_[slot(now, kMarkEndHistory) * kPatternCount];
  Entry &charEnd = charEnd_[slot(now, kCharEndHistory)];
  charEnd.score = kNoScore;
  int charPattern = -1;
  for (int pattern = 0; pattern < kPatternCount; ++pattern) {
    if (ends[pattern].score == kNoScore)
      continue;
    const double scored =
        ends[pattern].score - t.characterCost[static_cast<std::size_t>(ends[pattern].token.place)]
                                             [static_cast<std::size_t>(pattern)];
    if (scored > charEnd.score) {
      charEnd.score = scored;
      charPattern = pattern;
    }
  }
  if (charPattern < 0)
    return kNoScore;
  charEnd.token = ends[charPattern].token;
  appendTo(charEnd.token, characterOf(static_cast<MorsePattern>(charPattern)));
  return charEnd.score;
}

double MorseLattice::endLine(std::int64_t now) {
  const GapLengths &gaps = *gaps_;
  if (now >= gaps.lineFrames) {
    const Entry &lineStart = charEnd_[slot(now - gaps.lineFrames, kCharEndHistory)];
    if (lineStart.score > lineGap_.score) {
      lineGap_ = lineStart;
      appendTo(lineGap_.token, '\n');
    }
  }
  return lineGap_.score;
}

double MorseLattice::startMarksInCharacter(std::int64_t now) {
  const Tables &t = tables();
  double best = kNoScore;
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
  return best;
}

double MorseLattice::startCharacter(std::int64_t now) {
  const GapLengths &gaps = *gaps_;
  Entry &newCharacter = markStart_[slot(now, kMarkStartHistory) * kPatternCount + kEmptyPattern];
  newCharacter = lineGap_;
  char separator = 0;
  for (int length = gaps.betweenCharacters.first; length <= gaps.betweenWords.last && length <= now;
       ++length) {
    const Entry &end = charEnd_[slot(now - length, kCharEndHistory)];
    if (end.score == kNoScore)
      continue;
    if (length <= gaps.betweenCharacters.last) {
      const double score = end.score + gaps.betweenCharactersTable.at(length);
      if (score > newCharacter.score) {
        newCharacter.score = score;
        newCharacter.token = end.token;
        separator = 0;
      }
    }
    if (length >= gaps.betweenWords.first) {
      const double score = end.score + gaps.betweenWordsTable.at(length) - kWordGapCost -
                           (wordGapMisfits(end.token.place) ? kMisfitWordGapCost : 0.0);
      if (score > newCharacter.score) {
        newCharacter.score = score;
        newCharacter.token = end.token;
        separator = ' ';
      }
    }
  }
  if (separator != 0)
    appendTo(newCharacter.token, separator);
  return newCharacter.score;
}

void MorseLattice::dropOutsideBeam(std::int64_t now) {
  const double floor = best_ - kBeam;
  Entry *ends = &markEnd_[slot(now, kMarkEndHistory) * kPatternCount];
  Entry *starts = &markStart_[slot(now, kMarkStartHistory) * kPatternCount];
  for (int pattern = 0; pattern < kPatternCount; ++pattern) {
    if (ends[pattern].score < floor)
      ends[pattern].score = kNoScore;
    if (starts[pattern].score < floor)
      starts[pattern].score = kNoScore;
  }
  Entry &charEnd = charEnd_[slot(now, kCharEndHistory)];
  if (charEnd.score < floor)
    charEnd.score = kNoScore;
  if (lineGap_.score < floor)
    lineGap_.score = kNoScore;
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
  for (std::int64_t at = std::max<std::int64_t>(0, boundary_ - gaps_->lineFrames + 1);
       at <= boundary_; ++at) {
    Entry &end = charEnd_[slot(at, kCharEndHistory)];
    visitOrDrop(end, end.score);
  }
  visitOrDrop(lineGap_, lineGap_.score);
}

MorseLattice::NextCharacter MorseLattice::surveyNextCharacter() {
  NextCharacter survey;
  bool any = false;
  double leaderScore = kNoScore;
  forEachLiveEntry([&](const Entry &entry, double score) {
    const Token &token = entry.token;
    const std::int64_t pending = token.base + token.length - committed_;
    survey.longestPending = std::max(survey.longestPending, pending);
    if (survey.leader == nullptr || score > leaderScore) {
      survey.leader = &entry;
      leaderScore = score;
    }
    if (pending <= 0) {
      survey.agreed = false;
      return;
    }
    const char c = token.text[static_cast<std::size_t>(committed_ - token.base)];
    if (!any) {
      survey.character = c;
      any = true;
    } else if (c != survey.character) {
      survey.agreed = false;
    }
  });
  survey.agreed = survey.agreed && any;
  return survey;
}

bool MorseLattice::followLeader(const Entry &leader, char &next) {
  const Token &lead = leader.token;
  if (lead.base + lead.length <= committed_)
    return false;
  next = lead.text[static_cast<std::size_t>(committed_ - lead.base)];
  forEachLiveEntry([&](Entry &entry, double) {
    const Token &token = entry.token;
    if (token.base + token.length <= committed_ ||
        token.text[static_cast<std::size_t>(committed_ - token.base)] != next) {
      entry.score = kNoScore;
    }
  });
  return true;
}

void MorseLattice::commitAgreedText(bool force) {
  for (;;) {
    const NextCharacter survey = surveyNextCharacter();
    char next = survey.character;
    if (!survey.agreed) {
      if (!force && survey.longestPending < kTokenCapacity - 8)
        return;
      // The hypotheses have disagreed for too long, or the input has ended:
      // follow the best one and drop those that differ from it.
      if (survey.leader == nullptr || !followLeader(*survey.leader, next))
        return;
    }
    decided_ += next;
    lastDecided_ = next;
    ++committed_;
  }
}

void MorseLattice::finish() {
  // Enough silence for every hypothesis to end its line.
  for (int i = 0; i < gaps_->lineFrames + gaps_->betweenCharacters.last; ++i)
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
