// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/keying_hold.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/table.h"

namespace {

// Lengths as the line gives them: a mark's positive, a space's negative.
using Line = std::vector<double>;

// Each fed in turn: what the hold then holds, in the same form.
Line held_after(const Line& fed) {
  KeyingHold hold;
  for (const double v : fed) v > 0 ? hold.mark(v) : hold.space(-v);
  Line held;
  for (size_t i = 0; i < hold.count(); ++i) held.push_back(hold[i].mark ? hold[i].length : -hold[i].length);
  return held;
}

// n marks, numbered from first, each followed by a space of its number (if
// spaced).
Line marks(size_t first, size_t n, bool spaced) {
  Line out;
  for (size_t i = first; i < first + n; ++i) {
    out.push_back(static_cast<double>(i + 1));
    if (spaced) out.push_back(-static_cast<double>(i + 1));
  }
  return out;
}

Line operator+(Line a, const Line& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(KeyingHold, HoldsTheLatestMarksAndSpacesInOrderLettingTheFirstHalfGoWhenFull) {
  constexpr size_t kHalf = KeyingHold::kKept / 2;
  expect_table<Line, Line>(
      {
          {{-5, 1, -2, 3}, {1, -2, 3}},                    // nothing before the first mark
          {{1, -2, -3, 4}, {1, -5, 4}},                    // a space broken up is one space
          {{1, 3, -1}, {1, 3, -1}},                        // two marks with no space between
          {marks(0, kHalf, true), marks(0, kHalf, true)},  // full, all of it still held
          // One more mark lets the first half go, and what is left keeps its order.
          {marks(0, kHalf, true) + Line{100}, marks(kHalf / 2, kHalf / 2, true) + Line{100}},
          // Full on a mark: a space has no room, and the next mark makes it.
          {marks(0, KeyingHold::kKept, false) + Line{-7}, marks(0, KeyingHold::kKept, false)},
          {marks(0, KeyingHold::kKept, false) + Line{-7, 100}, marks(kHalf, kHalf, false) + Line{100}},
      },
      held_after);
}

}  // namespace
