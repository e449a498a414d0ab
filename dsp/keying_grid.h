// SPDX-License-Identifier: GPL-3.0-or-later
// Keyed Morse from a keyer or a computer starts every element and gap on a
// grid of dits. KeyingGrid learns that grid from the edges found so far (its
// phase, and its period near the dit of the receiver's speed) and, while the
// recent edges sit close to it, moves each new edge onto its nearest grid
// point: one edge alone is placed to a tenth of a dit in strong noise, the
// grid from many edges far better. Edges of a hand-keyed or jittered signal
// scatter about any grid; then the grid is not used and edges stay where
// they were found.
#pragma once

#include <cstddef>

class KeyingGrid {
 public:
  // The dit, in the caller's time unit. Starts the grid afresh.
  void reset(double dit);
  // A new dit for a grid already learnt: one within the period's reach of the
  // old keeps the grid (its period brought within reach of the new), one
  // farther starts it afresh.
  void retune(double dit);

  // Takes a found edge at time t (in order) and gives where to place it: on
  // the grid when the grid holds, else t. noise_dits: how far (rms, in dits)
  // noise alone is expected to put a found edge off its keyed place; the
  // edges may scatter that much more (in quadrature) before the grid is given up.
  double place(double t, double noise_dits = 0);

  // Whether the recent edges sit on a grid, noise_dits as for place().
  bool holds(double noise_dits = 0) const;

 private:
  double dit_ = 1;
  double period_ = 1;  // the grid's period, near dit_
  double point_ = 0;   // a grid point, the one nearest the last edge
  double spread_ = 0;  // mean square distance of recent edges from the grid, in dits squared
  size_t edges_ = 0;
};
