// SPDX-License-Identifier: GPL-3.0-or-later
// A line's history: levels and changes read back at their times, a pulse of
// no length still seen, and the two ways changes go (a reader's horizon and
// the bound) leaving every answer from the cut on as it was.
#include "platform/line/line_history.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "tests/support/table.h"

namespace {

// Low from the start; high at 10, low at 20, a pulse of no length at 30 (high
// and low again), high at 40. The push at 25 stamped before the latest and
// the repeated high at 45 are no changes of their own.
LineHistory sample() {
  LineHistory h;
  for (const LineEdge& e : std::vector<LineEdge>{{10, true}, {20, false}, {30, true}, {30, false}, {40, true}}) {
    h.push(e.at_ns, e.level);
  }
  h.push(45, true);
  return h;
}

TEST(LineHistory, LevelAtEachTime) {
  const LineHistory h = sample();
  expect_table<int64_t, bool>({{INT64_MIN, false},
                               {9, false},
                               {10, true},
                               {19, true},
                               {20, false},
                               {30, false},
                               {39, false},
                               {40, true},
                               {INT64_MAX, true}},
                              [&](int64_t t) { return h.level_at(t); });
  EXPECT_TRUE(h.latest());
  EXPECT_EQ(h.held().size(), 5u);
}

TEST(LineHistory, ToggledInASpanThatIncludesItsEndOnly) {
  const LineHistory h = sample();
  expect_table<std::tuple<int64_t, int64_t>, bool>({{{0, 9}, false},
                                                    {{0, 10}, true},
                                                    {{10, 19}, false},
                                                    {{20, 29}, false},
                                                    {{29, 30}, true},  // the pulse of no length
                                                    {{30, 39}, false},
                                                    {{40, INT64_MAX}, false},
                                                    {{39, 40}, true},
                                                    {{40, 10}, false},  // an empty span
                                                    {{35, 35}, false}},
                                                   [&](int64_t from, int64_t to) { return h.toggled(from, to); });
}

TEST(LineHistory, NextChangeAndTheChangesOfASpan) {
  const LineHistory h = sample();
  expect_table<int64_t, std::optional<int64_t>>({{INT64_MIN, 10}, {10, 20}, {29, 30}, {30, 40}, {40, std::nullopt}},
                                                [&](int64_t t) { return h.next_change_after(t); });
  std::vector<LineEdge> listed;
  h.changes(10, 30, [&](int64_t at, bool level) { listed.push_back({at, level}); });
  EXPECT_EQ(listed, (std::vector<LineEdge>{{20, false}, {30, true}, {30, false}}));
}

TEST(LineHistory, AChangeStampedBeforeTheLatestTakesItsTime) {
  LineHistory h(true);
  h.push(100, false);
  h.push(50, true);
  EXPECT_EQ(h.held(), (std::vector<LineEdge>{{100, false}, {100, true}}));
  EXPECT_TRUE(h.level_at(100));
  EXPECT_TRUE(h.level_at(99)) << "the level before the first change is the one it was made with";
}

// Every question a reader may still ask after forget_before(horizon) against
// a history that keeps everything: a long random line with repeats, stamps out
// of order and pulses of no length.
TEST(LineHistory, ForgettingLeavesEveryAnswerFromTheHorizonOn) {
  std::mt19937_64 rng(7);
  LineHistory keeps_all;
  LineHistory forgets;
  int64_t t = 0;
  int64_t horizon = INT64_MIN;
  size_t most_held = 0;
  int mismatches = 0;
  for (int i = 0; i < 20000; ++i) {
    t += static_cast<int64_t>(rng() % 40) - 5;  // sometimes back in time, sometimes at the same instant
    const bool level = rng() % 3 != 0 ? !keeps_all.latest() : keeps_all.latest();
    keeps_all.push(t, level);
    forgets.push(t, level);
    if (i % 16 == 0) {
      horizon = std::max(horizon, t - 2000);
      forgets.forget_before(horizon);
      most_held = std::max(most_held, forgets.held().size());
    }
    const int64_t from = horizon + static_cast<int64_t>(rng() % 3000);
    const int64_t to = from + static_cast<int64_t>(rng() % 300);
    if (forgets.level_at(from) != keeps_all.level_at(from)) ++mismatches;
    if (forgets.toggled(from, to) != keeps_all.toggled(from, to)) ++mismatches;
    if (forgets.next_change_after(from) != keeps_all.next_change_after(from)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(forgets.cut_ns(), 0) << "the history did let changes go";
  EXPECT_LT(most_held, 400u) << "what is held follows the horizon, not the length of the run";
}

TEST(LineHistory, AQuestionFromBeforeTheCutIsToldTheLineChanged) {
  LineHistory h;
  for (int64_t i = 1; i <= 10; ++i) h.push(i * 100, i % 2 == 1);
  h.forget_before(650);  // the six changes up to 600 go: more than half
  EXPECT_EQ(h.cut_ns(), 600);
  EXPECT_TRUE(h.toggled(150, 160)) << "from before the cut";
  EXPECT_EQ(h.next_change_after(150), 600);
  EXPECT_EQ(h.next_change_after(600), 700) << "exact from the cut on";
  EXPECT_FALSE(h.toggled(600, 699));
  EXPECT_FALSE(h.level_at(650));
}

TEST(LineHistory, AShortHorizonWaitsForAWholeBatch) {
  LineHistory h;
  for (int64_t i = 1; i <= 10; ++i) h.push(i * 100, i % 2 == 1);
  h.forget_before(350);  // three of ten: not yet worth moving the rest
  EXPECT_EQ(h.held().size(), 10u);
  EXPECT_EQ(h.cut_ns(), INT64_MIN);
  EXPECT_TRUE(h.level_at(100));
}

// Pushed far past the bound with nobody forgetting: the latest changes stay,
// the room taken at the start is never outgrown, and a question from long
// ago still learns the line changed.
TEST(LineHistory, TheBoundKeepsTheLatestChangesInTheRoomTakenAtTheStart) {
  LineHistory h;
  const LineEdge* room = h.held().data();
  const size_t capacity = h.held().capacity();
  const int64_t n = 5 * static_cast<int64_t>(kLineHistoryKept) + 3;
  size_t least_after_full = SIZE_MAX;
  for (int64_t i = 1; i <= n; ++i) {
    h.push(i * 10, i % 2 == 1);
    ASSERT_LT(h.held().size(), 2 * kLineHistoryKept);
    if (i >= static_cast<int64_t>(kLineHistoryKept)) least_after_full = std::min(least_after_full, h.held().size());
  }
  EXPECT_GE(least_after_full, kLineHistoryKept);
  EXPECT_EQ(h.held().data(), room) << "a push reallocated";
  EXPECT_EQ(h.held().capacity(), capacity);
  EXPECT_EQ(h.latest(), n % 2 == 1);
  EXPECT_EQ(h.held().back().at_ns, n * 10);
  const int64_t kept_from = (n - static_cast<int64_t>(kLineHistoryKept) + 1) * 10;
  EXPECT_EQ(h.level_at(kept_from), ((n - static_cast<int64_t>(kLineHistoryKept) + 1) % 2) == 1);
  EXPECT_EQ(h.level_at(kept_from - 1), ((n - static_cast<int64_t>(kLineHistoryKept)) % 2) == 1);
  EXPECT_LT(h.cut_ns(), kept_from - 10) << "the latest kLineHistoryKept changes are all held";
  EXPECT_TRUE(h.toggled(5, 6)) << "long before the cut";
  EXPECT_FALSE(h.toggled(kept_from, kept_from + 9));
}

// A queue in front of the history let changes go before they reached it.
TEST(LineHistory, ChangesLetGoInFrontCountForQuestionsFromBeforeThem) {
  LineHistory h;
  h.push(10, true);
  h.let_go_upto(500);
  h.push(400, false);  // the queue's later changes: after what it let go
  EXPECT_EQ(h.held().back(), (LineEdge{500, false}));
  EXPECT_TRUE(h.toggled(100, 200));
  EXPECT_FALSE(h.toggled(500, 600));
  EXPECT_TRUE(h.toggled(499, 500));
}

}  // namespace
