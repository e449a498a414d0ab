// SPDX-License-Identifier: GPL-3.0-or-later
// The matched filter alone on steady tones: its response across the band
// around the tone, and its ramp when a tone starts.
#include "dsp/matched_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <tuple>
#include <vector>

#include "tests/support/table.h"

namespace {

constexpr double kRate = 4000;
constexpr size_t kLength = 200;  // 50 ms: nulls every 20 Hz off the tone, the half filter's every 40
// The mixer's image of a tone at a quarter of the rate lies at half the rate
// and cancels over any even number of samples.
constexpr double kTone = kRate / 4;

// The envelopes, in `per` parts of one, after `samples` of a tone of
// amplitude 1, offset_hz off the filter's, from silence.
std::tuple<long, long> response(double offset_hz, int samples, double per) {
  MatchedFilter f(kRate);
  f.set_length(kLength);
  MatchedFilter::Envelope e{};
  for (int i = 0; i < samples; ++i) {
    const double t = i / kRate;
    e = f.push(static_cast<float>(std::cos(2 * std::numbers::pi * (kTone + offset_hz) * t)), kTone);
  }
  return {std::lround(per * e.full), std::lround(per * e.half)};
}

TEST(MatchedFilter, PassesTheToneAndNullsItsNeighboursOneBandwidthAway) {
  // A filled filter gives half the amplitude times sinc(offset x length).
  // Off the tone the image no longer cancels (a few thousandths): twentieths.
  expect_table<std::tuple<double, int>, std::tuple<long, long>>(
      {
          {{0, 400}, {10, 10}},
          {{10, 400}, {6, 9}},  // 0.5 sin(pi/2)/(pi/2) = 0.318; the half filter 0.5 sin(pi/4)/(pi/4) = 0.450
          {{20, 400}, {0, 6}},  // the full filter's first null
          {{40, 400}, {0, 0}},  // the half filter's
          {{-20, 400}, {0, 6}},
      },
      [](double offset_hz, int samples) { return response(offset_hz, samples, 20); });
}

TEST(MatchedFilter, RampsUpOverItsLengthWhenAToneStarts) {
  // In thousandths: 0.5 x samples / length, the half filter over half the length.
  expect_table<int, std::tuple<long, long>>({{60, {150, 300}}, {100, {250, 500}}, {150, {375, 500}}, {400, {500, 500}}},
                                            [](int samples) { return response(0, samples, 1000); });
}

TEST(MatchedFilter, ANewLengthEmptiesTheFilter) {
  MatchedFilter f(kRate);
  f.set_length(kLength);
  for (int i = 0; i < 400; ++i) f.push(static_cast<float>(std::cos(2 * std::numbers::pi * 700 * i / kRate)), 700);
  f.set_length(100);
  EXPECT_EQ(f.length(), 100u);
  EXPECT_EQ(f.half_length(), 50u);
  const auto e = f.push(0.0f, 700);
  EXPECT_EQ(e.full, 0.0);
  EXPECT_EQ(e.half, 0.0);
  f.set_length(1);
  EXPECT_EQ(f.length(), MatchedFilter::kMinLength);
}

TEST(MatchedFilter, ALengthChangedWhileRunningAveragesTheLatestSamples) {
  // Noisy samples through a filter of 200, then a new length: the envelopes
  // at once and 50 samples on are those of the mean over the latest samples
  // of the new length (in millionths), as a filter of that length gives
  // them. Back to 200 the ring still holds them all; past it, the samples
  // older than the ring count as silence.
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.5f);
  std::vector<float> x(700);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(std::cos(2 * std::numbers::pi * 700 * static_cast<double>(i) / kRate)) + noise(rng);
  }
  // The envelopes over the latest `length` of the first `n` samples, the
  // oldest `silent` of them taken as 0.
  auto mean_over = [&](size_t n, size_t length, size_t silent) {
    MatchedFilter g(kRate);
    g.set_length(length);
    MatchedFilter::Envelope e{};
    for (size_t i = 0; i < n; ++i) e = g.push(i + length < n + silent ? 0.0f : x[i], 700);
    return std::tuple<long, long>{std::lround(1e6 * e.full), std::lround(1e6 * e.half)};
  };
  auto changed = [&](std::vector<size_t> lengths) {
    MatchedFilter f(kRate);
    f.set_length(kLength);
    size_t i = 0;
    for (; i < 500; ++i) f.push(x[i], 700);
    for (size_t length : lengths) f.change_length(length);
    MatchedFilter::Envelope e{};
    std::vector<std::tuple<long, long>> out;
    for (; i < 550; ++i) {
      e = f.push(x[i], 700);
      if (i == 500 || i == 549) out.emplace_back(std::lround(1e6 * e.full), std::lround(1e6 * e.half));
    }
    return out;
  };
  using Out = std::vector<std::tuple<long, long>>;
  expect_table<std::vector<size_t>, Out>(
      {
          {{150}, {mean_over(501, 150, 0), mean_over(550, 150, 0)}},
          {{120, 200}, {mean_over(501, 200, 0), mean_over(550, 200, 0)}},
          {{260}, {mean_over(501, 260, 59), mean_over(550, 260, 10)}},
      },
      changed);
}

}  // namespace
