// SPDX-License-Identifier: GPL-3.0-or-later
// The real clock's spin margin, fed wake-up lateness by hand: it follows the
// recent worst wake-up, forgets it a window later, and stays between its
// floor and ceiling.
#include "platform/clock/spin_margin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kUs = 1'000;

void feed(SpinMargin& m, int64_t lateness_ns, size_t times) {
  for (size_t i = 0; i < times; ++i) m.record(lateness_ns);
}

TEST(SpinMargin, KeepsTheInitialMarginUntilEnoughWakeUpsAreSeen) {
  SpinMargin m;
  EXPECT_EQ(m.margin_ns(), SpinMargin::kInitialNs);
  feed(m, 5 * kUs, SpinMargin::kMinSamples - 1);
  EXPECT_EQ(m.margin_ns(), SpinMargin::kInitialNs);
  m.record(400 * kUs);  // the newest wake-up counts at once
  EXPECT_EQ(m.margin_ns(), 620 * kUs);
}

struct SteadyCase {
  int64_t lateness_ns;
  int64_t margin_ns;
};

TEST(SpinMargin, SteadyLatenessGivesItPlusHalfPlusHeadroomWithinFloorAndCeiling) {
  const std::vector<SteadyCase> cases = {
      {-50 * kUs, SpinMargin::kFloorNs},  // an early return counts as on time
      {0, SpinMargin::kFloorNs},
      {50 * kUs, SpinMargin::kFloorNs},  // 50 + 25 + 20 = 95 us, under the floor
      {100 * kUs, 170 * kUs},
      {400 * kUs, 620 * kUs},
      {1'320 * kUs, 2'000 * kUs},  // exactly the ceiling
      {1'340 * kUs, SpinMargin::kCeilingNs},
      {30'000 * kUs, SpinMargin::kCeilingNs},
  };
  for (const SteadyCase& c : cases) {
    SCOPED_TRACE(c.lateness_ns);
    SpinMargin m;
    feed(m, c.lateness_ns, SpinMargin::kWindow);
    EXPECT_EQ(m.margin_ns(), c.margin_ns);
  }
}

TEST(SpinMargin, OneLateWakeUpSetsItUntilAWindowOfOthersHasFollowed) {
  SpinMargin m;
  feed(m, 100 * kUs, SpinMargin::kWindow);
  m.record(1'000 * kUs);
  EXPECT_EQ(m.margin_ns(), 1'520 * kUs);
  feed(m, 100 * kUs, SpinMargin::kWindow - 1);
  EXPECT_EQ(m.margin_ns(), 1'520 * kUs);  // still in the window
  m.record(100 * kUs);
  EXPECT_EQ(m.margin_ns(), 170 * kUs);  // gone
}

TEST(SpinMargin, RisesAtOnceAndFallsOnlyWhenTheLateWakeUpsLeaveTheWindow) {
  SpinMargin m;
  feed(m, 100 * kUs, SpinMargin::kWindow);
  feed(m, 800 * kUs, 20);
  EXPECT_EQ(m.margin_ns(), 1'220 * kUs);
  // Ten ordinary wake-ups later the late ones still count...
  feed(m, 100 * kUs, 10);
  EXPECT_EQ(m.margin_ns(), 1'220 * kUs);
  // ...a window later they are gone.
  feed(m, 100 * kUs, SpinMargin::kWindow - 10);
  EXPECT_EQ(m.margin_ns(), 170 * kUs);
}

TEST(SpinMargin, FollowsTheWorstOfAMixNotItsMedian) {
  // Three quarters of wake-ups 20 us late, a quarter 300 us: the spin must
  // cover the 300 us ones.
  SpinMargin m;
  for (size_t i = 0; i < SpinMargin::kWindow; ++i) m.record(i % 4 == 0 ? 300 * kUs : 20 * kUs);
  EXPECT_EQ(m.margin_ns(), 470 * kUs);
  EXPECT_EQ(m.samples(), SpinMargin::kWindow);
}

TEST(SpinMargin, AFallingHostBringsItDownToTheFloor) {
  SpinMargin m;
  feed(m, 1'000 * kUs, SpinMargin::kWindow);
  EXPECT_EQ(m.margin_ns(), 1'520 * kUs);
  feed(m, 10 * kUs, SpinMargin::kWindow);
  EXPECT_EQ(m.margin_ns(), SpinMargin::kFloorNs);
}

}  // namespace

TEST(SpinMargin, ALowerCeilingBoundsTheInitialMarginTheFloorAndEveryMargin) {
  struct CeilingCase {
    int64_t ceiling_ns, initial_ns, quiet_ns, late_ns;  // margins: none seen, 10 us late, 400 us late
  };
  const std::vector<CeilingCase> cases = {
      {100 * kUs, 100 * kUs, 100 * kUs, 100 * kUs},
      {50 * kUs, 50 * kUs, 50 * kUs, 50 * kUs},  // the floor comes down with it
      {300 * kUs, 300 * kUs, SpinMargin::kFloorNs, 300 * kUs},
      {5'000 * kUs, SpinMargin::kInitialNs, SpinMargin::kFloorNs, 620 * kUs},  // never above its own
  };
  for (const CeilingCase& c : cases) {
    SCOPED_TRACE(c.ceiling_ns);
    SpinMargin m;
    m.set_ceiling_ns(c.ceiling_ns);
    EXPECT_EQ(m.margin_ns(), c.initial_ns);
    feed(m, 10 * kUs, SpinMargin::kWindow);
    EXPECT_EQ(m.margin_ns(), c.quiet_ns);
    m.record(400 * kUs);
    EXPECT_EQ(m.margin_ns(), c.late_ns);
    feed(m, 3'000 * kUs, SpinMargin::kWindow);
    EXPECT_LE(m.margin_ns(), std::min(c.ceiling_ns, SpinMargin::kCeilingNs));
  }
}
