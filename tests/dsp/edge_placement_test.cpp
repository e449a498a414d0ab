// SPDX-License-Identifier: GPL-3.0-or-later
// The edge placement alone, on the envelopes an ideal keyed step leaves in
// the matched filter's history: where the edge goes for each signal strength
// and kind of edge, and the bounds it keeps.
#include "dsp/edge_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "tests/support/table.h"

namespace {

constexpr size_t kLength = 100;  // the filter, in working samples
constexpr int kFactor = 2;       // input samples per working sample
constexpr double kDelay = 10;    // the decimator's, in input samples
constexpr int64_t kStep = 300;   // the first working sample of the new level

// Working time t in input samples, as the detector maps it.
int64_t input(double t) { return static_cast<int64_t>((t + 1) * kFactor - 1 - kDelay); }

// The full and half filters' envelopes of a step to `level` at kStep (from 0
// to 1 or back), the history reaching two lengths and a bit.
struct Histories {
  EnvelopeHistory full, half;
  explicit Histories(bool level) {
    full.reset(2 * kLength + 8);
    half.reset(2 * kLength + 8);
    for (int64_t k = kStep - 150; k <= kStep + 150; ++k) {
      auto ramp = [&](double len) {
        const double in = std::clamp(static_cast<double>(k - kStep + 1) / len, 0.0, 1.0);
        return level ? in : 1.0 - in;
      };
      full.put(k, ramp(kLength));
      half.put(k, ramp(kLength / 2));
    }
  }
};

struct Case {
  bool level;
  double ratio;        // the signal's level over the noise's
  double mark_length;  // of the mark a fall ends, in dits
  bool early_rise;     // placed from the ramp's start (given 3 samples late), not the halfway crossing
  int64_t not_before;
};

EdgePlacement::Change change(const Case& c) {
  // Confirmed a dit after the step, with the raw change a little before the halfway crossing.
  return {kStep + static_cast<double>(kLength),
          c.level,
          c.early_rise,
          kStep - 1 + 3.0,
          0.5,
          kStep + kLength / 2.0 - 5,
          c.mark_length * kLength,
          c.ratio};
}

TEST(EdgePlacement, PlacesAKeyedStepWhereItWasKeyed) {
  // The step is given one working sample before its first sample of the new
  // level; a widening of 0.05 dit is 5 working samples.
  expect_table<Case, int64_t>(
      {
          // In strong noise (the signal at most 5 noise levels up) a fall is
          // drawn out by 0.05 dit, so a dit cut short is not lost...
          {{false, 4, 1.0, false, 0}, input(kStep - 1 + 5)},
          // ...but not a brief one, nor a rise.
          {{false, 4, 0.5, false, 0}, input(kStep - 1)},
          {{true, 4, 0, false, 0}, input(kStep - 1)},
          // On a clear signal (12 noise levels and over) both ends trim the mark by 0.05 dit.
          {{true, 20, 0, false, 0}, input(kStep - 1 + 5)},
          {{false, 20, 1.0, false, 0}, input(kStep - 1 - 5)},
          // Halfway between, neither.
          {{false, 8.5, 1.0, false, 0}, input(kStep - 1)},
          // A rise placed from its ramp's start is set right by the step detector.
          {{true, 8.5, 0, true, 0}, input(kStep - 1)},
          // Never farther back than the reporting delay allows.
          {{true, 8.5, 0, false, 1000}, 1000},
      },
      [](const Case& c) {
        EdgePlacement p(kFactor, kDelay);
        p.set_dit(kLength, kLength, kLength / 2);
        const Histories h(c.level);
        return p.place(change(c), h.full, h.half, c.not_before);
      });
}

TEST(EdgePlacement, EachEdgeLiesAfterTheOneBefore) {
  EdgePlacement p(kFactor, kDelay);
  p.set_dit(kLength, kLength, kLength / 2);
  const Histories h(true);
  const Case c{true, 8.5, 0, false, 0};
  const int64_t first = p.place(change(c), h.full, h.half, 0);
  EXPECT_EQ(p.place(change(c), h.full, h.half, 0), first + 1);
}

TEST(EdgePlacement, TheLineIsFinalBeforeTheEarliestPlaceAPendingChangeCanTake) {
  // Back from the pending change by half a filter (its delay), 0.05 dit of
  // widening, 0.92 dit of search and 0.55 dit of the grid's move: 2.02 dits.
  expect_table<std::tuple<double, int64_t>, int64_t>(
      {
          {{1000, 0}, input(1000 - 202)},
          {{2000, 0}, input(2000 - 202)},
          // ...and never before the reporting delay's bound.
          {{1000, 5000}, 5000},
      },
      [](double pending_since, int64_t not_before) {
        EdgePlacement p(kFactor, kDelay);
        p.set_dit(kLength, kLength, kLength / 2);
        p.note_decided(pending_since, not_before);
        return p.decided_before();
      });
}

}  // namespace
