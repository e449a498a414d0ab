// SPDX-License-Identifier: GPL-3.0-or-later
// The edge decision alone, on made-up envelopes against fixed thresholds:
// which changes of the line count and when they are confirmed.
#include "dsp/edge_decision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/table.h"

namespace {

constexpr double kLength = 100;  // the filter, in working samples: a hold of 0.22 dit is 22

// A weak signal's thresholds (the floors: no early rise) and a strong one's
// (opening at five noise levels, under halfway; closing at the lower side of
// halfway once the mark has peaked).
constexpr Thresholds kWeak{2.5, 3.0, 2.4, 3.0, 2.4};
constexpr Thresholds kStrong{10.5, 11.64, 9.36, 5.0, 9.36};

struct Segment {
  int samples;
  double from, to;     // the envelope ramps linearly from..to over the segment
  double fall_at = 0;  // if not 0, where a mark closes here (half its peak so far)
  double off = 0;      // if not 0, the level's own fall here (the level has moved)
};
using Envelope = std::vector<Segment>;

// The confirmations: working sample, new level, and where an early rise's
// ramp started, in half samples (-1: not an early rise).
using Confirmation = std::tuple<int, bool, long>;

std::vector<Confirmation> run(const Envelope& envelope, Thresholds t, bool open) {
  EdgeDecision d;
  d.set_filter_length(kLength);
  std::vector<Confirmation> out;
  int now = 0;
  double last = 0;
  for (const Segment& s : envelope) {
    for (int i = 0; i < s.samples; ++i, ++now) {
      const double a = s.from + (s.to - s.from) * i / s.samples;
      Thresholds here = t;
      if (s.fall_at != 0) here.fall_at = s.fall_at;
      if (s.off != 0) here.off = s.off;
      if (d.push(now, a, last, here, open).confirmed) {
        out.emplace_back(now, d.level(), d.level() && d.early_rise() ? std::lround(2 * d.ramp_start()) : -1);
      }
      last = a;
    }
  }
  return out;
}

TEST(EdgeDecision, ConfirmsAChangeOnceTheNewLevelHasHeld) {
  expect_table<std::tuple<Envelope, Thresholds, bool>, std::vector<Confirmation>>(
      {
          // A mark: risen through 3 at 49.3, fallen through 2.4 at 149.76; each held 22.
          {{{{50, 0, 0}, {100, 10, 10}, {100, 0, 0}}, kWeak, true}, {{72, true, -1}, {172, false, -1}}},
          // A spike shorter than the hold never reaches the line.
          {{{{50, 0, 0}, {20, 10, 10}, {100, 0, 0}}, kWeak, true}, {}},
          // Nor a dropout inside a mark.
          {{{{50, 0, 0}, {100, 10, 10}, {10, 0, 0}, {90, 10, 10}, {100, 0, 0}}, kWeak, true},
           {{72, true, -1}, {272, false, -1}}},
          // Squelched, nothing opens.
          {{{{50, 0, 0}, {100, 10, 10}, {100, 0, 0}}, kWeak, false}, {}},
          // A strong mark ramping up by a quarter a sample from 50 crosses 5 at
          // 69.5: its ramp drawn back starts at 49.5, and it counts 0.55 dit
          // after that. Its fall (through 9.36 at 327.71) holds only 0.15 dit.
          {{{{50, 0, 0}, {128, 0.125, 32.125, 2.5}, {150, 32, 32}, {100, 0, 0}}, kStrong, true},
           {{105, true, 99}, {343, false, -1}}},
          // After such a fall the envelope, still over the opening level but
          // never back near the noise, does not open a mark again unless it
          // comes back up from its trough by twice (6 to 9.5 is not)...
          {{{{50, 0, 0}, {128, 0.125, 32.125, 2.5}, {150, 32, 32}, {100, 6, 6}, {100, 9.5, 9.5}, {100, 0, 0}},
            kStrong,
            true},
           {{105, true, 99}, {343, false, -1}}},
          // ...but 4.5 to 9.5 is: through 5
          // at 427.1, its ramp drawn back from 9.5 through 5, counting 0.55 dit
          // after the start so found, at 454.
          {{{{50, 0, 0}, {128, 0.125, 32.125, 2.5}, {150, 32, 32}, {100, 4.5, 4.5}, {100, 9.5, 9.5}, {100, 0, 0}},
            kStrong,
            true},
           {{105, true, 99}, {343, false, -1}, {454, true, 794}, {543, false, -1}}},
          // The same with the level's own fall come down to 4 since (the
          // level has fallen): the mark closed at that fall, not over it,
          // and the next opens as ever.
          {{{{50, 0, 0},
             {128, 0.125, 32.125, 2.5},
             {150, 32, 32},
             {1, 4.5, 4.5},
             {99, 4.5, 4.5, 0, 4},
             {100, 9.5, 9.5, 0, 4},
             {100, 0, 0}},
            kStrong,
            true},
           {{105, true, 99}, {343, false, -1}, {454, true, 794}, {543, false, -1}}},
          // A mark that closes over the level's own fall (at half its peak, 16)
          // into a dip that stays over it (14, a hand's short gap under a
          // longer filter) does not open again at once, the dip over the
          // opening level as it is: only once the envelope is back over its
          // fall by the hysteresis (18.28, at 427.24, no early rise), 22 later.
          {{{{50, 0, 0}, {128, 0.125, 32.125, 2.5}, {150, 32, 32, 16}, {100, 14, 14, 16}, {150, 32, 32}, {100, 0, 0}},
            kStrong,
            true},
           {{105, true, 99}, {343, false, -1}, {450, true, -1}, {600, false, -1}}},
      },
      run);
}

}  // namespace
