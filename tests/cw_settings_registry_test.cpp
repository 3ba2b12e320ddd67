/*
 * Tests the registry that maps "stage.name" strings onto the fields of CwSettings. settingNames()
 * lists the tunings. settingValue reads a field back as text. applySetting parses one "name=value"
 * and returns an empty string or an error. checkSettings reports values that cannot go together.
 * Each case builds a fresh CwSettings, so it starts from the defaults and earlier cases cannot
 * leak into it.
 */
#include "cw/settings_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quendal::cw {
namespace {

// Every name must be unique and have text on both sides of a dot, so "mixer.delay_hops" passes
// while ".x", "x." and "x" fail. Every name must also carry a description and point at exactly one
// field.
TEST(CwSettingsRegistry, NamesEveryTuningOnceAsStageDotName) {
  std::set<std::string> names;
  for (const SettingName &setting : settingNames()) {
    const std::string name(setting.name);
    // set::insert returns false in .second when the name was already seen, which flags a
    // duplicate.
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
    const std::size_t dot = name.find('.');
    // The dot must not be first and must not be last, so both the stage and the name are
    // non-empty.
    EXPECT_TRUE(dot != std::string::npos && dot > 0 && dot + 1 < name.size()) << name;
    EXPECT_FALSE(setting.description.empty()) << name;
    // Counts the non-null field pointers among number, count and whole; 0 (no field) or 2
    // (ambiguous) fails.
    const int fields = (setting.number != nullptr ? 1 : 0) + (setting.count != nullptr ? 1 : 0) +
                       (setting.whole != nullptr ? 1 : 0);
    EXPECT_EQ(fields, 1) << name;
  }
}

TEST(CwSettingsRegistry, EachNameSetsItsOwnFieldAndNoOther) {
  // Setting a tuning to its default changes nothing; to another value, it
  // changes the settings, and setting it back to the value listed as its
  // default gives the defaults again.
  const CwSettings defaults;
  for (const SettingName &setting : settingNames()) {
    const std::string name(setting.name);
    // The default is written back as text, so this passes only if settingValue formats a value
    // that applySetting parses into the same field value.
    const std::string listed = settingValue(defaults, setting);
    CwSettings settings;
    EXPECT_EQ(applySetting(settings, name + "=" + listed), "") << name;
    EXPECT_EQ(settings, defaults) << name << "=" << listed;
    // Another value: 7, or 8 for a tuning whose default is 7.
    const std::string changed = listed == "7" ? "8" : "7";
    EXPECT_EQ(applySetting(settings, name + "=" + changed), "") << name;
    // Reading the field back as "7" or "8" shows the assignment reached the field this entry
    // names.
    EXPECT_EQ(settingValue(settings, setting), changed) << name;
    EXPECT_NE(settings, defaults) << name;
    // No other name sees the change.
    for (const SettingName &other : settingNames()) {
      if (other.name != setting.name) {
        EXPECT_EQ(settingValue(settings, other), settingValue(defaults, other))
            << name << " changed " << other.name;
      }
    }
    // Writing the listed default back must restore equality, so no other field was touched on the
    // way.
    EXPECT_EQ(applySetting(settings, name + "=" + listed), "") << name;
    EXPECT_EQ(settings, defaults) << name;
  }
}

// Snake-case names reach camel-case fields, e.g. line_end.quiet_share reaches lineEnd.quietShare.
// Whole fields take negative values (jumpVotes), while delayHops is compared as unsigned.
TEST(CwSettingsRegistry, ReachesTheFieldsByTheirNames) {
  CwSettings settings;
  EXPECT_EQ(applySetting(settings, "mixer.delay_hops=20"), "");
  EXPECT_EQ(applySetting(settings, "line_end.quiet_share=0.08"), "");
  EXPECT_EQ(applySetting(settings, "framing.weak_snr_db=-13.25"), "");
  EXPECT_EQ(applySetting(settings, "speed.jump_votes=-2"), "");
  EXPECT_EQ(settings.mixer.delayHops, 20u);
  EXPECT_DOUBLE_EQ(settings.lineEnd.quietShare, 0.08);
  EXPECT_DOUBLE_EQ(settings.framing.weakSnrDb, -13.25);
  EXPECT_EQ(settings.speed.jumpVotes, -2);
}

// A name without a dot is unknown, and text without '=' gets the format message. An empty value, a
// fraction, a negative count, trailing text or a value beyond int range is not a whole number.
// Words, a trailing space, nan, inf and an overflowing 1e999 are not finite numbers.
TEST(CwSettingsRegistry, AnUnknownNameOrABadValueIsAnErrorAndChangesNothing) {
  struct Case {
    const char *assignment;
    const char *saying; // part of the error
  };
  for (const Case c :
       {Case{"mixer.no_such=1", "unknown setting \"mixer.no_such\""},
        Case{"delay_hops=16", "unknown setting"}, Case{"mixer.delay_hops", "stage.name=value"},
        Case{"mixer.delay_hops=", "not a whole number"},
        Case{"mixer.delay_hops=1.5", "not a whole number"},
        Case{"mixer.delay_hops=-1", "not a whole number"},
        Case{"mixer.delay_hops=16x", "not a whole number"},
        Case{"speed.jump_votes=4.5", "not a whole number"},
        Case{"speed.jump_votes=99999999999", "not a whole number"},
        Case{"mixer.remix_hz=two", "not a finite number"},
        Case{"mixer.remix_hz=2 ", "not a finite number"},
        Case{"mixer.remix_hz=nan", "not a finite number"},
        Case{"mixer.remix_hz=inf", "not a finite number"},
        Case{"mixer.remix_hz=1e999", "not a finite number"}}) {
    CwSettings settings;
    const std::string error = applySetting(settings, c.assignment);
    EXPECT_NE(error.find(c.saying), std::string::npos) << c.assignment << ": " << error;
    // A failed assignment must leave every field at its default.
    EXPECT_EQ(settings, CwSettings{}) << c.assignment;
  }
}

// Defaults must check clean. Each pair is applied in order and then checked, e.g.
// shortest_delay_hops=20 with delay_hops=16 crosses the ends and fails, while with 24 it passes.
TEST(CwSettingsRegistry, TellsSettingsThatDoNotGoTogether) {
  EXPECT_EQ(checkSettings(CwSettings{}), "");
  struct Case {
    const char *first;
    const char *second;
    bool fine;
  };
  // A range whose ends cross is an error; one end moved within is not.
  for (const Case c : {Case{"mixer.shortest_delay_hops=20", "mixer.delay_hops=16", false},
                       Case{"mixer.shortest_delay_hops=20", "mixer.delay_hops=24", true},
                       Case{"framing.shortest_quick_seconds=0.8", "framing.quick_dits=12", false},
                       Case{"speed.slowest_wpm=70", "speed.fastest_wpm=60", false},
                       Case{"speed.slowest_wpm=0", "speed.fastest_wpm=60", false},
                       Case{"speed.noise_seconds=0", "speed.fastest_wpm=60", false},
                       Case{"scorer.frames_per_fit=0", "speed.fastest_wpm=60", false},
                       Case{"lattice.shortest_dit=8", "lattice.longest_dit=7", false},
                       Case{"lattice.longest_dah=32", "lattice.shortest_dah=7", false},
                       Case{"lattice.longest_dah=31", "lattice.shortest_dah=7", true},
                       Case{"lattice.longest_gap_in_character=16", "lattice.beam=25", false},
                       Case{"scorer.window_0=400", "scorer.window_6=320", false},
                       Case{"scorer.window_0=0", "scorer.window_6=320", false},
                       Case{"mixer.jump_parts=3", "mixer.remix_hops=32", false},
                       Case{"mixer.jump_parts=8", "mixer.remix_hops=32", true},
                       Case{"mixer.remix_hops=48", "mixer.delay_hops=16", false},
                       Case{"mixer.remix_hops=40", "mixer.delay_hops=16", true},
                       Case{"tone.jump_reach_hops=64", "tone.fit_hops=16", false}}) {
    CwSettings settings;
    // ASSERT makes each assignment parse on its own, so any failure comes from checkSettings
    // alone.
    ASSERT_EQ(applySetting(settings, c.first), "");
    ASSERT_EQ(applySetting(settings, c.second), "");
    EXPECT_EQ(checkSettings(settings).empty(), c.fine) << c.first << " " << c.second;
  }
}

} // namespace
} // namespace quendal::cw
