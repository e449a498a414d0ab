// SPDX-License-Identifier: GPL-3.0-or-later
// The sliding maximum alone: sequences pushed through windows of a few
// indexes, with what each push must give.
#include "dsp/sliding_max.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/table.h"

namespace {

using Pushes = std::vector<std::pair<int64_t, double>>;

std::vector<double> run(int64_t window, const Pushes& pushes) {
  SlidingMax max;
  max.set_window(window);
  std::vector<double> out;
  for (const auto& [index, value] : pushes) out.push_back(max.push(index, value));
  return out;
}

Pushes consecutive(const std::vector<double>& values) {
  Pushes p;
  for (size_t i = 0; i < values.size(); ++i) p.emplace_back(static_cast<int64_t>(i), values[i]);
  return p;
}

TEST(SlidingMax, GivesTheHighestValueOfTheWindow) {
  expect_table<std::tuple<int64_t, Pushes>, std::vector<double>>(
      {
          // A high value holds for exactly the window, then the best of the rest.
          {{3, consecutive({1, 5, 2, 3, 1, 0, 4})}, {1, 5, 5, 5, 3, 3, 4}},
          // Falling values: the queue fills to the window and the oldest leaves.
          {{4, consecutive({9, 8, 7, 6, 5, 4, 3, 2, 1, 0})}, {9, 9, 9, 9, 8, 7, 6, 5, 4, 3}},
          // Equal values: the newest stands for them, so none outlives the window.
          {{2, consecutive({2, 2, 2, 1, 1})}, {2, 2, 2, 2, 1}},
          // A window of one is the value itself.
          {{1, consecutive({3, 1, 4, 1, 5})}, {3, 1, 4, 1, 5}},
          // Indexes far apart: a value older than the window is gone, however high.
          {{5, {{0, 9}, {4, 1}, {5, 2}, {20, 0.5}}}, {9, 9, 2, 0.5}},
      },
      run);
}

TEST(SlidingMax, ANewWindowKeepsTheValuesHeld) {
  // Values pushed through a window of 4, then the window changed: a
  // narrower one lets the older values go at the next push, a wider one
  // keeps a high value longer (as far as it was still held).
  auto changed = [](int64_t window) {
    SlidingMax max;
    max.set_window(4);
    for (const auto& [index, value] : consecutive({1, 9, 2, 3, 1})) max.push(index, value);
    max.change_window(window);
    std::vector<double> out;
    for (int64_t i = 5; i < 10; ++i) out.push_back(max.push(i, 0.5));
    return out;
  };
  expect_table<int64_t, std::vector<double>>(
      {
          {2, {1, 0.5, 0.5, 0.5, 0.5}},  // at 5: 1 and 0.5 are in the window of two
          {4, {3, 3, 1, 0.5, 0.5}},      // as it was: 9 leaves at 5, 3 at 7, 1 at 8
          {7, {9, 9, 9, 3, 3}},          // 9 (index 1) stays up to index 7
      },
      changed);
}

TEST(SlidingMax, ClearForgetsEveryValue) {
  SlidingMax max;
  max.set_window(10);
  max.push(0, 7);
  max.push(1, 3);
  max.clear();
  EXPECT_EQ(max.push(2, 1), 1);
  EXPECT_EQ(max.push(3, 0.5), 1);
}

}  // namespace
