// SPDX-License-Identifier: GPL-3.0-or-later
// The level tracker alone: the thresholds it sets for a signal at a given
// ratio over the noise, the noise level's guard against weak marks, and the
// signal level's fall in a fade.
#include "dsp/level_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "tests/support/table.h"

namespace {

constexpr double kRate = 4000;
constexpr double kLength = 200;  // the filter, in working samples
constexpr double kNoise = 0.01;

// A tracker that has learnt a noise level of kNoise over its warm-up (the
// line low throughout), and then seen a mark open that set its signal level
// to signal_levels noise levels.
LevelTracker learnt(double signal_levels) {
  LevelTracker t(kRate);
  t.set_filter_length(kLength);
  for (int i = 0; i < static_cast<int>(t.warmup_samples()); ++i) {
    t.observe({static_cast<double>(i), kNoise, kNoise, kNoise, false, 0, false});
  }
  // At the opening the level rises to the recent peak, at most twice the envelope.
  t.on_rise(signal_levels * kNoise, signal_levels * kNoise);
  return t;
}

TEST(LevelTracker, OpensAndClosesMarksBetweenTheNoiseAndTheSignal) {
  // Rise and fall levels, in hundredths of the noise level, for a signal at
  // that many noise levels and a mark whose own peak is mark_peak of them.
  expect_table<std::tuple<double, double>, std::tuple<long, long>>(
      {
          // No signal yet: the floors, three noise levels up and 0.8 of that down.
          {{0, 0}, {300, 240}},
          // Weak: halfway (2.5) and its hysteresis lie under the floors.
          {{4, 4}, {300, 240}},
          // Halfway 4.5 with 0.06 of the span either side; the fall at half the mark's peak.
          {{8, 8}, {492, 400}},
          // Strong: opens at five noise levels, closes at the lower side of halfway...
          {{20, 20}, {500, 936}},
          // ...or at half the mark's own peak when that is lower (a mark in a fade).
          {{20, 10}, {500, 500}},
          // Very clean: never under 6% of the signal's level (12 noise levels
          // here), nor closing under 3% of it however low the mark's peak.
          {{200, 200}, {1200, 8856}},
          {{200, 4}, {1200, 600}},
      },
      [](double signal, double mark_peak) {
        const Thresholds t = learnt(signal).thresholds(mark_peak * kNoise);
        return std::tuple{std::lround(100 * t.rise_at / kNoise), std::lround(100 * t.fall_at / kNoise)};
      });
}

TEST(LevelTracker, InAFadeAStrongSignalsMarkOpensNearerTheNoise) {
  // A signal level of 20 noise levels; where a mark with a peak of 16 opens
  // and closes, in hundredths of the noise level, after the latest mark
  // peaked at `last` of them and the last few words at `words`: at five
  // noise levels and half its peak, or, once the latest mark came in under
  // 0.7 of the words' highest (over the squelch of 3.5), at three and a half
  // and 0.3 of its peak.
  expect_table<std::tuple<double, double>, std::tuple<long, long>>(
      {
          {{20, 20}, {500, 800}},  // steady
          {{10, 20}, {350, 480}},  // fading
          {{15, 20}, {500, 800}},  // a little under: no fade
          {{3, 20}, {500, 800}},   // nothing over the noise came
          {{10, 10}, {500, 800}},  // a fade longer than the words' window: the level follows it instead
      },
      [](double last, double words) {
        LevelTracker t = learnt(20);
        t.observe({t.warmup_samples(), kNoise, kNoise, kNoise, false, 0, false, words * kNoise, last * kNoise});
        const Thresholds th = t.thresholds(16 * kNoise);
        return std::tuple{std::lround(100 * th.rise_at / kNoise), std::lround(100 * th.fall_at / kNoise)};
      });
}

TEST(LevelTracker, InADeepFadeMarksOpenAndCloseNearerStillToTheNoise) {
  // Where a mark opens and closes, in hundredths of the noise level, for a
  // signal level of `signal` noise levels, the latest mark peaked at `last`,
  // the last few words at `words`, and this mark's own peak at `peak`. Under
  // half the words' highest a mark opens at three noise levels (not three
  // and a half), and the floors stand at two and a half and two (not three
  // and 2.4), which a weak signal level or a weak mark's close reaches.
  expect_table<std::tuple<double, double, double, double>, std::tuple<long, long>>(
      {
          {{20, 8, 20, 16}, {300, 480}},   // deep: the open nearer the noise
          {{20, 12, 20, 16}, {350, 480}},  // fading, not deep
          {{20, 8, 20, 5}, {300, 200}},    // a weak mark closes at the lower floor...
          {{20, 12, 20, 5}, {350, 240}},   // ...not so in a shallower fade
          {{4, 4, 10, 4}, {268, 200}},     // a weak level: halfway's hysteresis over the lower floor
          {{4, 4, 7, 4}, {300, 240}},      // the same level, not deep: the floors as ever
          {{20, 3, 20, 16}, {500, 800}},   // nothing over the squelch came
      },
      [](double signal, double last, double words, double peak) {
        LevelTracker t = learnt(signal);
        t.observe({t.warmup_samples(), kNoise, kNoise, kNoise, false, 0, false, words * kNoise, last * kNoise});
        const Thresholds th = t.thresholds(peak * kNoise);
        return std::tuple{std::lround(100 * th.rise_at / kNoise), std::lround(100 * th.fall_at / kNoise)};
      });
}

TEST(LevelTracker, OnHandKeyingAClearSteadyMarkClosesAtHalfItsOwnPeak) {
  // Where a mark closes, in hundredths of the noise level, told to close at
  // its own peak and not, for a signal level of `signal` noise levels, a
  // mark peaking at `peak`, and the latest mark at `last` of the last few
  // words' 20: on a clear signal (12 noise levels or more) at half its peak,
  // over the level's own fall too; nearer the noise, and in a fade, as ever.
  expect_table<std::tuple<double, double, double>, std::tuple<long, long>>(
      {
          {{20, 30, 20}, {1500, 936}},  // a whole mark over the level the marks taught
          {{20, 20, 20}, {1000, 936}},
          {{20, 10, 20}, {500, 500}},   // under the level: half its peak either way
          {{13, 20, 20}, {1000, 628}},  // clear, if only just
          {{10, 20, 20}, {496, 496}},   // not clear: the level's own fall
          {{20, 16, 10}, {480, 480}},   // fading: 0.3 of its peak either way
      },
      [](double signal, double peak, double last) {
        std::tuple<long, long> falls;
        for (const bool own : {true, false}) {
          LevelTracker t = learnt(signal);
          t.close_at_own_peak(own);
          t.observe({t.warmup_samples(), kNoise, kNoise, kNoise, false, 0, false, 20 * kNoise, last * kNoise});
          (own ? std::get<0>(falls) : std::get<1>(falls)) =
              std::lround(100 * t.thresholds(peak * kNoise).fall_at / kNoise);
        }
        return falls;
      });
}

TEST(LevelTracker, WithNoNoiseAtAllTheThresholdsStandOnTheSignal) {
  LevelTracker t(kRate);
  t.set_filter_length(kLength);
  for (int i = 0; i < static_cast<int>(t.warmup_samples()) + 1000; ++i)
    t.observe({static_cast<double>(i), 0, 0, 0, false, 0, false});
  t.on_rise(0.5, 1.0);  // a signal level of 1
  const Thresholds th = t.thresholds(1.0);
  EXPECT_EQ(t.noise(), 0.0);
  EXPECT_DOUBLE_EQ(th.rise_at, 0.06);
  EXPECT_DOUBLE_EQ(th.fall_at, 0.44);
  EXPECT_DOUBLE_EQ(t.thresholds(0.01).fall_at, 0.03);
}

TEST(LevelTracker, AWeakMarkUnderTheLineTeachesTheNoiseLevelLittle) {
  // The noise level, in tenths of what it was, after 0.3 s (its time
  // constant) of gap at `delayed` noise levels: within three noise levels it
  // follows (1 - e^-1 of the way), far over them with a weight of 0.05.
  expect_table<double, long>({{1, 10}, {2, 16}, {30, 24}}, [](double delayed) {
    LevelTracker t = learnt(0);
    const double start = t.warmup_samples() + 2 * kLength + 1;  // the line low for two filter lengths
    for (int i = 0; i < 1200; ++i) {
      t.observe({start + i, delayed * kNoise, delayed * kNoise, delayed * kNoise, false, 0, false});
    }
    return std::lround(10 * t.noise() / kNoise);
  });
}

TEST(LevelTracker, TheSignalLevelFallsToMarksThatAllComeInUnderIt) {
  // The signal level, in noise levels, after ten dits of gap whose recent
  // marks peaked at `recent` noise levels, from 20: a fade (marks between 0.3
  // and 0.85 of the level) brings it down until they stand at 0.85 of it; a
  // gap alone or a mark near the level does not.
  expect_table<double, long>({{10, 12}, {15, 18}, {18, 20}, {5, 20}}, [](double recent) {
    LevelTracker t = learnt(20);
    const double start = t.warmup_samples();
    for (int i = 0; i < 10 * static_cast<int>(kLength); ++i) {
      t.observe({start + i, kNoise, kNoise, recent * kNoise, false, start, false});
    }
    return std::lround(t.signal() / kNoise);
  });
}

}  // namespace
