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

namespace {

void spins(SpinMargin& m, size_t times, bool preempted = false) {
  for (size_t i = 0; i < times; ++i) m.record_spin(preempted);
}

// A busy host: two spins in a row lose their core.
void preempt(SpinMargin& m) { spins(m, 2, true); }

}  // namespace

TEST(SpinMargin, PreemptedSpinsKeepTheNextOnesWithinAShortSliceForAWindow) {
  SpinMargin m;
  preempt(m);  // before any wake-up is seen: the initial margin comes down too
  EXPECT_EQ(m.margin_ns(), SpinMargin::kPreemptedCeilingNs);
  feed(m, 400 * kUs, SpinMargin::kWindow);
  EXPECT_EQ(m.margin_ns(), SpinMargin::kPreemptedCeilingNs);  // 620 us wanted
  spins(m, SpinMargin::kWindow - 1);
  EXPECT_EQ(m.ceiling_ns(), SpinMargin::kPreemptedCeilingNs);
  m.record_spin(false);  // the window after the preemption is over
  EXPECT_EQ(m.ceiling_ns(), SpinMargin::kCeilingNs);
  EXPECT_EQ(m.margin_ns(), 620 * kUs);
  EXPECT_EQ(m.preempted_spins(), 2u);
}

TEST(SpinMargin, OnePreemptionAloneAmongSixteenSpinsChangesNothing) {
  struct Case {
    size_t between;  // unpreempted spins between two preempted ones
    bool lowered;
  };
  for (const Case& c : {Case{15, false}, Case{14, true}, Case{0, true}}) {
    SCOPED_TRACE(c.between);
    SpinMargin m;
    m.record_spin(true);
    EXPECT_EQ(m.ceiling_ns(), SpinMargin::kCeilingNs);
    spins(m, c.between);
    m.record_spin(true);
    EXPECT_EQ(m.ceiling_ns() == SpinMargin::kPreemptedCeilingNs, c.lowered);
  }
}

TEST(SpinMargin, EachPreemptionAtTheFullCeilingHoldsTheShortOneTwiceAsLongUpToALimit) {
  // How many spins the short ceiling holds after each preemption at the full
  // one, with nothing preempted in between.
  SpinMargin m;
  std::vector<size_t> holds;
  for (int round = 0; round < 8; ++round) {
    spins(m, 16);  // the last preemptions out of sight
    preempt(m);
    size_t held = 0;
    while (m.ceiling_ns() == SpinMargin::kPreemptedCeilingNs) {
      m.record_spin(false);
      ++held;
    }
    holds.push_back(held);
  }
  const size_t w = SpinMargin::kWindow;
  const std::vector<size_t> expected = {w, 2 * w, 4 * w, 8 * w, 16 * w, 32 * w, 32 * w, 32 * w};
  EXPECT_EQ(holds, expected);
}

TEST(SpinMargin, AQuietWindowAtTheFullCeilingForgetsEarlierPreemptions) {
  SpinMargin m;
  for (int round = 0; round < 3; ++round) {  // hold now 8 windows
    preempt(m);
    while (m.ceiling_ns() == SpinMargin::kPreemptedCeilingNs) m.record_spin(false);
  }
  spins(m, SpinMargin::kWindow);  // quiet at the full ceiling
  preempt(m);
  spins(m, SpinMargin::kWindow);
  EXPECT_EQ(m.ceiling_ns(), SpinMargin::kCeilingNs);  // held one window, not eight
}

TEST(SpinMargin, PreemptedWithinTheShortSliceItStaysShortAnotherWindow) {
  SpinMargin m;
  preempt(m);
  spins(m, SpinMargin::kWindow - 10);
  m.record_spin(true);  // still preempted, even alone: the host is busy
  spins(m, SpinMargin::kWindow - 1);
  EXPECT_EQ(m.ceiling_ns(), SpinMargin::kPreemptedCeilingNs);
  m.record_spin(false);
  EXPECT_EQ(m.ceiling_ns(), SpinMargin::kCeilingNs);
  EXPECT_EQ(m.preempted_spins(), 3u);
}
