// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/speed_step.h"

#include <cmath>

const double SpeedStep::kMinShift = std::log(1.3);

bool SpeedStep::push(double residual) {
  residuals_[next_] = residual;
  next_ = (next_ + 1) % kMarks;
  if (count_ < kMarks) ++count_;
  if (count_ < kMarks) return false;
  double sum = 0;
  size_t above = 0, below = 0;
  for (const double r : residuals_) {
    sum += r;
    above += r > 0 ? 1u : 0u;
    below += r < 0 ? 1u : 0u;
  }
  // A residual of exactly 0 counts on neither side, so it rules out a step.
  if (above != kMarks && below != kMarks) return false;
  // Compares sums, not means: 8 * ln 1.3 is about 2.10.
  if (std::abs(sum) < kMinShift * static_cast<double>(kMarks)) return false;
  // next_ can stay put: kMarks pushes overwrite every slot from any start.
  clear();
  return true;
}
