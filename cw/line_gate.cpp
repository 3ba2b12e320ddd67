/*
 * Holds back the start of each line of decided text until it looks like sent Morse, then writes
 * the rest of that line straight through. pass walks the text one character at a time. It matches
 * each character against the ascending doubtful offsets. A character on a line that has not yet
 * passed goes to hold, which buffers it and updates the counters that mayPass checks. Once mayPass
 * allows it, release appends the buffer to the output. Every newline calls startLine to clear this
 * shared per-line state, whether the line passed or was dropped.
 */
#include "cw/line_gate.h"

#include "cw/beacon_layout.h"
#include "cw/morse_code.h"

namespace quendal::cw {

std::size_t LineGate::pass(std::string_view text, const std::vector<std::size_t> &doubtful,
                           std::string &out, std::vector<std::size_t> &outDoubtful) {
  std::size_t lineEnds = 0;
  std::size_t nextDoubt = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    bool doubt = false;
    // doubtful is ascending, so nextDoubt only moves forward and each offset is compared once over
    // the whole text.
    while (nextDoubt < doubtful.size() && doubtful[nextDoubt] < i)
      ++nextDoubt;
    if (nextDoubt < doubtful.size() && doubtful[nextDoubt] == i)
      doubt = true;
    if (c == '\n') {
      if (open_) {
        if (doubt)
          outDoubtful.push_back(out.size());
        out += c;
        ++lineEnds;
      } else if (heldCharacters_ > 0) {
        ++dropped_;
      }
      startLine();
      continue;
    }
    if (open_) {
      if (doubt)
        outDoubtful.push_back(out.size());
      out += c;
      continue;
    }
    if (rejected_)
      continue;
    hold(c, doubt);
    if (mayPass()) {
      release(out, outDoubtful);
      open_ = true;
    } else if (place_ == kOffLayoutPlace && heldCharacters_ >= settings_.offLayoutCharacters) {
      // Held text of a dropped line is no longer shown.
      rejected_ = true;
      held_.clear();
      heldDoubtful_.clear();
    }
  }
  return lineEnds;
}

void LineGate::hold(char c, bool doubt) {
  if (doubt)
    heldDoubtful_.push_back(held_.size());
  held_ += c;
  // Blanks stay in the held text for output but neither count as characters nor move the layout
  // place.
  if (c == ' ')
    return;
  ++heldCharacters_;
  place_ = placeAfter(place_, c);
  // elementsOf gives an empty view for characters outside the table, such as '*', so these never
  // count as having a dah.
  const bool dah = elementsOf(c).find('-') != std::string_view::npos;
  heldDah_ = heldDah_ || dah;
  if (dah && !doubt && heldCharacters_ <= settings_.offLayoutCharacters)
    ++certainDahs_;
}

bool LineGate::mayPass() const {
  if (heldCharacters_ < settings_.leastCharacters || holdsNoTone_)
    return false;
  if (place_ == kOffLayoutPlace)
    return certainDahs_ >= settings_.offLayoutCertainDahs;
  return heldDah_;
}

void LineGate::release(std::string &out, std::vector<std::size_t> &outDoubtful) {
  // The held offsets are shifted by the output's length before the held text is appended.
  for (const std::size_t at : heldDoubtful_)
    outDoubtful.push_back(out.size() + at);
  out += held_;
  held_.clear();
  heldDoubtful_.clear();
}

void LineGate::startLine() {
  held_.clear();
  heldDoubtful_.clear();
  heldCharacters_ = 0;
  certainDahs_ = 0;
  heldDah_ = false;
  place_ = kLineStartPlace;
  open_ = false;
  rejected_ = false;
}

} // namespace quendal::cw
