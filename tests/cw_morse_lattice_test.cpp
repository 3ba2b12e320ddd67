#include "cw/morse_lattice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quendal::cw {
namespace {

// Key-down (true) and key-up frames for `text` at kFramesPerDit frames per
// dit, after 20 frames of silence. A letter, digit or ':' is sent as its
// code, a run of '.' and '-' as that element pattern; ' ' makes the gap
// before the next character a word gap, '\n' or the end of the text a
// silence of `lineGapDits`. `stretch(i)` gives the length factor of the i-th
// mark or gap, for uneven keying; a dah lasts `dahDits`.
template <typename Stretch>
std::vector<bool> keyFrames(std::string_view text, double lineGapDits, Stretch stretch,
                            double dahDits = 3) {
  std::vector<bool> frames(20, false);
  int run = 0;
  auto add = [&](bool down, double dits) {
    const auto count = static_cast<int>(dits * stretch(run++) * kFramesPerDit + 0.5);
    frames.insert(frames.end(), static_cast<std::size_t>(count), down);
  };
  auto isElement = [](char c) { return c == '.' || c == '-'; };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\n') {
      ++i;
      continue;
    }
    std::string_view elements = elementsOf(text[i]);
    if (isElement(text[i])) {
      const std::size_t start = i;
      while (i < text.size() && isElement(text[i]))
        ++i;
      elements = text.substr(start, i - start);
    } else {
      ++i;
    }
    for (std::size_t e = 0; e < elements.size(); ++e) {
      add(true, elements[e] == '-' ? dahDits : 1);
      if (e + 1 < elements.size())
        add(false, 1);
    }
    const char next = i < text.size() ? text[i] : '\n';
    add(false, next == '\n' ? lineGapDits : next == ' ' ? 7 : 3);
  }
  return frames;
}

std::vector<bool> keyFrames(std::string_view text, double lineGapDits = 30) {
  return keyFrames(text, lineGapDits, [](int) { return 1.0; });
}

// Clean evidence: a strong tone (amplitude 4 over unit noise) without noise.
void pushFrames(MorseLattice &lattice, const std::vector<bool> &frames) {
  for (const bool down : frames)
    lattice.pushFrame(down ? std::complex<double>(16.0, 0.0) : 0.0, 16.0);
}

std::string decode(const std::vector<bool> &frames) {
  MorseLattice lattice;
  pushFrames(lattice, frames);
  lattice.finish();
  return lattice.takeText();
}

struct TextCase {
  const char *name;
  std::string sent;
  std::string decoded;
};

const TextCase kTextCases[] = {
    {"S1Line", "S1 80 FF 00 7F\n", "S1 80 FF 00 7F\n"},
    {"HLine", "8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0\n",
     "8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0\n"},
    {"OnlyDahs", "0000 OOO TM\n", "0000 OOO TM\n"},
    {"OnlyDits", "5555 HIS E\n", "5555 HIS E\n"},
    {"EveryCharacter", "ABCDEFGHI JKLMNOPQR STUVWXYZ 0123456789:\n",
     "ABCDEFGHI JKLMNOPQR STUVWXYZ 0123456789:\n"},
    {"ThreeLines", "S1 80\nS2 6A\nE\n", "S1 80\nS2 6A\nE\n"},
    {"LastLineWithoutLineEndGetsOne", "S1 80", "S1 80\n"},
    {"PatternThatIsNoCharacterIsAStar", "S ...-.- E\n", "S * E\n"},
    {"TooLongPatternIsOneStar", "S ........ E\n", "S * E\n"},
    {"SilenceGivesNoText", "", ""},
};

class LatticeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(LatticeText, CleanKeyingDecodesToTheText) {
  EXPECT_EQ(decode(keyFrames(GetParam().sent)), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(MorseLattice, LatticeText, ::testing::ValuesIn(kTextCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MorseLattice, UnevenKeyingAsFromAHandKey) {
  // Marks and gaps 20 % longer or shorter than nominal, in a fixed pattern.
  const double factors[] = {1.2, 0.8, 1.0, 0.85, 1.15, 0.9, 1.1};
  const auto stretch = [&](int i) { return factors[i % 7]; };
  const std::string line = "8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0\n";
  EXPECT_EQ(decode(keyFrames(line, 30, stretch)), line);
}

TEST(MorseLattice, TheMarkLengthsOfItsSettingsTellADitFromADah) {
  // Three characters of two marks of eight frames (two dits): too long for a
  // dit by default, a dah; with dits up to nine frames and dahs from ten, a
  // dit.
  std::vector<bool> frames(20, false);
  for (int character = 0; character < 3; ++character) {
    for (int mark = 0; mark < 2; ++mark) {
      frames.insert(frames.end(), 8, true);
      frames.insert(frames.end(), mark == 0 ? 4 : 12, false);
    }
  }
  const auto decodeWith = [&](const LatticeSettings &settings) {
    MorseLattice lattice(settings);
    pushFrames(lattice, frames);
    lattice.finish();
    return lattice.takeText();
  };
  EXPECT_EQ(decodeWith({}), "MMM\n");
  LatticeSettings longerDits;
  longerDits.longestDit = 9;
  longerDits.shortestDah = 10;
  EXPECT_EQ(decodeWith(longerDits), "III\n");
}

TEST(MorseLattice, DahsAsLongAsTheKeyingsAreDahs) {
  // A bug's dahs of 5.5 dits (22 frames), at amplitude 2.5 in noise: too long
  // for the dahs of even keying; with the lattice told their length, the
  // lines as sent.
  const std::string text = "S1 80 FF 00 7F\nS2 6A 7C 39 0B\nS1 97 3F 0D 7A\n";
  const std::vector<bool> frames = keyFrames(
      text, 30, [](int) { return 1.0; }, 5.5);
  const auto decodeAt = [&](double dahDits) {
    MorseLattice lattice;
    lattice.setDahLength(dahDits);
    std::mt19937_64 random(7);
    std::normal_distribution<double> noise(0.0, std::sqrt(0.5));
    for (const bool down : frames) {
      // The frame's sum matched to the amplitude: a (a + noise).
      const std::complex<double> sum(noise(random) + (down ? 2.5 : 0.0), noise(random));
      lattice.pushFrame(2.5 * sum, 6.25);
    }
    lattice.finish();
    return lattice.takeText();
  };
  EXPECT_NE(decodeAt(3), text);
  EXPECT_EQ(decodeAt(5.5), text);
}

TEST(MorseLattice, SilenceOfTheLineGapThresholdEndsALine) {
  // kLineGapDits of silence end the line, a little less is a word gap.
  const double justBelow = kLineGapDits - 1;
  const double justAbove = kLineGapDits + 1;
  const auto gapOf = [](double dits) {
    std::vector<bool> frames = keyFrames("S1", dits);
    const std::vector<bool> next = keyFrames("80");
    frames.insert(frames.end(), next.begin() + 20, next.end());
    return frames;
  };
  EXPECT_EQ(decode(gapOf(justBelow)), "S1 80\n");
  EXPECT_EQ(decode(gapOf(justAbove)), "S1\n80\n");
}

TEST(MorseLattice, ALineIsDecidedBeforeTheInputEnds) {
  MorseLattice lattice;
  pushFrames(lattice, keyFrames("S1 80 FF 00 7F\n", kLineGapDits + 2));
  EXPECT_EQ(lattice.takeText(), "S1 80 FF 00 7F\n");
  EXPECT_EQ(lattice.takeText(), "");
  // The rest of a line that is still going on waits for more input.
  pushFrames(lattice, keyFrames("S2 6A", 0));
  const std::string partial = lattice.takeText();
  EXPECT_EQ(partial, std::string("S2 6A").substr(0, partial.size()));
  lattice.finish();
  EXPECT_EQ(partial + lattice.takeText(), "S2 6A\n");
}

TEST(MorseLattice, WeakFramesOfAMarkCountTogether) {
  // Amplitude 1.6 over unit noise: the likelihood ratio of a single frame is
  // about e^0.8 (-2.56 + log I0(5.12)), that of the four frames of a dit
  // about e^7.8, that of noise alone at most e^-2.56.
  MorseLattice lattice;
  for (const bool down : keyFrames("TEST 5\n"))
    lattice.pushFrame(down ? std::complex<double>(2.56, 0.0) : 0.0, 2.56);
  lattice.finish();
  EXPECT_EQ(lattice.takeText(), "TEST 5\n");
}

TEST(MorseLattice, WhereTheLevelMovesAWeakerMarkStillCounts) {
  // The marks come at half the amplitude given (6 dB down, the level
  // measured late in an antenna's null): a block of a dit scores
  // -64 + log I0(64) < 0 at the given amplitude, so the marks are lost or
  // garbled, unless the frames say the level moves (-16 + log I0(32) > 0 at
  // half of it).
  for (const bool moving : {false, true}) {
    MorseLattice lattice;
    for (const bool down : keyFrames("S1 80\n"))
      lattice.pushFrame(down ? std::complex<double>(8.0, 0.0) : 0.0, 16.0, moving);
    lattice.finish();
    if (moving)
      EXPECT_EQ(lattice.takeText(), "S1 80\n");
    else
      EXPECT_NE(lattice.takeText(), "S1 80\n");
  }
}

TEST(MorseLattice, APhaseHintFromTheFramesAroundLetsWeakMarksCount) {
  // Weak marks (a^2 = 0.6 a frame, without noise): with the phase unknown a
  // dit's block scores -2.4 + log I0(4.8) = +0.73, too little against the
  // gaps' and characters' costs; told the phase by the frames around it
  // (concentration 8), -2.4 + log I0(12.8) - log I0(8) = +2.2: the whole
  // line; told the opposite phase, -6.7: nothing. Over the gaps a hint adds
  // nothing.
  constexpr double kPower = 0.6;
  const auto decodeWith = [&](std::complex<double> hint) {
    MorseLattice lattice;
    for (const bool down : keyFrames("S1 80\n"))
      lattice.pushFrame(down ? std::complex<double>(kPower, 0.0) : 0.0, kPower, false, hint);
    lattice.finish();
    return lattice.takeText();
  };
  EXPECT_NE(decodeWith(0.0), "S1 80\n");
  EXPECT_EQ(decodeWith(8.0), "S1 80\n");
  EXPECT_NE(decodeWith(-8.0), "S1 80\n");
}

// Decodes `text` keyed cleanly, but with its marks number `firstWeak` to
// `lastWeak` (counted from 0) at `amplitude` of the others' 4, their frames
// said to be where the level dipped if `dipped`.
MorseLattice::Decided decideWithWeakMarks(std::string_view text, int firstWeak, int lastWeak,
                                          double amplitude, bool dipped = false) {
  MorseLattice lattice;
  int mark = -1;
  bool wasDown = false;
  for (const bool down : keyFrames(text)) {
    if (down && !wasDown)
      ++mark;
    wasDown = down;
    const bool weak = mark >= firstWeak && mark <= lastWeak;
    const double a = down ? (weak ? amplitude : 4.0) : 0.0;
    lattice.pushFrame(std::complex<double>(4.0 * a, 0.0), 16.0, false, 0.0, dipped && weak);
  }
  lattice.finish();
  return lattice.take();
}

MorseLattice::Decided decideWithAWeakMark(std::string_view text, int weak, double amplitude) {
  return decideWithWeakMarks(text, weak, weak, amplitude);
}

std::string decodeWithAWeakMark(std::string_view text, int weak, double amplitude) {
  return decideWithAWeakMark(text, weak, amplitude).text;
}

TEST(MorseLattice, TheBeaconsLayoutDecidesACoinToss) {
  // "---..." is ':', "---.." is '8'. With its last dit at about half the
  // level, the dit's own evidence is about even, and the line decides: an S
  // line's field holds hexadecimal digits, so there it is '8'; in a line
  // that is no beacon line the same frames are ':', the commoner character
  // in beacon text. A dit clearly there is kept even where the line cannot
  // hold it.
  constexpr double kFaint = 2.12;
  EXPECT_EQ(decodeWithAWeakMark("S1 ---...0 12 34 56\n", 13, kFaint), "S1 80 12 34 56\n");
  EXPECT_EQ(decodeWithAWeakMark("K1 ---...0\n", 13, kFaint), "K1 :0\n");
  EXPECT_EQ(decodeWithAWeakMark("S1 ---...0 12 34 56\n", 13, 4.0), "S1 :0 12 34 56\n");
}

TEST(MorseLattice, TheLinesShapeDecidesWhereACharacterWasLost) {
  // An S line's last field "E7" with its E (one dit) faint, at 0.55 of the
  // others' amplitude: in a line that is no beacon line that is too faint to
  // keep. In an S line, "... 01 7" would end the line one hexadecimal digit
  // short of its layout, which costs as much as a character that does not
  // fit: the line is whole.
  // Marks: S 3, 1 5, A 2, B 4, C 4, D 3, 0 5, 1 5: the E is mark 31.
  constexpr double kFaint = 2.2;
  EXPECT_EQ(decodeWithAWeakMark("K1 AB CD 01 E7\n", 31, kFaint), "K1 AB CD 01 7\n");
  EXPECT_EQ(decodeWithAWeakMark("S1 AB CD 01 E7\n", 31, kFaint), "S1 AB CD 01 E7\n");
}

TEST(MorseLattice, WhatTheLayoutDecidedIsMarkedDoubtful) {
  // The coin toss above: the faint dit makes "8" or ":", the line's layout
  // chose, and the decision is marked; the same dit at full level is no
  // doubt, and neither is a clean line.
  using Offsets = std::vector<std::size_t>;
  const MorseLattice::Decided faint = decideWithAWeakMark("S1 ---...0 12 34 56\n", 13, 2.12);
  EXPECT_EQ(faint.text, "S1 80 12 34 56\n");
  EXPECT_EQ(faint.doubtful, Offsets{3});
  const MorseLattice::Decided lost = decideWithAWeakMark("S1 AB CD 01 E7\n", 31, 2.2);
  EXPECT_EQ(lost.text, "S1 AB CD 01 E7\n");
  EXPECT_EQ(lost.doubtful, Offsets{12});
  EXPECT_EQ(decideWithAWeakMark("S1 ---...0 12 34 56\n", 13, 4.0).doubtful, Offsets{});
  for (const TextCase &clean : kTextCases) {
    MorseLattice lattice;
    pushFrames(lattice, keyFrames(clean.sent));
    lattice.finish();
    EXPECT_EQ(lattice.take().doubtful, Offsets{}) << clean.name;
  }
}

TEST(MorseLattice, AnSLinesUnheardSIsWrittenAndMarkedDoubtful) {
  // The S of "S1 80 12 34 56" lost (its three marks not there at all, as deep
  // in a null): the rest is an S line, and its S is written, marked
  // doubtful. An H line that begins with the same "1" stays as it was heard.
  using Offsets = std::vector<std::size_t>;
  const MorseLattice::Decided lost = decideWithWeakMarks("S1 80 12 34 56\n", 0, 2, 0.0);
  EXPECT_EQ(lost.text, "S1 80 12 34 56\n");
  EXPECT_EQ(lost.doubtful, Offsets{0});
  const MorseLattice::Decided h =
      decideWithWeakMarks("1A2B:3C4D:5E6F:7081:H:123:P:4567:T:012345678901234:1\n", 50, 50, 4.0);
  EXPECT_EQ(h.text, "1A2B:3C4D:5E6F:7081:H:123:P:4567:T:012345678901234:1\n");
  EXPECT_EQ(h.doubtful, Offsets{});
}

TEST(MorseLattice, AnUnreadableCharacterWhereTheLayoutAllowsOneIsThatOneMarkedDoubtful) {
  // Six dahs are no character. Where an H line has its ':' they are the
  // ':', marked doubtful; in a hexadecimal field they stay '*'.
  using Offsets = std::vector<std::size_t>;
  const MorseLattice::Decided colon = decideWithWeakMarks(
      "1A2B------3C4D:5E6F:7081:H:123:P:4567:T:012345678901234:1\n", -1, -1, 4.0);
  EXPECT_EQ(colon.text, "1A2B:3C4D:5E6F:7081:H:123:P:4567:T:012345678901234:1\n");
  EXPECT_EQ(colon.doubtful, Offsets{4});
  const MorseLattice::Decided digit = decideWithWeakMarks(
      "1A2B:------C4D:5E6F:7081:H:123:P:4567:T:012345678901234:1\n", -1, -1, 4.0);
  EXPECT_EQ(digit.text, "1A2B:*C4D:5E6F:7081:H:123:P:4567:T:012345678901234:1\n");
}

TEST(MorseLattice, WhereTheLevelDippedAMarkMayBeFarWeaker) {
  // "S1 7E 12 34" with the two dahs of its 7 in an antenna's null, at a
  // quarter of the others' amplitude (-12 dB): scored at the level around,
  // they are gaps, and the 7 is lost as an S after a longer word gap; where
  // the frames say the level dipped they count.
  // S 3 marks, 1 5: the 7 starts at mark 8.
  EXPECT_EQ(decideWithWeakMarks("S1 7E 12 34\n", 8, 9, 1.0).text, "S1 SE 12 34\n");
  EXPECT_EQ(decideWithWeakMarks("S1 7E 12 34\n", 8, 9, 1.0, true).text, "S1 7E 12 34\n");
}

TEST(MorseLattice, WhereTheLevelMovesAMarkMayFadeAlongIt) {
  // Every dah runs into a null: its amplitude falls from the 4 given to 1
  // (-12 dB) along it, in unit noise, the level said to be moving. Scored
  // at one amplitude, the faded end of each dah reads as a gap and the
  // dahs as dits: no line is whole. Taken as a mark whose amplitude may
  // step down along it, most lines are. Where the marks hold a level
  // between the two, nothing changes.
  const std::string line = "K1 07 29 07 29\n";
  const auto wholeLines = [&](bool fading) {
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, std::sqrt(0.5));
    int whole = 0;
    for (int i = 0; i < 20; ++i) {
      MorseLattice lattice;
      const std::vector<bool> frames = keyFrames(line);
      std::size_t markStart = 0;
      std::size_t markLength = 0;
      for (std::size_t f = 0; f < frames.size(); ++f) {
        if (frames[f] && (f == 0 || !frames[f - 1])) {
          markStart = f;
          markLength = 0;
          while (f + markLength < frames.size() && frames[f + markLength])
            ++markLength;
        }
        double amplitude = 0;
        if (frames[f]) {
          const bool dah = markLength > static_cast<std::size_t>(kFramesPerDit);
          const double along = dah ? static_cast<double>(f - markStart) / (markLength - 1) : 0.0;
          amplitude = 4.0 * std::pow(fading ? 0.25 : 0.5, fading ? along : 0.5);
        }
        const std::complex<double> z(amplitude + noise(random), noise(random));
        lattice.pushFrame(4.0 * z, 16.0, true);
      }
      lattice.finish();
      whole += lattice.takeText() == line ? 1 : 0;
    }
    return whole;
  };
  EXPECT_GE(wholeLines(true), 10);
  EXPECT_GE(wholeLines(false), 16);
}

TEST(MorseLattice, InNoiseTextIsDecidedSoonAfterItEnds) {
  // Lines at amplitude 1.9 in unit noise (the -10 dB row's marks), ten times
  // each. Once the silence after the last mark reaches the line gap
  // (kLineGapDits), the line end is decided within a few frames in the
  // median (a mark that had only begun scored NaN and kept its hypotheses
  // alive however unlikely: 109 frames after the last mark, 29 past the line
  // gap). Of the characters of the lines decoded right, the median is
  // decided within 60 frames (15 dits) of its last mark's end: hypotheses
  // further below the best than e^-6 do not hold a decision back (here 50
  // frames; at e^-8, 81).
  constexpr double kAmplitude = 1.9;
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, std::sqrt(0.5));
  std::vector<int> lineEndDelays;
  std::vector<int> characterDelays;
  for (const std::string_view line : {"S1 80 FF 00 7F\n", "S2 12 AB 34 CD\n", "H 453 P 1002\n"}) {
    const std::vector<bool> frames = keyFrames(line, 60);
    const auto lastMark = static_cast<int>(std::find(frames.rbegin(), frames.rend(), true).base() -
                                           frames.begin() - 1);
    std::vector<int> characterEnds; // a mark's end followed by two dits of silence or more
    for (std::size_t f = 1; f < frames.size(); ++f) {
      if (!frames[f - 1] || frames[f])
        continue;
      std::size_t gap = f;
      while (gap < frames.size() && !frames[gap])
        ++gap;
      if (gap - f >= 2 * kFramesPerDit)
        characterEnds.push_back(static_cast<int>(f));
    }
    std::string sent(line);
    std::erase(sent, ' ');
    for (int i = 0; i < 10; ++i) {
      MorseLattice lattice;
      std::string text;
      std::vector<int> decidedAt;
      for (int f = 0; f < static_cast<int>(frames.size()); ++f) {
        const double a = frames[static_cast<std::size_t>(f)] ? kAmplitude : 0.0;
        lattice.pushFrame(kAmplitude * std::complex<double>(a + noise(random), noise(random)),
                          kAmplitude * kAmplitude);
        for (const char c : lattice.takeText()) {
          if (c == '\n' && text.find('\n') == std::string::npos)
            lineEndDelays.push_back(f - lastMark);
          if (c != ' ') {
            text += c;
            decidedAt.push_back(f);
          }
        }
      }
      if (text != sent)
        continue;
      for (std::size_t k = 0; k < characterEnds.size(); ++k)
        characterDelays.push_back(decidedAt[k] - characterEnds[k]);
    }
  }
  ASSERT_EQ(lineEndDelays.size(), 30u);
  ASSERT_GT(characterDelays.size(), 200u);
  const auto median = [](std::vector<int> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  EXPECT_LE(median(lineEndDelays), kLineGapDits * kFramesPerDit + 8);
  EXPECT_LE(median(characterDelays), 60);
}

TEST(MorseLattice, FramesWithoutNumbersCountAsSilence) {
  MorseLattice lattice;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  pushFrames(lattice, keyFrames("E"));
  for (int i = 0; i < 200; ++i) {
    lattice.pushFrame(std::complex<double>(nan, 0.0), 1.0);
    lattice.pushFrame(0.0, infinity);
    lattice.pushFrame(1.0, -1.0);
  }
  pushFrames(lattice, keyFrames("T"));
  lattice.finish();
  EXPECT_EQ(lattice.takeText(), "E\nT\n");
}

} // namespace
} // namespace quendal::cw
