// SPDX-License-Identifier: GPL-3.0-or-later
// Clusters of lengths, each taken as its logarithm: a mean, and two
// clusters found from a first guess. What the keying tracker learns its
// classes with.
#pragma once

#include <algorithm>
#include <cstddef>

template <typename It>
double mean_of(It first, It last) {
  double sum = 0;
  size_t n = 0;
  for (It i = first; i != last; ++i, ++n) sum += *i;
  return n ? sum / static_cast<double>(n) : 0;
}

// Two clusters of sorted logs from a first guess: the centres after a few
// rounds of assigning each length to the nearer one. A cluster left empty
// keeps its guess.
inline void two_means(const double* sorted, size_t n, double& lo, double& hi) {
  for (int round = 0; round < 4; ++round) {
    const double mid = (lo + hi) / 2;
    const double* split = std::upper_bound(sorted, sorted + n, mid);
    if (split != sorted) lo = mean_of(sorted, split);
    if (split != sorted + n) hi = mean_of(split, sorted + n);
  }
}
