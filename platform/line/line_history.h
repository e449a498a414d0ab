// SPDX-License-Identifier: GPL-3.0-or-later
// What one line did, and when: its changes of level in time order, and the
// level it held before the first. Every line whose past is read (the key line,
// a host device's input lines, a receive source's edges) keeps it here.
//
// Memory has one bound. Room for 2 * kLineHistoryKept changes is taken when the
// history is made, so no push allocates; a push that fills it lets the older
// half go. A reader that tells forget_before how far back it may still ask
// lets the changes before that go sooner. What goes is summed up as the cut,
// the time of the latest change let go: the latest level always stays, every
// answer is exact from the cut on, and a question about a span that starts
// before the cut is told that the line changed in it.
//
// Not thread-safe: a history written by one thread and read by another is
// guarded by its owner.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/line/rx_source.h"

// The latest changes a history keeps, however long the line runs; it holds
// fewer than twice as many.
inline constexpr size_t kLineHistoryKept = 20000;

class LineHistory {
 public:
  explicit LineHistory(bool level = false);

  // The line went to `level` at at_ns. Times only move on: a change stamped
  // before the latest one (or the cut) is taken at that time. A level the line
  // holds already is no change. Two changes at one instant are a pulse too
  // short to time: both stay, so that toggled() sees it, and the level from
  // that instant on is the second one's.
  void push(int64_t at_ns, bool level);

  bool latest() const { return changes_.empty() ? before_ : changes_.back().level; }
  bool level_at(int64_t at_ns) const;
  // Whether the line changed in (from_ns, to_ns].
  bool toggled(int64_t from_ns, int64_t to_ns) const;
  // The time of the first change after at_ns; from before the cut, the cut's
  // (a change after at_ns, though not always the first).
  std::optional<int64_t> next_change_after(int64_t at_ns) const;
  // Each change held in (from_ns, to_ns], oldest first, as change(at_ns, level).
  template <class ChangeFn>
  void changes(int64_t from_ns, int64_t to_ns, ChangeFn&& change) const {
    for (auto it = first_after(from_ns); it != changes_.end() && it->at_ns <= to_ns; ++it) change(it->at_ns, it->level);
  }

  // No reader asks about times before at_ns again: the changes before it may
  // go (they go in batches, so that a long run moves each change about once).
  void forget_before(int64_t at_ns);
  // Changes of this line were let go before they reached the history (a
  // queue in front of it overflowed), the latest of them at at_ns: a question
  // from before then is told the line changed.
  void let_go_upto(int64_t at_ns) { cut_ns_ = std::max(cut_ns_, at_ns); }

  // The time of the latest change let go; INT64_MIN while none has gone.
  int64_t cut_ns() const { return cut_ns_; }
  // The changes held, oldest first.
  const std::vector<LineEdge>& held() const { return changes_; }

 private:
  std::vector<LineEdge>::const_iterator first_after(int64_t at_ns) const {
    return std::upper_bound(changes_.begin(), changes_.end(), at_ns,
                            [](int64_t t, const LineEdge& e) { return t < e.at_ns; });
  }
  // The oldest n changes go.
  void let_go(size_t n);

  std::vector<LineEdge> changes_;
  bool before_;  // the level before the first change held
  int64_t cut_ns_ = INT64_MIN;
};
