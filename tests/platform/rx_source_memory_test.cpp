// SPDX-License-Identifier: GPL-3.0-or-later
// Receive sources hold only what a reader can still ask for: text is keyed
// as it plays, and a source told that earlier times are done lets their edges
// go while every answer from then on stays as it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/serial/rx_demo.h"
#include "platform/serial/rx_sources.h"
#include "platform/serial/sim_interface.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1000 * kMs;

// Every edge a source lists from the start, walked with next_edge_after.
std::vector<LineEdge> listed(RxSource& src, int64_t until_ns) {
  std::vector<LineEdge> out;
  for (auto t = src.next_edge_after(-1); t && *t <= until_ns; t = src.next_edge_after(*t)) {
    out.push_back({*t, src.level_at(*t)});
  }
  return out;
}

TEST(RxSourceMemory, TextKeyedAsItPlaysGivesTheSameEdgesAndHoldsFew) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "CQ CQ DE QX3WQ K\r\n";
  const std::vector<LineEdge> whole = morse_text_edges(text, 25);
  auto src = make_text_source(text, 25);
  src->level_at(0);
  EXPECT_LE(src->edges_held(), 20u) << "keyed ahead of the first sample";
  EXPECT_EQ(listed(*src, INT64_MAX), whole);
  for (const int64_t t : {int64_t{0}, 3 * kS, 100 * kS, whole.back().at_ns + kS}) {
    SCOPED_TRACE(t);
    const auto fresh = make_edges_source(whole);
    EXPECT_EQ(src->level_at(t), fresh->level_at(t));
    EXPECT_EQ(src->next_edge_after(t), fresh->next_edge_after(t));
  }
}

// The demo station played for an hour, forgetting a minute behind: the same
// answers as a source that keeps everything, in a bounded number of edges.
TEST(RxSourceMemory, ForgettingKeepsEveryAnswerFromTheHorizonOn) {
  auto keeps_all = make_demo_source();
  auto forgets = make_demo_source();
  size_t most_held = 0;
  size_t differences = 0;
  for (int64_t t = 0; t < 3600 * kS; t += 7 * kMs) {
    if (forgets->level_at(t) != keeps_all->level_at(t)) ++differences;
    if (t % (50 * kMs) == 0 && forgets->next_edge_after(t) != keeps_all->next_edge_after(t)) ++differences;
    forgets->forget_before(t - 60 * kS);
    most_held = std::max(most_held, forgets->edges_held());
  }
  EXPECT_EQ(differences, 0u);
  EXPECT_GT(keeps_all->edges_held(), 30000u) << "an hour of the demo station";
  EXPECT_LT(most_held, 10000u) << most_held;
}

// A question from before the horizon (a port read long ago) still learns
// that the line changed since.
TEST(RxSourceMemory, AQuestionFromBeforeTheHorizonStillSeesAChange) {
  auto src = make_demo_source();
  for (int64_t t = 0; t < 1800 * kS; t += 10 * kMs) {
    src->level_at(t);
    src->forget_before(t - 60 * kS);
  }
  const std::optional<int64_t> edge = src->next_edge_after(5 * kS);
  ASSERT_TRUE(edge.has_value());
  EXPECT_GT(*edge, 5 * kS);
  EXPECT_LT(*edge, 1800 * kS);
}

}  // namespace
