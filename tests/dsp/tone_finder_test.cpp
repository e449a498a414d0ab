// SPDX-License-Identifier: GPL-3.0-or-later
// The tone finder alone on steady tones over nothing at all: a tone is a
// tone from a 16-bit sample's last bit up, and nothing under it is, however
// narrow it stands out from what little is around it.
#include "dsp/tone_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <tuple>

#include "tests/support/table.h"

namespace {

constexpr double kRate = 4000;

// Two seconds of a 700 Hz tone of this amplitude (full scale 1), alone.
bool finds(double amplitude) {
  ToneFinder f(kRate);
  for (int i = 0; i < 2 * static_cast<int>(kRate); ++i) {
    f.push(static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 700 * i / kRate)));
  }
  return f.tone_hz() && std::abs(*f.tone_hz() - 700) < 5;
}

TEST(ToneFinder, TakesAToneFromALastBitUpAndNothingUnderIt) {
  // A 16-bit sample's last bit is 3.05e-5 of full scale.
  expect_table<double, bool>({{1e-6, false}, {5e-6, false}, {3.05e-5, true}, {1e-3, true}, {0.5, true}}, finds);
}

// A steady 900 Hz tone from the start and a 700 Hz one twice as strong from
// rival_s on, in a little noise: whether the finder moves to the stronger
// tone within 0.6 s of its start, and whether it was settled when it moved.
std::tuple<bool, bool> moves_soon(double rival_s) {
  ToneFinder f(kRate);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 0.01);
  for (int i = 0; i < 6 * static_cast<int>(kRate); ++i) {
    const double t = i / kRate;
    double x = 0.25 * std::sin(2 * std::numbers::pi * 900 * t) + noise(rng);
    if (t >= rival_s) x += 0.5 * std::sin(2 * std::numbers::pi * 700 * t);
    f.push(static_cast<float>(x));
    if (f.tone_hz() && std::abs(*f.tone_hz() - 700) < 5) return {t - rival_s < 0.6, f.settled()};
  }
  ADD_FAILURE() << "the stronger tone was never taken, from " << rival_s << " s";
  return {false, false};
}

TEST(ToneFinder, AStrongerToneJustAfterTheFirstTakesItsPlaceAtOnceLaterOnlyAfterASecond) {
  // The first tone is found about a quarter second in and is on trial for
  // about a second and a quarter: a stronger one that comes up in it takes
  // over at once (two spectra over the margin), before the tone counts as
  // settled. Later a rival must beat it for a second or more.
  expect_table<double, std::tuple<bool, bool>>({{0.3, {true, false}}, {0.6, {true, false}}, {3.0, {false, true}}},
                                               moves_soon);
}

TEST(ToneFinder, ALoneToneIsSettledOnceNoOtherPeakHasShownForHalfASecond) {
  // The first tone's trial ends after four spectra of 512 samples with no
  // other narrow peak; with a second, weaker tone beside it, only after the
  // whole trial of ten.
  for (const double other : {0.0, 0.1}) {
    ToneFinder f(kRate);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 0.01);
    int found_at = -1, settled_at = -1;
    for (int i = 0; i < 3 * static_cast<int>(kRate); ++i) {
      const double t = i / kRate;
      f.push(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 700 * t) +
                                other * std::sin(2 * std::numbers::pi * 1000 * t) + noise(rng)));
      if (f.tone_hz() && found_at < 0) found_at = i;
      if (f.settled() && settled_at < 0) settled_at = i;
    }
    ASSERT_GE(found_at, 0) << other;
    EXPECT_EQ(settled_at - found_at, (other > 0 ? 10 : 4) * 512) << other;
  }
}

}  // namespace
