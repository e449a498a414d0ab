// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/keying_grid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kLearnEdges = 8;       // edges seen before the grid is used
constexpr double kHoldSpread = 0.18;    // rms distance from the grid (dits) under which it holds
constexpr double kPhaseGain = 0.15;     // share of an edge's distance the grid moves by
constexpr double kPeriodGain = 0.01;    // and its period, per dit between edges
constexpr double kPeriodRange = 0.1;    // the period stays this close to the dit
constexpr double kSpreadWeight = 0.08;  // weight of one edge in the spread
constexpr double kStartSpread = 0.25 * 0.25;

}  // namespace

void KeyingGrid::reset(double dit) {
  dit_ = dit;
  period_ = dit;
  point_ = 0;
  spread_ = kStartSpread;
  edges_ = 0;
}

void KeyingGrid::retune(double dit) {
  if (std::abs(dit - dit_) > kPeriodRange * dit_) {
    reset(dit);
    return;
  }
  dit_ = dit;
  period_ = std::clamp(period_, dit_ * (1 - kPeriodRange), dit_ * (1 + kPeriodRange));
}

bool KeyingGrid::holds(double noise_dits) const {
  return edges_ >= kLearnEdges && spread_ < kHoldSpread * kHoldSpread + noise_dits * noise_dits;
}

double KeyingGrid::place(double t, double noise_dits) {
  if (edges_ == 0) {
    point_ = t;
    ++edges_;
    return t;
  }
  const double periods = std::round((t - point_) / period_);
  const double grid = point_ + periods * period_;
  const double off = t - grid;  // within half a period
  const bool use = holds(noise_dits);
  // The phase follows the edges a little at a time; a period a little off
  // the dit shows as distances that grow with the time between edges.
  point_ = grid + kPhaseGain * off;
  if (periods >= 1) {
    period_ += kPeriodGain * off / periods;
    period_ = std::clamp(period_, dit_ * (1 - kPeriodRange), dit_ * (1 + kPeriodRange));
  }
  const double d = off / dit_;
  spread_ += kSpreadWeight * (d * d - spread_);
  ++edges_;
  return use ? point_ : t;
}
