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

// A length distribution in frames: log-normal around `nominal` with spread
// `sigma` (of the logarithm), over first..last.
struct LengthRange {
  int first;
  int last;
  double nominal;
  double sigma;
};

constexpr int kLineGapFrames = kLineGapDits * kFramesPerDit;

// How often the beacon sends each character in one round of its three lines
// (S1, S2 and H: 72 characters, spaces aside), as sentPerRound counts it from
// the layouts: "S1"/"S2", 8 + 8 + 16 hexadecimal digits (each of the 16 as
// often), 23 decimal digits, 10 ':' and H, P, T once. A character's cost is
// -log of its share: these 97 % in these proportions, 2 % for the other
// letters, 1 % for all patterns that are no character.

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
  // Per place in the beacon's line layout.
  std::array<std::array<double, kPatternCount>, kLinePlaces> characterCost{};

  Tables() {
    const auto perRound = [](char c) { return sentPerRound(c); };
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
        share = perRound(c) > 0 ? 0.97 * perRound(c) / kCharactersPerRound : 0.02 / otherLetters;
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

LengthRange stretched(const LengthRange &range, double factor) {
  return {static_cast<int>(std::lround(range.first * factor)),
          static_cast<int>(std::lround(range.last * factor)), range.nominal * factor, range.sigma};
}

std::size_t slot(std::int64_t boundary, int history) {
  return static_cast<std::size_t>(boundary % history);
}

// A block's coherent sum 2 a z, its phase unknown but for the prior `hint`
// (kappa e^(j psi), von Mises): log of the mean of exp(Re(sum e^(-j phi)))
// over that prior, I0(|sum + hint|) / I0(kappa).
double blockLogRatio(std::complex<double> sum, std::complex<double> hint) {
  return logBesselI0(std::abs(sum + hint)) - logBesselI0(std::abs(hint));
}

// log(e^a + e^b).
double logSum(double a, double b) {
  const double top = std::max(a, b);
  return top == kNoScore ? kNoScore : top + std::log(std::exp(a - top) + std::exp(b - top));
}

} // namespace

double MorseLattice::scaleWeight(std::size_t k, double moving, double dipped) const {
  return (k == 0 ? 1 - moving - dipped : 0.0) + moving * settings_.movingWeights[k] +
         dipped * settings_.dippedWeights[k];
}

template <typename ScoreAt>
double MorseLattice::mixedScore(double moving, double dipped, ScoreAt &&scoreAt) const {
  ScaleScores score{};
  double best = kNoScore;
  for (std::size_t k = 0; k < score.size(); ++k) {
    const double weight = scaleWeight(k, moving, dipped);
    score[k] = weight > 0 ? scoreAt(k) + std::log(weight) : kNoScore;
    best = std::max(best, score[k]);
  }
  if (best == kNoScore)
    return kNoScore;
  double total = 0;
  for (const double s : score)
    total += std::exp(s - best);
  return best + std::log(total);
}

struct MorseLattice::Lengths {
  // `dahFactor`: a dah lasts that many times 3 dits.
  Lengths(const LatticeSettings &settings, double dahFactor)
      : dahFactor(dahFactor),
        dit(range(settings.shortestDit, settings.longestDit, 1, settings.markSpread, kLongestMark)),
        dah(stretchedRange(settings.shortestDah, settings.longestDah, 3, dahFactor,
                           settings.markSpread, kLongestMark)),
        gapInCharacter(range(settings.shortestGapInCharacter, settings.longestGapInCharacter, 1,
                             settings.gapSpread, kLongestGapInCharacter)),
        betweenCharacters(range(settings.shortestCharacterGap, settings.longestCharacterGap, 3,
                                settings.gapSpread, kLineGapFrames - 1)),
        betweenWords(range(settings.shortestWordGap, kLineGapFrames - 1, 7, settings.gapSpread,
                           kLineGapFrames - 1)),
        ditTable(makeLengthTable(dit)), dahTable(makeLengthTable(dah)),
        gapInCharacterTable(makeLengthTable(gapInCharacter)) {}
  // first..last frames around `dits`, kept within 1..longest: the
  // histories reach back no further (checkSettings tells of such settings).
  static LengthRange range(int first, int last, int dits, double sigma, int longest) {
    last = std::clamp(last, 1, longest);
    return {std::clamp(first, 1, last), last, static_cast<double>(dits) * kFramesPerDit, sigma};
  }
  static LengthRange stretchedRange(int first, int last, int dits, double factor, double sigma,
                                    int longest) {
    LengthRange stretched =
        range(static_cast<int>(std::lround(first * factor)),
              static_cast<int>(std::lround(last * factor)), dits, sigma, longest);
    stretched.nominal *= factor;
    return stretched;
  }
  double dahFactor;
  LengthRange dit;
  LengthRange dah;
  LengthRange gapInCharacter;
  LengthRange betweenCharacters;
  LengthRange betweenWords;
  LengthTable ditTable;
  LengthTable dahTable;
  LengthTable gapInCharacterTable;
};

struct MorseLattice::GapLengths {
  GapLengths(double factor, const Lengths &lengths)
      : spacing(factor), betweenCharacters(stretched(lengths.betweenCharacters, factor)),
        betweenWords(stretched(lengths.betweenWords, factor)),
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
    gaps_ = std::make_shared<const GapLengths>(factor, *lengths_);
}

void MorseLattice::setDahLength(double dits) {
  const double factor = std::clamp(dits / 3, kShortestDah / 3, kLongestDah / 3);
  // Small changes are not worth new tables.
  if (std::abs(std::log(factor / lengths_->dahFactor)) > 0.05)
    lengths_ = std::make_shared<const Lengths>(settings_, factor);
}

MorseLattice::MorseLattice(const LatticeSettings &settings)
    : settings_(settings), lengths_(std::make_shared<const Lengths>(settings, 1.0)),
      markStart_(static_cast<std::size_t>(kMarkStartHistory * kPatternCount * kPlacesKept)),
      markEnd_(static_cast<std::size_t>(kMarkEndHistory * kPatternCount * kPlacesKept)),
      charEnd_(static_cast<std::size_t>(kCharEndHistory * kPlacesKept)),
      gaps_(std::make_shared<const GapLengths>(1.0, *lengths_)) {
  scales_[0] = 1.0;
  std::copy(settings.weakerScales.begin(), settings.weakerScales.end(), scales_.begin() + 1);
  reset();
}

void MorseLattice::reset() {
  boundary_ = 0;
  tentativeLength_ = 0;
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
  markStart_[kEmptyPattern * kPlacesKept] = {0.0, empty};
}

std::uint64_t MorseLattice::hashAfter(std::uint64_t hash, char character) {
  // FNV-1a
  return (hash ^ static_cast<unsigned char>(character)) * 0x100000001b3ULL;
}

void MorseLattice::appendTo(Token &token, char character) const {
  if (token.length == kTokenCapacity) {
    // Drop what is decided already; commitAgreedText keeps undecided text
    // well below the capacity.
    const auto decided = static_cast<int>(committed_ - token.base);
    std::copy(token.text.begin() + decided, token.text.end(), token.text.begin());
    token.length -= decided;
    token.base = committed_;
    token.doubt = decided < 64 ? token.doubt >> decided : 0;
  }
  if (token.length < kTokenCapacity)
    token.text[static_cast<std::size_t>(token.length++)] = character;
  token.place = placeAfter(token.place, character);
  token.hash = hashAfter(token.hash, character);
}

void MorseLattice::markRivalText(Token &winner, const Token &rival, char rivalAppend) const {
  // Both agree on what is decided (hypotheses that differ there were
  // dropped when it was decided).
  const std::int64_t winnerEnd = winner.base + winner.length;
  const std::int64_t rivalEnd = rival.base + rival.length + (rivalAppend != 0 ? 1 : 0);
  const auto rivalAt = [&](std::int64_t at) {
    return at < rival.base + rival.length ? rival.text[static_cast<std::size_t>(at - rival.base)]
                                          : rivalAppend;
  };
  const auto mark = [&](std::int64_t at) {
    if (at >= winner.base)
      winner.doubt |= std::uint64_t{1} << (at - winner.base);
  };
  const std::int64_t first = std::max(committed_, std::max(winner.base, rival.base));
  for (std::int64_t at = first; at < std::min(winnerEnd, rivalEnd); ++at) {
    if (winner.text[static_cast<std::size_t>(at - winner.base)] == rivalAt(at))
      continue;
    mark(at);
    // Of text of other lengths only the first difference is telling; the
    // rest is shifted.
    if (winnerEnd != rivalEnd)
      return;
  }
  // One ends earlier: the character where the other goes on is in doubt.
  if (winnerEnd > rivalEnd)
    mark(rivalEnd);
  else if (rivalEnd > winnerEnd && winner.length > 0)
    mark(winnerEnd - 1);
}

// The log-likelihood ratio of key down against key up over the frames
// between boundaries `start` and `end`: coherent over blocks of one dit
// counted back from `end`, the first block taking what is left.
double MorseLattice::markScore(std::int64_t start, std::int64_t end) const {
  if (end <= start)
    return 0; // a mark that has only begun
  const Prefix &first = prefix_[slot(start, kMarkStartHistory)];
  const Prefix &last = prefix_[slot(end, kMarkStartHistory)];
  const double power = last.markPower - first.markPower;
  ScaleScores score{};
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
  // The coherent score of the part block that is left, at amplitude scale k.
  const auto leftRatioAt = [&](std::size_t k) {
    return left > start ? blockLogRatio(2 * scales_[k] * sum, hint) : 0.0;
  };
  // The whole mark at amplitude scale k: its blocks, the power and the part
  // block that is left.
  const auto atScale = [&](std::size_t k, double leftRatio) {
    return score[k] - scales_[k] * scales_[k] * power + leftRatio;
  };
  const auto frames = static_cast<double>(end - start);
  const double moving = (last.moving - first.moving) / frames;
  const double dipped = (last.dipped - first.dipped) / frames;
  if (moving <= 0 && dipped <= 0)
    return atScale(0, leftRatioAt(0));
  ScaleScores leftRatio{};
  for (std::size_t k = 0; k < leftRatio.size(); ++k)
    leftRatio[k] = scaleWeight(k, moving, dipped) > 0 ? leftRatioAt(k) : 0.0;
  const double whole =
      mixedScore(moving, dipped, [&](std::size_t k) { return atScale(k, leftRatio[k]); });
  if (end - start < 2 * kFramesPerDit)
    return whole;
  return logSum(std::log(1 - settings_.slopeShare) + whole,
                std::log(settings_.slopeShare) +
                    slopedScore(start, left, end, leftRatio, moving, dipped));
}

// The mark whose amplitude steps along the amplitude scales as it goes: block by
// block, back from its end, a chain of scales that stays with 1 -
// slopeStep or steps one place with slopeStep, either weaker at every step
// or stronger, half and half; the first block's scale weighed as a whole
// mark's.
double MorseLattice::slopedScore(std::int64_t start, std::int64_t left, std::int64_t end,
                                 const ScaleScores &leftRatio, double moving, double dipped) const {
  constexpr std::size_t n = kAmplitudeScaleCount;
  std::array<double, n> logWeight{};
  std::size_t used = 0; // the scales of weight above 0
  for (std::size_t k = 0; k < n; ++k) {
    const double weight = scaleWeight(k, moving, dipped);
    logWeight[k] = weight > 0 ? std::log(weight) : kNoScore;
    if (weight > 0)
      used = k + 1;
  }
  const double stay = std::log(1 - settings_.slopeStep);
  const double step = std::log(settings_.slopeStep);
  std::array<double, n> weaker{};
  std::array<double, n> stronger{};
  bool firstBlock = true;
  // Adds the next block back, of score `blockAt(k)` at scale k.
  const auto addBlock = [&](auto &&blockAt) {
    std::array<double, n> nextWeaker{};
    std::array<double, n> nextStronger{};
    for (std::size_t k = 0; k < used; ++k) {
      const double here = blockAt(k);
      if (firstBlock) {
        nextWeaker[k] = nextStronger[k] = logWeight[k] + here;
        continue;
      }
      nextWeaker[k] = here + logSum(weaker[k] + stay, k > 0 ? weaker[k - 1] + step : kNoScore);
      nextStronger[k] =
          here + logSum(stronger[k] + stay, k + 1 < used ? stronger[k + 1] + step : kNoScore);
    }
    weaker = nextWeaker;
    stronger = nextStronger;
    firstBlock = false;
  };
  const auto scaled = [this](std::size_t k, double power) {
    return -scales_[k] * scales_[k] * power;
  };
  for (std::int64_t blockEnd = end; blockEnd > left; blockEnd -= kFramesPerDit) {
    const Prefix &block = prefix_[slot(blockEnd, kMarkStartHistory)];
    const double power =
        block.markPower - prefix_[slot(blockEnd - kFramesPerDit, kMarkStartHistory)].markPower;
    addBlock([&](std::size_t k) { return block.blockScore[k] + scaled(k, power); });
  }
  if (left > start) {
    const double power = prefix_[slot(left, kMarkStartHistory)].markPower -
                         prefix_[slot(start, kMarkStartHistory)].markPower;
    addBlock([&](std::size_t k) { return leftRatio[k] + scaled(k, power); });
  }
  double total = kNoScore;
  for (std::size_t k = 0; k < used; ++k)
    total = logSum(total, logSum(weaker[k], stronger[k]) + std::log(0.5));
  return total;
}

void MorseLattice::pushFrame(std::complex<double> matched, double markPower, bool levelMoving,
                             std::complex<double> phaseHint, bool levelDipped) {
  if (!std::isfinite(matched.real()) || !std::isfinite(matched.imag()) ||
      !std::isfinite(markPower) || markPower < 0) {
    matched = 0;
    markPower = 0;
  }
  if (!std::isfinite(phaseHint.real()) || !std::isfinite(phaseHint.imag()))
    phaseHint = 0;
  if (markPower > settings_.maxMarkPower) {
    matched *= std::sqrt(settings_.maxMarkPower / markPower);
    markPower = settings_.maxMarkPower;
  }
  const std::int64_t now = ++boundary_;
  addToPrefix(now, matched, markPower, levelMoving, phaseHint, levelDipped);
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
                               bool levelMoving, std::complex<double> phaseHint, bool levelDipped) {
  const Prefix &previous = prefix_[slot(now - 1, kMarkStartHistory)];
  Prefix &current = prefix_[slot(now, kMarkStartHistory)];
  current.matched = previous.matched + matched;
  current.markPower = previous.markPower + markPower;
  current.moving = previous.moving + (levelMoving ? 1.0 : 0.0);
  current.dipped = previous.dipped + (levelDipped ? 1.0 : 0.0);
  current.hint = phaseHint;
  current.blockScore = {};
  if (now >= kFramesPerDit) {
    const Prefix &blockStart = prefix_[slot(now - kFramesPerDit, kMarkStartHistory)];
    const std::complex<double> sum = current.matched - blockStart.matched;
    for (std::size_t k = 0; k < kAmplitudeScaleCount; ++k)
      current.blockScore[k] = blockLogRatio(2 * scales_[k] * sum, phaseHint);
  }
}

double MorseLattice::endMarks(std::int64_t now) {
  const Lengths &lengths = *lengths_;
  std::array<BestPlaces, kPatternCount> best;
  auto extendMarks = [&](const LengthTable &lengths, int last, bool dah) {
    for (int length = lengths.first; length <= last && length <= now; ++length) {
      const std::size_t row = slot(now - length, kMarkStartHistory);
      const double gain = markScore(now - length, now) + lengths.at(length);
      const Entry *starts = &markStart_[row * kPatternCount * kPlacesKept];
      for (int pattern = 0; pattern < kPatternCount; ++pattern) {
        const MorsePattern next = appendElement(static_cast<MorsePattern>(pattern), dah);
        const double cost = next == kTooLongPattern ? settings_.tooLongElementCost : 0.0;
        for (int k = 0; k < kPlacesKept; ++k) {
          const Entry &start = starts[pattern * kPlacesKept + k];
          if (start.score == kNoScore)
            continue;
          best[next].offer(start.score + gain - cost, &start, start.token.place);
        }
      }
    }
  };
  extendMarks(lengths.ditTable, lengths.dit.last, false);
  extendMarks(lengths.dahTable, lengths.dah.last, true);

  Entry *ends = &markEnd_[slot(now, kMarkEndHistory) * kPatternCount * kPlacesKept];
  double top = kNoScore;
  for (int pattern = 0; pattern < kPatternCount; ++pattern)
    top =
        std::max(top, keep(best[static_cast<std::size_t>(pattern)], &ends[pattern * kPlacesKept]));
  return top;
}

double MorseLattice::endCharacter(std::int64_t now) {
  const Tables &t = tables();
  const Entry *ends = &markEnd_[slot(now, kMarkEndHistory) * kPatternCount * kPlacesKept];
  BestPlaces best;
  for (int pattern = 0; pattern < kPatternCount; ++pattern) {
    const char character = characterOf(static_cast<MorsePattern>(pattern));
    for (int k = 0; k < kPlacesKept; ++k) {
      const Entry &end = ends[pattern * kPlacesKept + k];
      if (end.score == kNoScore)
        continue;
      const double scored = end.score - t.characterCost[static_cast<std::size_t>(end.token.place)]
                                                       [static_cast<std::size_t>(pattern)];
      // Where the layout allows one character, a pattern nobody could read
      // is that character, marked doubtful.
      const char fixed = character == kUnknownCharacter ? fixedAt(end.token.place) : 0;
      const char written = fixed != 0 ? fixed : character;
      best.offer(scored, &end, placeAfter(end.token.place, written), written, fixed != 0);
    }
  }
  return keep(best, &charEnd_[slot(now, kCharEndHistory) * kPlacesKept]);
}

double MorseLattice::endLine(std::int64_t now) {
  const GapLengths &gaps = *gaps_;
  if (now >= gaps.lineFrames) {
    const Entry *lineStarts = &charEnd_[slot(now - gaps.lineFrames, kCharEndHistory) * kPlacesKept];
    for (int k = 0; k < kPlacesKept; ++k) {
      const Entry &lineStart = lineStarts[k];
      if (lineStart.score == kNoScore)
        continue;
      const double score =
          lineStart.score - (endsShort(lineStart.token.place) ? settings_.shortLineCost : 0.0);
      const bool otherText = hashAfter(lineStart.token.hash, '\n') != lineGap_.token.hash;
      if (score > lineGap_.score) {
        const Entry previous = lineGap_;
        lineGap_ = {score, lineStart.token};
        appendTo(lineGap_.token, '\n');
        if (otherText && previous.score > score - settings_.doubtMargin)
          markRivalText(lineGap_.token, previous.token, 0);
      } else if (otherText && score > lineGap_.score - settings_.doubtMargin) {
        markRivalText(lineGap_.token, lineStart.token, '\n');
      }
    }
  }
  return lineGap_.score;
}

double MorseLattice::startMarksInCharacter(std::int64_t now) {
  const Lengths &lengths = *lengths_;
  double top = kNoScore;
  Entry *starts = &markStart_[slot(now, kMarkStartHistory) * kPatternCount * kPlacesKept];
  for (int pattern = 0; pattern < kPatternCount; ++pattern) {
    BestPlaces best;
    if (pattern != kEmptyPattern) {
      for (int length = lengths.gapInCharacter.first;
           length <= lengths.gapInCharacter.last && length <= now; ++length) {
        const Entry *ends = &markEnd_[(slot(now - length, kMarkEndHistory) * kPatternCount +
                                       static_cast<std::size_t>(pattern)) *
                                      kPlacesKept];
        for (int k = 0; k < kPlacesKept; ++k) {
          if (ends[k].score != kNoScore)
            best.offer(ends[k].score + lengths.gapInCharacterTable.at(length), &ends[k],
                       ends[k].token.place);
        }
      }
    }
    top = std::max(top, keep(best, &starts[pattern * kPlacesKept]));
  }
  return top;
}

double MorseLattice::startCharacter(std::int64_t now) {
  const GapLengths &gaps = *gaps_;
  BestPlaces best;
  if (lineGap_.score != kNoScore) {
    best.offer(lineGap_.score, &lineGap_, lineGap_.token.place);
    // An S line whose 'S' was not heard: deep in a null, or before the tone
    // was followed again after a retune in the pause.
    best.offer(lineGap_.score - settings_.unheardSCost, &lineGap_,
               placeAfter(lineGap_.token.place, kSLineLayout[0]), kSLineLayout[0], true);
  }
  for (int length = gaps.betweenCharacters.first; length <= gaps.betweenWords.last && length <= now;
       ++length) {
    const Entry *ends = &charEnd_[slot(now - length, kCharEndHistory) * kPlacesKept];
    for (int k = 0; k < kPlacesKept; ++k) {
      const Entry &end = ends[k];
      if (end.score == kNoScore)
        continue;
      if (length <= gaps.betweenCharacters.last)
        best.offer(end.score + gaps.betweenCharactersTable.at(length), &end, end.token.place);
      if (length >= gaps.betweenWords.first) {
        const double score = end.score + gaps.betweenWordsTable.at(length) - settings_.wordGapCost -
                             (wordGapMisfits(end.token.place) ? settings_.misfitWordGapCost : 0.0);
        best.offer(score, &end, end.token.place, ' ');
      }
    }
  }
  return keep(
      best,
      &markStart_[(slot(now, kMarkStartHistory) * kPatternCount + kEmptyPattern) * kPlacesKept]);
}

void MorseLattice::BestPlaces::offer(double score, const Entry *from, int place, char append,
                                     bool supplied) {
  // The ways stay sorted by score, one per place.
  const std::uint64_t hash = append != 0 ? hashAfter(from->token.hash, append) : from->token.hash;
  std::size_t at = 0;
  while (at < ways.size() && ways[at].place != place)
    ++at;
  Way way{score, from, place, append, hash};
  way.supplied = supplied;
  if (at < ways.size()) {
    Way &same = ways[at];
    if (score <= same.score) {
      // Its place has a better way; it may be that way's closest rival.
      if (hash != same.hash && score > same.rivalScore) {
        same.rivalScore = score;
        same.rivalFrom = from;
        same.rivalAppend = append;
      }
      return;
    }
    if (hash != same.hash) {
      way.rivalScore = same.score;
      way.rivalFrom = same.from;
      way.rivalAppend = same.append;
    } else {
      way.rivalScore = same.rivalScore;
      way.rivalFrom = same.rivalFrom;
      way.rivalAppend = same.rivalAppend;
    }
  } else {
    at = ways.size() - 1; // the worst way gives way
    if (score <= ways[at].score)
      return;
  }
  while (at > 0 && ways[at - 1].score < score) {
    ways[at] = ways[at - 1];
    --at;
  }
  ways[at] = way;
}

// Writes the ways `best` kept into the two entries at `out`; returns the best
// score.
double MorseLattice::keep(const BestPlaces &best, Entry *out) const {
  for (std::size_t k = 0; k < best.ways.size(); ++k) {
    const auto &way = best.ways[k];
    out[k].score = way.score;
    if (way.from == nullptr) {
      out[k].score = kNoScore;
      continue;
    }
    out[k].token = way.from->token;
    if (way.append != 0)
      appendTo(out[k].token, way.append);
    if (way.supplied && out[k].token.length > 0)
      out[k].token.doubt |= std::uint64_t{1} << (out[k].token.length - 1);
    if (way.rivalFrom != nullptr && way.rivalScore > way.score - settings_.doubtMargin)
      markRivalText(out[k].token, way.rivalFrom->token, way.rivalAppend);
  }
  return best.ways[0].score;
}

void MorseLattice::dropOutsideBeam(std::int64_t now) {
  const double floor = best_ - settings_.beam;
  auto drop = [floor](Entry *entries, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (entries[i].score < floor)
        entries[i].score = kNoScore;
    }
  };
  constexpr auto kRow = static_cast<std::size_t>(kPatternCount * kPlacesKept);
  drop(&markEnd_[slot(now, kMarkEndHistory) * kRow], kRow);
  drop(&markStart_[slot(now, kMarkStartHistory) * kRow], kRow);
  drop(&charEnd_[slot(now, kCharEndHistory) * kPlacesKept], kPlacesKept);
  drop(&lineGap_, 1);
}

// Visits every hypothesis that may still lie on the best path, with its score
// as of now; those that fell out of the beam since they were made are dropped
// here, so that no later step extends text that was not checked.
template <typename Visit> void MorseLattice::forEachLiveEntry(Visit &&visit) {
  const double floor = best_ - settings_.beam;
  auto visitOrDrop = [&](Entry &entry, double scoreNow) {
    if (entry.score == kNoScore)
      return;
    if (scoreNow < floor)
      entry.score = kNoScore;
    else
      visit(entry, scoreNow);
  };
  // A mark that started up to the longest dah's length ago may still be
  // going on.
  for (std::int64_t at = std::max<std::int64_t>(0, boundary_ - lengths_->dah.last + 1);
       at <= boundary_; ++at) {
    const std::size_t row = slot(at, kMarkStartHistory);
    // A mark started then is still going on: it counts with what it has
    // gained by now.
    const double gain = markScore(at, boundary_);
    Entry *starts = &markStart_[row * kPatternCount * kPlacesKept];
    for (int i = 0; i < kPatternCount * kPlacesKept; ++i)
      visitOrDrop(starts[i], starts[i].score + gain);
  }
  for (std::int64_t at = std::max<std::int64_t>(0, boundary_ - lengths_->gapInCharacter.last + 1);
       at <= boundary_; ++at) {
    Entry *ends = &markEnd_[slot(at, kMarkEndHistory) * kPatternCount * kPlacesKept];
    for (int i = 0; i < kPatternCount * kPlacesKept; ++i)
      visitOrDrop(ends[i], ends[i].score);
  }
  for (std::int64_t at = std::max<std::int64_t>(0, boundary_ - gaps_->lineFrames + 1);
       at <= boundary_; ++at) {
    Entry *ends = &charEnd_[slot(at, kCharEndHistory) * kPlacesKept];
    for (int k = 0; k < kPlacesKept; ++k)
      visitOrDrop(ends[k], ends[k].score);
  }
  visitOrDrop(lineGap_, lineGap_.score);
}

MorseLattice::NextCharacter MorseLattice::surveyNextCharacter() {
  NextCharacter survey;
  bool any = false;
  forEachLiveEntry([&](const Entry &entry, double score) {
    const Token &token = entry.token;
    const std::int64_t pending = token.base + token.length - committed_;
    survey.longestPending = std::max(survey.longestPending, pending);
    if (survey.leader == nullptr || score > survey.leaderScore) {
      survey.leader = &entry;
      survey.leaderScore = score;
    }
    if (score < best_ - settings_.decisionBeam)
      return; // too unlikely to hold up the decision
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

bool MorseLattice::followLeader(const Entry &leader, double leaderScore, char &next,
                                bool &doubtful) {
  const Token &lead = leader.token;
  if (lead.base + lead.length <= committed_)
    return false;
  const auto at = static_cast<std::size_t>(committed_ - lead.base);
  next = lead.text[at];
  doubtful = ((lead.doubt >> at) & 1) != 0;
  forEachLiveEntry([&](Entry &entry, double score) {
    const Token &token = entry.token;
    if (token.base + token.length <= committed_ ||
        token.text[static_cast<std::size_t>(committed_ - token.base)] != next) {
      doubtful = doubtful || score > leaderScore - settings_.doubtMargin;
      entry.score = kNoScore;
    }
  });
  return true;
}

void MorseLattice::commitAgreedText(bool force) {
  for (;;) {
    const NextCharacter survey = surveyNextCharacter();
    char next = 0;
    bool doubtful = false;
    if (!survey.agreed && !force && survey.longestPending < kTokenCapacity - 8) {
      keepTentative(survey.leader);
      return;
    }
    // Agreed: those outside the decision beam that differ go. Otherwise the
    // hypotheses have disagreed for too long, or the input has ended: follow
    // the best one and drop those that differ from it.
    if (survey.leader == nullptr ||
        !followLeader(*survey.leader, survey.leaderScore, next, doubtful)) {
      keepTentative(survey.leader);
      return;
    }
    if (doubtful)
      decided_.doubtful.push_back(decided_.text.size());
    decided_.text += next;
    lastDecided_ = next;
    ++committed_;
  }
}

void MorseLattice::keepTentative(const Entry *leader) {
  tentativeLength_ = 0;
  if (leader == nullptr)
    return;
  const Token &lead = leader->token;
  for (std::int64_t i = committed_; i < lead.base + lead.length; ++i)
    tentative_[static_cast<std::size_t>(tentativeLength_++)] =
        lead.text[static_cast<std::size_t>(i - lead.base)];
}

void MorseLattice::finish() {
  // Enough silence for every hypothesis to end its line.
  for (int i = 0; i < gaps_->lineFrames + gaps_->betweenCharacters.last; ++i)
    pushFrame(0.0, settings_.maxMarkPower);
  commitAgreedText(true);
  if (lastDecided_ != 0 && lastDecided_ != '\n')
    decided_.text += '\n';
  lastDecided_ = 0;
  reset();
}

MorseLattice::Decided MorseLattice::take() {
  Decided decided;
  std::swap(decided, decided_);
  return decided;
}

} // namespace quendal::cw
