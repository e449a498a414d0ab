// SPDX-License-Identifier: GPL-3.0-or-later
// A host device's four input lines as the modem status reads them, and the
// watcher's changes handed over to them: in the order they were seen, at
// their own times, with what the watcher's bound let go still showing.
#include "platform/serial/device_history.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "tests/support/table.h"

namespace {

TEST(InputLinesHistory, EachLineKeepsItsOwnChanges) {
  InputLinesHistory h(MSR_DSR);
  h.push(10, MSR_DSR | MSR_CTS);
  h.push(20, MSR_DSR | MSR_CTS | MSR_DCD);
  h.push(30, MSR_DCD);
  h.push(40, MSR_DCD);           // no change
  h.push(25, MSR_DCD | MSR_RI);  // stamped before the latest change: taken at its time
  expect_table<int64_t, int>({{0, MSR_DSR},
                              {10, MSR_DSR | MSR_CTS},
                              {20, MSR_DSR | MSR_CTS | MSR_DCD},
                              {29, MSR_DSR | MSR_CTS | MSR_DCD},
                              {30, MSR_DCD | MSR_RI},
                              {40, MSR_DCD | MSR_RI}},
                             [&](int64_t t) { return int{h.level_at(t)}; });
  expect_table<std::tuple<int64_t, int64_t>, int>(
      {{{0, 9}, 0},
       {{0, 10}, MSR_CTS},
       {{10, 20}, MSR_DCD},
       {{19, 30}, MSR_DCD | MSR_CTS | MSR_DSR | MSR_RI},
       {{20, 30}, MSR_CTS | MSR_DSR | MSR_RI},
       {{30, 40}, 0}},
      [&](int64_t from, int64_t to) { return int{h.toggled_between(from, to)}; });
  EXPECT_EQ(h.latest(), MSR_DCD | MSR_RI);
}

// Changes of two lines, interleaved in time: each arrives at its own time,
// not held back behind the other line's later ones.
TEST(SeenChanges, HandedOverOldestFirstAcrossTheLines) {
  SeenChanges seen;
  InputLinesHistory history;
  seen.push(100, MSR_CTS);
  seen.push(200, MSR_CTS | MSR_DCD);
  seen.push(300, MSR_DCD);
  seen.push(400, 0);
  seen.hand_over(history, [](int64_t mono_ns) { return mono_ns + 5; });
  EXPECT_EQ(history.line(0).held(), (std::vector<LineEdge>{{105, true}, {305, false}}));
  EXPECT_EQ(history.dcd().held(), (std::vector<LineEdge>{{205, true}, {405, false}}));
  // Taken once: a second hand-over brings only what came since.
  seen.push(500, MSR_RI);
  seen.hand_over(history, [](int64_t mono_ns) { return mono_ns + 5; });
  EXPECT_EQ(history.dcd().held().size(), 2u);
  EXPECT_EQ(history.line(2).held(), (std::vector<LineEdge>{{505, true}}));
}

// The watcher kept seeing changes nobody took: past its bound the older ones
// went, and a read from before them still learns the line changed.
TEST(SeenChanges, WhatTheWatchersBoundLetGoShowsInTheHistory) {
  SeenChanges seen;
  InputLinesHistory history;
  const int64_t n = 3 * static_cast<int64_t>(kLineHistoryKept) + 1;  // odd: the carrier ends up
  for (int64_t i = 1; i <= n; ++i) seen.push(1000 + i, i % 2 ? MSR_DCD : 0);
  seen.hand_over(history, [](int64_t mono_ns) { return mono_ns; });
  EXPECT_LT(history.dcd().held().size(), 2 * kLineHistoryKept);
  EXPECT_EQ(history.dcd().held().back().at_ns, 1000 + n);
  EXPECT_EQ(history.toggled_between(0, 1001), MSR_DCD) << "a read from before what went";
  EXPECT_EQ(history.toggled_between(1000 + n, 2000 + n), 0);
  EXPECT_EQ(history.latest(), MSR_DCD);
}

}  // namespace
