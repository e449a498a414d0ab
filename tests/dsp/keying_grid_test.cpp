// SPDX-License-Identifier: GPL-3.0-or-later
// The keying grid alone, on edge times made up to order: machine keying with
// each edge found a little off, keying a little slower than the dit, keying
// whose elements scatter.
#include "dsp/keying_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "tests/support/table.h"

namespace {

// Edge times of Morse-like keying in dits: elements and gaps of 1, 3 and 7
// dits (each stretched by `period`), every duration scattered by `jitter` of
// itself; found edges are a further `found_sd` off.
struct Edges {
  std::vector<double> keyed, found;
};

Edges keying(double period, double jitter, double found_sd, uint64_t seed, size_t count = 600) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> n(0.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 9);
  Edges e;
  double t = 100.3;
  for (size_t i = 0; i < count; ++i) {
    e.keyed.push_back(t);
    e.found.push_back(t + found_sd * n(rng));
    const int p = pick(rng);
    // Marks (even edges start them) are dits or dahs; gaps mostly one dit.
    const double dits = i % 2 == 0 ? (p < 6 ? 1 : 3) : (p < 6 ? 1 : p < 9 ? 3 : 7);
    t += dits * period * (1.0 + jitter * n(rng));
  }
  return e;
}

double rms_error(const std::vector<double>& placed, const Edges& e, size_t from) {
  double sq = 0;
  for (size_t i = from; i < placed.size(); ++i) sq += (placed[i] - e.keyed[i]) * (placed[i] - e.keyed[i]);
  return std::sqrt(sq / static_cast<double>(placed.size() - from));
}

TEST(KeyingGrid, MachineKeyingIsPlacedOnItsGridFarCloserThanItWasFound) {
  const struct {
    const char* what;
    double period;  // of the keying, in dits of the grid's speed
  } cases[] = {{"keyed at the dit", 1.0}, {"keyed 5% slower", 1.05}, {"keyed 4% faster", 0.96}};
  for (const auto& c : cases) {
    const Edges e = keying(c.period, 0.0, 0.1, 3);
    KeyingGrid grid;
    grid.reset(1.0);
    std::vector<double> placed;
    for (double t : e.found) placed.push_back(grid.place(t));
    EXPECT_TRUE(grid.holds()) << c.what;
    EXPECT_NEAR(rms_error(e.found, e, 50), 0.1, 0.02) << c.what;
    EXPECT_LT(rms_error(placed, e, 50), 0.05) << c.what;
  }
}

TEST(KeyingGrid, EdgesScatteredByNoiseKeepTheGridWhenTheNoiseIsToldOf) {
  // Found 0.2 dit off in noise: too far for the grid's own bound, not when
  // the caller says noise puts edges that far off.
  const Edges e = keying(1.0, 0.0, 0.2, 6);
  KeyingGrid alone, told;
  alone.reset(1.0);
  told.reset(1.0);
  std::vector<double> placed;
  for (double t : e.found) {
    alone.place(t);
    placed.push_back(told.place(t, 0.2));
  }
  EXPECT_FALSE(alone.holds());
  EXPECT_TRUE(told.holds(0.2));
  // A few edges found over half a dit off go to the next grid point; most
  // are placed far closer than they were found.
  auto share_within = [&](const std::vector<double>& v, double tol) {
    size_t n = 0;
    for (size_t i = 50; i < v.size(); ++i) n += std::abs(v[i] - e.keyed[i]) < tol ? 1 : 0;
    return static_cast<double>(n) / static_cast<double>(v.size() - 50);
  };
  EXPECT_LT(share_within(e.found, 0.1), 0.45);
  EXPECT_GT(share_within(placed, 0.1), 0.65);
}

TEST(KeyingGrid, ScatteredKeyingIsLeftWhereItWasFound) {
  // 10% of every element and gap: the keying wanders off any grid.
  const Edges e = keying(1.0, 0.10, 0.05, 4);
  KeyingGrid grid;
  grid.reset(1.0);
  size_t moved = 0;
  for (size_t i = 0; i < e.found.size(); ++i) {
    if (grid.place(e.found[i]) != e.found[i] && i >= 50) ++moved;
  }
  EXPECT_FALSE(grid.holds());
  EXPECT_LT(moved, (e.found.size() - 50) / 10);
}

TEST(KeyingGrid, ADitRetunedNearTheOldKeepsTheGridAndOneFarOffStartsAfresh) {
  // A grid learnt on keying 5% slower than its dit; the dit retuned to the
  // keying's own keeps it (the next edge placed on it), one retuned 30% off
  // starts afresh (the edge placed where it was found).
  const Edges e = keying(1.05, 0.0, 0.05, 9, 101);
  auto next_edge_after_retune = [&](double dit) {
    KeyingGrid grid;
    grid.reset(1.0);
    for (size_t i = 0; i < 100; ++i) grid.place(e.found[i]);
    grid.retune(dit);
    const double placed = grid.place(e.found[100]);
    return std::tuple<bool, bool>{grid.holds(), std::abs(placed - e.keyed[100]) < 0.02};
  };
  expect_table<double, std::tuple<bool, bool>>({{1.05, {true, true}}, {1.0, {true, true}}, {1.3, {false, false}}},
                                               next_edge_after_retune);
}

TEST(KeyingGrid, ADitChangeStartsAfresh) {
  const Edges e = keying(1.0, 0.0, 0.05, 5, 100);
  KeyingGrid grid;
  grid.reset(1.0);
  for (double t : e.found) grid.place(t);
  ASSERT_TRUE(grid.holds());
  grid.reset(0.5);
  EXPECT_FALSE(grid.holds());
  EXPECT_EQ(grid.place(1234.5), 1234.5);
}

}  // namespace
