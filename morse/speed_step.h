// SPDX-License-Identifier: GPL-3.0-or-later
// Tells a sender's step in speed from its marks as they come. A sender who
// speeds up or slows down moves every element and gap at once, by the same
// ratio: the latest marks all fall short of their centres (or all beyond
// them), and by more than a hand's scatter makes likely. A tracker that
// learns its centres as the mean of its latest few marks would take as many
// marks again to get there, and meanwhile read the gaps against centres of
// the old speed.
//
// Fed, for each mark, its distance from its class centre (in the logarithm
// of the length), it says when the latest kMarks show a step. Then it starts
// afresh: the next step is told by kMarks new marks.
//
// A value class: no clock, no allocation.
#pragma once

#include <array>
#include <cstddef>

class SpeedStep {
 public:
  // This many marks in a row, each off its centre on the same side, and on
  // average at least kMinShift (as a ratio) off, show a step. A hand's marks
  // scatter by about a fifth, so a run like that is rarely chance (a poor
  // fist's wandering speed makes one about every 500 characters); the
  // smallest step it tells is one of about 30 %, within two or three
  // characters.
  static constexpr size_t kMarks = 8;
  static const double kMinShift;

  // The latest mark lay residual (its log length less its centre's) off its
  // centre. True once the latest kMarks show a step.
  bool push(double residual);
  void clear() { count_ = 0; }

 private:
  std::array<double, kMarks> residuals_{};
  size_t count_ = 0, next_ = 0;
};
