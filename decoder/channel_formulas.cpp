/*
 * Builds a channel's tooltip text from its FormulaText: the raw number, then the optional scaling
 * step with its scaled value, then the formula with the given result. Numbers pass through
 * number() and formula texts through withSeparator, so both use the chosen separator.
 */
#include "decoder/channel_formulas.h"

#include <cmath>
#include <cstdio>

namespace quendal {
namespace {

std::string number(double value, char decimalPoint) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value == 0 ? 0.0 : value); // no "-0"
  std::string out;
  for (const char *c = text; *c != '\0'; ++c) {
    // The ASCII hyphen becomes U+2212 to match the minus sign in the formula texts.
    if (*c == '-')
      out += "−";
    else
      out += *c == '.' ? decimalPoint : *c;
  }
  return out;
}

// The formula's own numbers keep their point; only the separator changes.
std::string withSeparator(std::string_view formula, char decimalPoint) {
  std::string out(formula);
  for (char &c : out) {
    if (c == '.')
      c = decimalPoint;
  }
  return out;
}

} // namespace

std::string describeConversion(int channel, double raw, double value, char decimalPoint) {
  if (channel < 0 || channel >= kChannelCount)
    return {};
  const FormulaText &text = ChannelFormulas[static_cast<std::size_t>(channel)];
  std::string out = "r = " + number(raw, decimalPoint) + "; ";
  if (!text.scaling.empty()) {
    out += withSeparator(text.scaling, decimalPoint);
    // The scaled value is recomputed from raw rather than passed in: raw 255 gives 5000.
    out += " = " + number(calibration::panelScale(raw), decimalPoint) + "; ";
  }
  out += withSeparator(text.formula, decimalPoint);
  out += " = " + number(value, decimalPoint);
  return out;
}

} // namespace quendal
