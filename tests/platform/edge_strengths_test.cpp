// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/edge_strengths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tests/support/table.h"

namespace {

using Pushes = std::vector<std::pair<int64_t, double>>;

// What a ring with every push of pushes answers at at_ns.
std::optional<double> told(const Pushes& pushes, int64_t at_ns) {
  EdgeStrengths ring;
  for (const auto& [t, v] : pushes) ring.push(t, v);
  return ring.at(at_ns);
}

// Edges at 10, 20, ... ns, each telling its own time over ten (1, 2, ...).
Pushes every_ten(size_t n) {
  Pushes p;
  for (size_t i = 1; i <= n; ++i) p.emplace_back(static_cast<int64_t>(10 * i), static_cast<double>(i));
  return p;
}

TEST(EdgeStrengths, TellsTheLatestEdgeAtOrBeforeATimeOfTheLatestItKeeps) {
  constexpr size_t kKept = EdgeStrengths::kKept;
  const auto kept_times = static_cast<int64_t>(10 * kKept);
  expect_table<std::tuple<Pushes, int64_t>, std::optional<double>>(
      {
          {{Pushes{}, 100}, std::nullopt},    // none yet
          {{every_ten(3), 5}, std::nullopt},  // all of them later
          {{every_ten(3), 10}, 1.0},          // at an edge: its own
          {{every_ten(3), 19}, 1.0},          // between two: the one before
          {{every_ten(3), 20}, 2.0},
          {{every_ten(3), 1000}, 3.0},                  // after all: the latest
          {{Pushes{{10, 0.5}, {10, 0.25}}, 10}, 0.25},  // two at one instant: the later pushed
          // Past its size the ring keeps the latest: the oldest are gone.
          {{every_ten(kKept + 5), 59}, std::nullopt},  // the first five gone
          {{every_ten(kKept + 5), 60}, 6.0},
          {{every_ten(kKept + 5), kept_times + 50}, static_cast<double>(kKept + 5)},
          {{every_ten(kKept + 5), kept_times + 49}, static_cast<double>(kKept + 4)},
      },
      told);
}

}  // namespace
