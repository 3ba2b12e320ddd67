#include "cw/line_gate.h"

#include "cw/morse_code.h"

namespace quendal::cw {

std::size_t LineGate::pass(std::string_view text, const std::vector<std::size_t> &doubtful,
                           std::string &out, std::vector<std::size_t> &outDoubtful) {
  std::size_t lineEnds = 0;
  std::size_t nextDoubt = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    bool doubt = false;
    while (nextDoubt < doubtful.size() && doubtful[nextDoubt] < i)
      ++nextDoubt;
    if (nextDoubt < doubtful.size() && doubtful[nextDoubt] == i)
      doubt = true;
    if (c == '\n') {
      if (open_) {
        release(out, outDoubtful);
        if (doubt)
          outDoubtful.push_back(out.size());
        out += c;
        ++lineEnds;
      } else if (heldCharacters_ > 0) {
        ++dropped_;
      }
      held_.clear();
      heldDoubtful_.clear();
      heldCharacters_ = 0;
      heldDah_ = false;
      open_ = false;
      continue;
    }
    if (open_) {
      if (doubt)
        outDoubtful.push_back(out.size());
      out += c;
      continue;
    }
    if (doubt)
      heldDoubtful_.push_back(held_.size());
    held_ += c;
    if (c != ' ')
      ++heldCharacters_;
    heldDah_ = heldDah_ || elementsOf(c).find('-') != std::string_view::npos;
    if (heldCharacters_ >= settings_.leastCharacters && heldDah_) {
      release(out, outDoubtful);
      open_ = true;
    }
  }
  return lineEnds;
}

void LineGate::release(std::string &out, std::vector<std::size_t> &outDoubtful) {
  for (const std::size_t at : heldDoubtful_)
    outDoubtful.push_back(out.size() + at);
  out += held_;
  held_.clear();
  heldDoubtful_.clear();
}

} // namespace quendal::cw
