// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/keying_hold.h"

#include <algorithm>
#include <cmath>

#include "morse/log_clusters.h"

const double KeyingHold::kClose = std::log(1.5);

namespace {

// The marks must show a step at least this large (as a ratio) between two
// neighbours, sorted by length, to be split there.
const double kMinStep = std::log(1.6);
// Marks alike this many times over, with no split, are all dits or all dahs.
constexpr size_t kAlikeMarks = 10;
// This share of the marks must lie within kClose of their centre, and this
// share of the spaces that close to the dit, before the marks count as Morse.
constexpr double kCloseMarks = 0.8;
constexpr double kCloseSpaces = 0.3;
// Once primed: decoding starts at the first run of this many marks that fit.
constexpr size_t kFittingMarks = 4;

}  // namespace

void KeyingHold::mark(double length) {
  if (count_ == kKept) {
    std::copy(held_.begin() + kKept / 2, held_.end(), held_.begin());
    count_ -= kKept / 2;
  }
  held_[count_++] = {length, true};
}

void KeyingHold::space(double length) {
  if (count_ == 0) return;  // before the first mark: nothing to learn
  if (!held_[count_ - 1].mark) {
    held_[count_ - 1].length += length;
  } else if (count_ < kKept) {
    held_[count_++] = {length, false};
  }
}

size_t KeyingHold::fitting_run(const KeyingClasses& classes) const {
  const double dit = classes.log_dit(), dah = classes.log_dah(), element = classes.log_element();
  size_t marks = 0, i = count_;
  while (i > 0 && marks < kFittingMarks) {
    const Held& h = held_[--i];
    const double v = std::log(h.length);
    const bool fits = h.mark ? std::min(std::abs(v - dit), std::abs(v - dah)) < kClose : v > element - kClose;
    if (!fits) return count_;
    if (h.mark) ++marks;
  }
  return marks == kFittingMarks ? i : count_;
}

size_t KeyingHold::start_of_run(size_t from, const KeyingClasses& classes) const {
  if (from >= count_) return from;
  while (from >= 2 && held_[from - 1].length <= classes.word_gap()) {
    const double m = held_[from - 2].length;
    if (classes.spike(m) || classes.too_long(m)) break;
    from -= 2;
  }
  return from;
}

bool KeyingHold::try_lock(KeyingClasses& classes) const {
  std::array<double, kKept> m{}, s{};
  size_t nm = 0, ns = 0;
  for (size_t i = 0; i < count_; ++i) {
    (held_[i].mark ? m[nm++] : s[ns++]) = std::log(held_[i].length);
  }
  if (nm < 4) return false;
  std::sort(m.begin(), m.begin() + nm);
  std::sort(s.begin(), s.begin() + ns);
  size_t step_at = 0;
  double step = 0;
  for (size_t i = 1; i < nm; ++i) {
    if (m[i] - m[i - 1] > step) {
      step = m[i] - m[i - 1];
      step_at = i;
    }
  }
  double lo, hi;
  if (step >= kMinStep) {
    lo = mean_of(m.begin(), m.begin() + step_at);
    hi = mean_of(m.begin() + step_at, m.begin() + nm);
    if (hi - lo < KeyingClasses::kMinWeight) return false;
  } else if (nm >= kAlikeMarks && ns >= 3) {
    // Every mark alike: dits if they last about as long as the shortest
    // third of the spaces (the gaps inside letters), else dahs.
    const double marks = mean_of(m.begin(), m.begin() + nm);
    const double gaps = mean_of(s.begin(), s.begin() + std::max<size_t>(1, ns / 3));
    lo = marks - gaps < std::log(2.0) ? marks : marks - KeyingClasses::kThreeDits;
    hi = lo + KeyingClasses::kThreeDits;
  } else {
    return false;
  }
  // Morse, not chatter: most marks sit close to their centre, and many
  // spaces last about a dit (the gaps inside letters).
  size_t marks_close = 0, spaces_close = 0;
  for (size_t i = 0; i < nm; ++i) marks_close += std::min(std::abs(m[i] - lo), std::abs(m[i] - hi)) < kClose ? 1u : 0u;
  for (size_t i = 0; i < ns; ++i) spaces_close += std::abs(s[i] - lo) < kClose ? 1u : 0u;
  if (static_cast<double>(marks_close) < kCloseMarks * static_cast<double>(nm) ||
      static_cast<double>(spaces_close) < kCloseSpaces * static_cast<double>(ns)) {
    return false;
  }
  classes.lock(lo, hi, s.data(), ns);
  return true;
}
