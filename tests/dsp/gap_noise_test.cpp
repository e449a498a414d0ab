// SPDX-License-Identifier: GPL-3.0-or-later
// The noise level of held audio's envelope alone: only the samples a filter
// length clear of every mark count, so neither the filter's filling from
// empty nor a mark's ramps nor a gap too short to empty the filter moves it.
#include "dsp/gap_noise.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <tuple>
#include <vector>

#include "tests/support/table.h"

namespace {

constexpr size_t kLength = 4;  // the filter, in samples
constexpr double kMark = 10;   // a mark's envelope, against noise of 1

using Envelope = std::vector<double>;

Envelope operator+(Envelope a, const Envelope& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Envelope level(double value, size_t count) { return Envelope(count, value); }
// count samples from a up to b, as the filter fills or empties.
Envelope ramp(double a, double b, size_t count) {
  Envelope e;
  for (size_t i = 0; i < count; ++i) e.push_back(a + (b - a) * static_cast<double>(i + 1) / static_cast<double>(count));
  return e;
}
// A mark from the noise and back, its ramps a filter length each.
Envelope mark(size_t count) { return ramp(1, kMark, kLength) + level(kMark, count) + ramp(kMark, 1, kLength); }

TEST(GapNoise, IsTheEnvelopesMeanOverTheGapsAFilterLengthClearOfTheMarks) {
  constexpr size_t kMin = kMinGapLengths * kLength;  // the fewest gap samples that count
  expect_table<Envelope, std::optional<double>>(
      {
          // The filter filling from empty (a file's first samples) is left out.
          {ramp(0, 1, kLength) + level(1, 12), 1.0},
          // So are a mark's ramps and the filter length before and after them.
          {level(1, 12) + mark(8) + level(1, 12), 1.0},
          // A gap of a filter length (a dit's, inside a letter) never empties
          // the filter of the marks either side: none of it counts.
          {level(1, 12) + mark(8) + level(3, kLength) + mark(8) + level(1, 12), 1.0},
          // A mark deep in a fade, under half the highest but over the floor
          // of a few noise levels: it is a mark all the same.
          {level(1, 200) + mark(8) + ramp(1, 3.5, kLength) + level(3.5, 8) + ramp(3.5, 1, kLength) + level(1, 200),
           1.0},
          // Marks alone, or too little gap to stand for the noise: none.
          {mark(8) + mark(8), std::nullopt},
          {level(1, 2 * kLength + kMin - 1), std::nullopt},
          {level(1, 2 * kLength + kMin), 1.0},
      },
      [](const Envelope& e) { return gap_noise(e, kLength, kMark); });
}

}  // namespace
