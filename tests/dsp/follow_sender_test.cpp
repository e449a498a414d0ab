// SPDX-License-Identifier: GPL-3.0-or-later
// The tone detector behind a receiver that follows the sender: the filter's
// length chosen by the keying (the whole dit on machine keying, a share of it
// on hand keying), and a dit told while the line runs followed without a
// break in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "bench/signal/cw_signal.h"
#include "dsp/tone_detector.h"
#include "tests/support/table.h"

namespace {

constexpr double kShare = 0.85;

CwSignalParams keyed(const char* condition) {
  for (const CwKeyingCondition& k : cw_keying_conditions()) {
    if (std::string(k.name) == condition) return k.params;
  }
  ADD_FAILURE() << condition;
  return {};
}

// The filter's length at the end of a text keyed so, as a share of the dit
// told (in hundredths), and the same with nothing told of following.
std::tuple<long, long> filter_share_at_end(const char* condition, double follow_share) {
  CwSignalParams s = keyed(condition);
  s.text = traffic_text(4, 150);
  s.snr_db = 10;
  s.seed = 17;
  const CwSignal sig = make_cw_signal(s);
  const double dit_s = 1.2 / s.wpm;
  std::tuple<long, long> shares;
  for (const bool follow : {true, false}) {
    ToneDetector d(s.rate_hz, s.tone_hz);
    if (follow) d.follow_sender(follow_share);
    d.set_dit_seconds(dit_s);
    std::vector<ToneEdge> edges;
    d.feed(sig.samples.data(), sig.samples.size(), edges);
    (follow ? std::get<0>(shares) : std::get<1>(shares)) = std::lround(100 * d.filter_seconds() / dit_s);
  }
  return shares;
}

TEST(ToneDetectorFollowingTheSender, TheFilterRunsTheWholeDitOnMachineKeyingAndAShareOnHandKeying) {
  // Machine keying lies on a grid of dits: the whole dit lets in the least
  // noise. A hand's keying does not: its gaps run well short of a dit. A
  // receiver seeking the sender (its dit no sender's yet) holds it whole,
  // and so does one keyed to a set speed.
  expect_table<std::tuple<const char*, double>, std::tuple<long, long>>(
      {
          {{"machine 25 wpm", kShare}, {100, 100}},
          {{"machine 45 wpm", kShare}, {100, 100}},
          {{"good fist", kShare}, {85, 100}},
          {{"jitter 20%", kShare}, {85, 100}},
          {{"jitter 20%", 1.0}, {100, 100}},
      },
      filter_share_at_end);
}

TEST(ToneDetectorFollowingTheSender, ADitToldWhileTheLineRunsKeepsEveryMark) {
  // Machine keying at 25 wpm with the sender's dit told afresh every half
  // second, 4% either side of it: each new dit reaches the filter at once,
  // and the marks it falls in go on unbroken, their edges in place, none
  // before the line was said to be final.
  CwSignalParams s;
  s.text = traffic_text(5, 120);
  s.snr_db = 10;
  s.seed = 23;
  const CwSignal sig = make_cw_signal(s);
  const double dit_s = 1.2 / s.wpm;
  ToneDetector d(s.rate_hz, s.tone_hz);
  d.follow_sender(kShare);
  d.set_dit_seconds(dit_s);
  std::vector<ToneEdge> edges;
  const auto half_second = static_cast<size_t>(s.rate_hz / 2);
  int told = 0;
  for (size_t i = 0; i < sig.samples.size(); i += half_second) {
    const int64_t decided = d.decided_before();
    const size_t before = edges.size();
    d.feed(&sig.samples[i], std::min(half_second, sig.samples.size() - i), edges);
    for (size_t k = before; k < edges.size(); ++k) EXPECT_GE(edges[k].at_sample, decided) << k;
    d.set_dit_seconds(dit_s * (++told % 2 ? 1.04 : 0.96));
  }
  std::vector<KeyedEdge> keyed_edges;
  for (const KeyedEdge& k : sig.edges) {
    if (k.at_s > s.lead_s + 1.0) keyed_edges.push_back(k);
  }
  std::vector<ToneEdge> found;
  for (const ToneEdge& e : edges) {
    if (static_cast<double>(e.at_sample) / s.rate_hz > keyed_edges.front().at_s - 0.3 * dit_s) found.push_back(e);
  }
  ASSERT_EQ(found.size(), keyed_edges.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].level, keyed_edges[i].level) << i;
    EXPECT_NEAR(static_cast<double>(found[i].at_sample) / s.rate_hz, keyed_edges[i].at_s, 0.2 * dit_s) << i;
  }
}

}  // namespace
