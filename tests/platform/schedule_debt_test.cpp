// SPDX-License-Identifier: GPL-3.0-or-later
// The real clock's rule for late key edges, fed lateness by hand: a schedule
// of elements is laid out as the clock lays it out, and each element's length
// is read from the edges it would key.
#include "platform/clock/schedule_debt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int64_t kUs = 1'000;
constexpr int64_t kElementNs = 48'000 * kUs;  // a dit at 25 wpm
constexpr int64_t kRepay = ScheduleDebt::kRepayNs;

struct Keyed {
  std::vector<int64_t> length_ns;  // edge to edge
  std::vector<int64_t> behind_ns;  // each edge against the schedule's nominal time
  int restarts = 0;
};

// Elements of kElementNs whose waits return late_ns[i] after they were due,
// the clock's way: due at the nominal end plus what is still owed.
Keyed key(const std::vector<int64_t>& late_ns, bool key_edges = true) {
  ScheduleDebt debt;
  Keyed k;
  int64_t nominal = 0;
  int64_t edge = 0;
  for (const int64_t late : late_ns) {
    nominal += kElementNs;
    const int64_t returned = nominal + debt.start_wait() + late;
    if (debt.end_wait(late, key_edges)) {
      nominal = returned;
      ++k.restarts;
    }
    k.length_ns.push_back(returned - edge);
    k.behind_ns.push_back(returned - nominal);
    edge = returned;
  }
  return k;
}

std::vector<int64_t> then_on_time(std::vector<int64_t> late_ns, size_t elements) {
  late_ns.insert(late_ns.end(), elements, 0);
  return late_ns;
}

struct Pattern {
  std::string name;
  std::vector<int64_t> late_ns;
};

TEST(ScheduleDebt, NoElementIsShorterThanNominalByMoreThanOneRepaymentAndTheDebtIsRepaid) {
  const std::vector<Pattern> patterns = {
      {"one edge 29 us late", {0, 29 * kUs}},
      {"one edge just under a restart", {0, 999 * kUs}},
      {"a run of late edges", {50 * kUs, 50 * kUs, 50 * kUs, 50 * kUs, 50 * kUs}},
      {"late, on time, late", {20 * kUs, 0, 0, 15 * kUs, 0, 300 * kUs}},
      {"sub-repayment jitter", {1'500, 300, 1'999, 2'000, 2'001, 700, 0, 1'200}},
  };
  for (const Pattern& p : patterns) {
    // Enough on-time elements after it for a whole millisecond to be repaid.
    const Keyed k = key(then_on_time(p.late_ns, ScheduleDebt::kLateRestartNs / kRepay + 2));
    EXPECT_EQ(k.restarts, 0) << p.name;
    const int64_t shortest = *std::min_element(k.length_ns.begin(), k.length_ns.end());
    EXPECT_GE(shortest, kElementNs - kRepay) << p.name;
    EXPECT_EQ(k.behind_ns.back(), 0) << p.name << ": the schedule is the absolute one again";
    const int64_t worst = *std::max_element(k.behind_ns.begin(), k.behind_ns.end());
    EXPECT_LE(worst, ScheduleDebt::kLateRestartNs) << p.name;
  }
}

TEST(ScheduleDebt, ALateEdgeIsRepaidOneRepaymentPerElementAndNoFaster) {
  // 7 us late: the next element keeps all but 2 us of its length, and so on
  // until less than a repayment is owed.
  const Keyed k = key({7 * kUs, 0, 0, 0, 0, 0});
  const std::vector<int64_t> lengths = {kElementNs + 7 * kUs, kElementNs - kRepay, kElementNs - kRepay,
                                        kElementNs - kRepay,  kElementNs - kUs,    kElementNs};
  EXPECT_EQ(k.length_ns, lengths);
  const std::vector<int64_t> behind = {7 * kUs, 5 * kUs, 3 * kUs, kUs, 0, 0};
  EXPECT_EQ(k.behind_ns, behind);
}

TEST(ScheduleDebt, LatenessOnTopOfADebtAddsToIt) {
  // The second edge is due 2 us before the first one's lateness is repaid
  // and comes 10 us late on that: 18 us owed.
  const Keyed k = key({10 * kUs, 10 * kUs, 0});
  const std::vector<int64_t> behind = {10 * kUs, 18 * kUs, 16 * kUs};
  EXPECT_EQ(k.behind_ns, behind);
  EXPECT_EQ(k.length_ns.at(2), kElementNs - kRepay);
}

TEST(ScheduleDebt, AWaitFarTooLateRestartsTheScheduleAsBefore) {
  // Exactly kLateRestartNs late is still owed; past it, the schedule starts
  // again from the wake-up, nothing owed and nothing after it cut short.
  const Keyed owed = key({ScheduleDebt::kLateRestartNs, 0});
  EXPECT_EQ(owed.restarts, 0);
  EXPECT_EQ(owed.behind_ns.at(1), ScheduleDebt::kLateRestartNs - kRepay);

  const int64_t stall = 150'000 * kUs;
  const Keyed restarted = key({ScheduleDebt::kLateRestartNs + 1, 0, stall, 0, 0});
  EXPECT_EQ(restarted.restarts, 2);
  const std::vector<int64_t> lengths = {kElementNs + ScheduleDebt::kLateRestartNs + 1, kElementNs, kElementNs + stall,
                                        kElementNs, kElementNs};
  EXPECT_EQ(restarted.length_ns, lengths);
  EXPECT_EQ(restarted.behind_ns.back(), 0);
}

TEST(ScheduleDebt, ADebtGrownPastTheRestartLimitRestartsTheSchedule) {
  // Every edge 400 us late: 400, 798, then 1196 us owed is too much.
  const Keyed k = key({400 * kUs, 400 * kUs, 400 * kUs, 0});
  EXPECT_EQ(k.restarts, 1);
  const std::vector<int64_t> behind = {400 * kUs, 798 * kUs, 0, 0};
  EXPECT_EQ(k.behind_ns, behind);
  EXPECT_EQ(k.length_ns.at(2), kElementNs + 398 * kUs);  // stretched, not cut
  EXPECT_EQ(k.length_ns.at(3), kElementNs);
}

TEST(ScheduleDebt, ShortWaitsRepayButAddNothing) {
  // A sleeping wait wakes late every tick; its lateness is not owed, so its
  // schedule stays the absolute one.
  const Keyed k = key({300 * kUs, 300 * kUs, 300 * kUs, 900 * kUs}, false);
  EXPECT_EQ(k.restarts, 0);
  const std::vector<int64_t> behind = {300 * kUs, 300 * kUs, 300 * kUs, 900 * kUs};
  EXPECT_EQ(k.behind_ns, behind);  // each only its own lateness

  // A key edge's debt carried into short waits is repaid there.
  ScheduleDebt debt;
  debt.start_wait();
  EXPECT_FALSE(debt.end_wait(5 * kUs, true));
  EXPECT_EQ(debt.start_wait(), 3 * kUs);
  EXPECT_FALSE(debt.end_wait(700 * kUs, false));
  EXPECT_EQ(debt.owed_ns(), 3 * kUs);
  EXPECT_EQ(debt.start_wait(), kUs);
  EXPECT_FALSE(debt.end_wait(0, false));
  EXPECT_EQ(debt.start_wait(), 0);
}

TEST(ScheduleDebt, ANewScheduleOwesNothing) {
  ScheduleDebt debt;
  debt.start_wait();
  EXPECT_FALSE(debt.end_wait(500 * kUs, true));
  debt.clear();
  EXPECT_EQ(debt.start_wait(), 0);
}

}  // namespace

TEST(ScheduleDebt, AnEdgeWrittenLateAfterItsWaitIsOwedLikeALateWakeUp) {
  ScheduleDebt debt;
  debt.start_wait();
  EXPECT_FALSE(debt.end_wait(5 * kUs, true));
  EXPECT_FALSE(debt.add_late_edge(40 * kUs));
  EXPECT_FALSE(debt.add_late_edge(-3 * kUs));  // never a credit
  EXPECT_EQ(debt.owed_ns(), 45 * kUs);
  EXPECT_EQ(debt.start_wait(), 43 * kUs);

  // Past the restart limit in all: the schedule starts again from the edge.
  EXPECT_FALSE(debt.end_wait(0, true));
  EXPECT_TRUE(debt.add_late_edge(ScheduleDebt::kLateRestartNs));
  EXPECT_EQ(debt.owed_ns(), 0);
  EXPECT_EQ(debt.start_wait(), 0);
}
