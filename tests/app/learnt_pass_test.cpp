// SPDX-License-Identifier: GPL-3.0-or-later
// The judgment of a learning pass: which of two passes is kept, and which
// pass ends the search for the sender.
#include "app/learnt_pass.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "tests/support/table.h"

namespace {

// A pass of length_ms, found at found_ms (none: never), held or lost by the
// end, whose line was marked marked_share of the time after the finding
// (none: it heard nothing at all).
Learnt pass(std::optional<uint32_t> found_ms, bool held, std::optional<double> marked_share,
            uint32_t length_ms = 120'000) {
  Learnt l;
  l.found_ms = found_ms;
  l.held = held;
  l.length_ms = length_ms;
  if (marked_share) {
    l.marks = {*marked_share * 600, *marked_share * 400};
    l.spaces = {(1 - *marked_share) * 1000};
  }
  return l;
}

TEST(LearntPass, KeyedAsksForAFairShareOfMarks) {
  expect_table<std::optional<double>, bool>(
      {
          {0.45, true},
          {0.2, true},
          {LEAST_MARKED_SHARE, true},
          {0.07, false},  // the line fell quiet under the sender held
          {0.0, false},
          {std::nullopt, false},  // nothing heard at all is no keying
      },
      [](std::optional<double> share) { return pass(5'000, true, share).keyed(); });
}

TEST(LearntPass, BetterIsFoundThenHeldKeyingThenHeldThenSooner) {
  const Learnt none = pass(std::nullopt, false, std::nullopt);
  const Learnt late_keyed = pass(60'000, true, 0.4);
  const Learnt early_keyed = pass(3'000, true, 0.4);
  const Learnt early_quiet = pass(2'000, true, 0.03);
  const Learnt early_lost = pass(2'000, false, 0.4);
  const Learnt late_lost = pass(60'000, false, 0.4);
  expect_table<std::tuple<std::string, const Learnt*, const Learnt*>, bool>(
      {
          {{"found over none", &late_lost, &none}, true},
          {{"none over found", &none, &late_lost}, false},
          {{"held keying over sooner but quiet", &late_keyed, &early_quiet}, true},
          {{"sooner but quiet over held keying", &early_quiet, &late_keyed}, false},
          {{"held over sooner but lost", &early_quiet, &early_lost}, true},
          {{"sooner but lost over held", &early_lost, &early_quiet}, false},
          {{"sooner over later", &early_keyed, &late_keyed}, true},
          {{"later over sooner", &late_keyed, &early_keyed}, false},
          {{"sooner lost over later lost", &early_lost, &late_lost}, true},
          {{"a pass over itself", &early_keyed, &early_keyed}, false},
          {{"none over none", &none, &none}, false},
      },
      [](const std::string&, const Learnt* a, const Learnt* b) { return a->better_than(*b); });
}

TEST(LearntPass, AHeldKeyingSenderFoundEarlyEndsTheSearch) {
  expect_table<std::tuple<uint32_t, bool, double, uint32_t>, bool>(
      {
          {{FOUND_EARLY_MS, true, 0.4, 20'000}, true},
          {{FOUND_EARLY_MS + 1, true, 0.4, 20'000}, false},
          {{30'000, true, 0.4, 120'000}, true},  // in its first quarter
          {{30'001, true, 0.4, 120'000}, false},
          {{1'000, false, 0.4, 120'000}, false},  // lost by the end
          {{1'000, true, 0.05, 120'000}, false},  // the line fell quiet
      },
      [](uint32_t found_ms, bool held, double share, uint32_t length_ms) {
        return pass(found_ms, held, share, length_ms).ends_search();
      });
}

}  // namespace
