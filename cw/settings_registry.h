#pragma once

// The names of the decoder's tunings (CwSettings), "stage.name", one list
// for setting them from text and for showing them with their defaults.

#include "cw/cw_settings.h"

#include <span>
#include <string>
#include <string_view>

namespace quendal::cw {

struct SettingName {
  std::string_view name;        // "stage.name"
  std::string_view description; // what it tunes, in a few words
  // The field it names in `settings`, one of: a number, a count of 0 or
  // more, a whole number.
  double *(*number)(CwSettings &settings);
  std::size_t *(*count)(CwSettings &settings);
  int *(*whole)(CwSettings &settings);
};

// Every tuning, by stage.
std::span<const SettingName> settingNames();

// The value `setting` has in `settings`, as text ("16", "0.05", "-12.5").
std::string settingValue(const CwSettings &settings, const SettingName &setting);

// Sets one tuning from "stage.name=value". Returns an empty string, or what
// is wrong: an unknown name, a value that is not a finite number, or not a
// whole number (of at least 0 for a count) where one is wanted.
std::string applySetting(CwSettings &settings, std::string_view assignment);

// What is wrong with `settings` as a whole (empty: nothing): a range whose
// ends are the wrong way round, a time or a speed that is not above 0.
std::string checkSettings(const CwSettings &settings);

} // namespace quendal::cw
