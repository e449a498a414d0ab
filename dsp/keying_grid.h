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

  // Takes a found edge at time t (in order) and gives where to place it: on
  // the grid when the grid holds, else t.
  double place(double t);

  // Whether the recent edges sit on a grid.
  bool holds() const;

 private:
  double dit_ = 1;
  double period_ = 1;  // the grid's period, near dit_
  double point_ = 0;   // a grid point, the one nearest the last edge
  double spread_ = 0;  // mean square distance of recent edges from the grid, in dits squared
  size_t edges_ = 0;
};
