// SPDX-License-Identifier: GPL-3.0-or-later
// The tone finder alone on steady tones over nothing at all: a tone is a
// tone from a 16-bit sample's last bit up, and nothing under it is, however
// narrow it stands out from what little is around it.
#include "dsp/tone_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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

}  // namespace
