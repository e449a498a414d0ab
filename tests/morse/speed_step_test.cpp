// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/speed_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/table.h"

namespace {

// Each residual pushed in turn: the places (from 0) where a step was told.
std::vector<size_t> steps_in(const std::vector<double>& residuals) {
  SpeedStep s;
  std::vector<size_t> at;
  for (size_t i = 0; i < residuals.size(); ++i)
    if (s.push(residuals[i])) at.push_back(i);
  return at;
}

std::vector<double> run(size_t n, double r) { return std::vector<double>(n, r); }

std::vector<double> operator+(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SpeedStep, IsEightMarksOnOneSideOfTheirCentresAndFarOnAverage) {
  const double faster = std::log(1 / 1.4), slower = std::log(1.4), small = std::log(1.2);
  expect_table<std::vector<double>, std::vector<size_t>>(
      {
          {run(8, faster), {7}},
          {run(8, slower), {7}},
          {run(7, faster), {}},  // too few yet
          {run(8, small), {}},   // within a hand's wander
          {run(8, -small), {}},
          {run(4, faster) + run(1, 0.01) + run(8, faster), {12}},  // one the other way starts the run again
          {run(1, 3 * faster) + run(7, 0.5 * faster), {7}},        // far on average, though most are near
          {run(1, -3 * faster) + run(7, 0.5 * faster), {}},        // far on average, but not all one way
          {run(16, faster), {7, 15}},                              // once told, afresh
          {run(12, faster), {7}},
          {run(2, 0.0) + run(6, 2 * faster), {}},  // marks on their centres are of the old speed
          {run(2, 0.0) + run(8, faster), {9}},
      },
      steps_in);
}

}  // namespace
