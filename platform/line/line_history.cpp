// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/line_history.h"

// Keeps a line's changes in a vector sorted by time and answers questions about its past by binary
// search. New changes join at the back and old ones leave from the front; before_ and cut_ns_ sum
// up what has left, so all three must move together.
LineHistory::LineHistory(bool level) : before_(level) { changes_.reserve(2 * kLineHistoryKept); }

void LineHistory::push(int64_t at_ns, bool level) {
  if (level == latest()) return;
  // The searches need sorted times: after a change at 100, one stamped 90 is stored at 100.
  at_ns = std::max(at_ns, changes_.empty() ? cut_ns_ : std::max(cut_ns_, changes_.back().at_ns));
  changes_.push_back({at_ns, level});
  if (changes_.size() >= 2 * kLineHistoryKept) let_go(changes_.size() - kLineHistoryKept);
}

bool LineHistory::level_at(int64_t at_ns) const {
  const auto it = first_after(at_ns);
  return it == changes_.begin() ? before_ : std::prev(it)->level;
}

bool LineHistory::toggled(int64_t from_ns, int64_t to_ns) const {
  if (to_ns <= from_ns) return false;
  if (from_ns < cut_ns_) return true;
  const auto it = first_after(from_ns);
  return it != changes_.end() && it->at_ns <= to_ns;
}

std::optional<int64_t> LineHistory::next_change_after(int64_t at_ns) const {
  if (at_ns < cut_ns_) return cut_ns_;
  const auto it = first_after(at_ns);
  if (it == changes_.end()) return std::nullopt;
  return it->at_ns;
}

void LineHistory::forget_before(int64_t at_ns) {
  // Counts the changes strictly before at_ns; one stamped exactly then stays.
  const auto n = static_cast<size_t>(std::lower_bound(changes_.begin(), changes_.end(), at_ns,
                                                      [](const LineEdge& e, int64_t t) { return e.at_ns < t; }) -
                                     changes_.begin());
  // Once they are at least half of what is held, moving the rest costs no
  // more than the pushes that made them.
  if (n > 0 && 2 * n >= changes_.size()) let_go(n);
}

void LineHistory::let_go(size_t n) {
  // Both callers pass n of at least 1. This refers into changes_, so it must be read before the
  // erase.
  const LineEdge& last = changes_[n - 1];
  before_ = last.level;
  cut_ns_ = std::max(cut_ns_, last.at_ns);
  changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(n));
}
