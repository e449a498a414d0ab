// SPDX-License-Identifier: GPL-3.0-or-later
// The tone detector behind a receiver that follows the sender: the filter's
// length chosen by the keying (the whole dit on machine keying, a share of it
// on hand keying), and a dit told while the line runs followed without a
// break in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/signal/cw_signal.h"
#include "dsp/tone_detector.h"
#include "tests/support/table.h"

namespace {

constexpr double kShare = 0.85;
// The share of the dit the tracking receiver's line runs on hand keying.
constexpr double kHandShare = 0.75;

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

// Key-down intervals in seconds: (mark, gap after it) in dits of dit_s, from lead_s on.
std::vector<std::pair<double, double>> hand_marks(const std::vector<std::pair<double, double>>& elements, double dit_s,
                                                  double lead_s) {
  std::vector<std::pair<double, double>> marks;
  double t = lead_s;
  for (const auto& [mark, gap] : elements) {
    marks.emplace_back(t, t + mark * dit_s);
    t += (mark + gap) * dit_s;
  }
  return marks;
}

// A 700 Hz tone keyed so with 5 ms raised-cosine edges, at snr_db in 2500 Hz.
std::vector<float> hand_tone(const std::vector<std::pair<double, double>>& marks, double rate, double snr_db) {
  constexpr double kAmplitude = 0.5, kRiseS = 0.005, kToneHz = 700;
  const double sigma = std::sqrt(kAmplitude * kAmplitude / 2 / std::pow(10.0, snr_db / 10) * rate / 2 / 2500);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<float> out(static_cast<size_t>((marks.back().second + 1.0) * rate));
  // 0 before -kRiseS/2 from an edge, 1 after +kRiseS/2.
  auto ramp = [&](double x) {
    return 0.5 + 0.5 * std::sin(std::numbers::pi * std::clamp(x, -kRiseS / 2, kRiseS / 2) / kRiseS);
  };
  size_t m = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    while (m + 1 < marks.size() && marks[m].second + kRiseS < t) ++m;
    const double env = std::min(ramp(t - marks[m].first), ramp(marks[m].second - t));
    out[i] = static_cast<float>(kAmplitude * env * std::sin(2 * std::numbers::pi * kToneHz * t) + noise(rng));
  }
  return out;
}

TEST(ToneDetectorFollowingTheSender, AHandsGapOfHalfADitBetweenWholeDitsPartsThem) {
  // A hand at 20 wpm on a strong signal (+10 dB): its own short dits (0.6
  // of a dit, under the filter of three quarters of one) keep the signal's
  // level well under a whole dit's peak, and between whole dits (1.1) its
  // gap inside a letter runs down to half a dit, where the envelope dips
  // only to about half the marks' peak. Every mark of S, H and I keyed so
  // comes out a mark of its own.
  const double rate = 8000, dit_s = 0.06;
  const std::vector<std::pair<double, double>> sentence = {
      {0.6, 1.2},   {2.9, 3.4},                             // A
      {1.1, 0.5},   {1.1, 0.5},  {1.1, 3.0},                // S
      {0.6, 3.1},                                           // E
      {3.3, 1.3},   {0.6, 1.1},  {3.1, 7.0},                // K
      {1.15, 0.52}, {1.1, 0.5},  {1.05, 0.55}, {1.1, 2.7},  // H
      {0.6, 0.9},   {0.65, 2.6},                            // I (short)
      {1.1, 0.5},   {1.15, 6.0},                            // I
  };
  // Each length scattered by up to 15% either way as a hand's are, so the
  // edges lie off any grid of dits, but the gaps of half a dit kept at it.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> scatter(0.85, 1.15);
  std::vector<std::pair<double, double>> elements;
  for (int i = 0; i < 12; ++i) {
    for (auto [mark, gap] : sentence) {
      mark *= scatter(rng);
      if (gap > 0.6) gap *= scatter(rng);
      elements.emplace_back(mark, gap);
    }
  }
  const auto marks = hand_marks(elements, dit_s, 1.0);
  const std::vector<float> audio = hand_tone(marks, rate, 10);
  ToneDetector d(rate, 700.0);
  d.follow_sender(kHandShare);
  d.set_dit_seconds(dit_s);
  std::vector<ToneEdge> edges;
  d.feed(audio.data(), audio.size(), edges);
  ASSERT_LT(d.filter_seconds(), 0.8 * dit_s) << "off the grid of dits, the short filter";
  // Each found mark holds the middles of how many keyed marks.
  size_t found = 0, together = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    if (!edges[i].level || edges[i + 1].level) continue;
    const double from = static_cast<double>(edges[i].at_sample) / rate;
    const double to = static_cast<double>(edges[i + 1].at_sample) / rate;
    const auto in = std::count_if(marks.begin(), marks.end(), [&](const auto& k) {
      const double middle = (k.first + k.second) / 2;
      return middle >= from && middle <= to;
    });
    if (in > 0) ++found;
    if (in > 1) together += static_cast<size_t>(in - 1);
  }
  EXPECT_EQ(together, 0u) << "of " << marks.size() << " keyed marks";
  EXPECT_EQ(found, marks.size());
}

}  // namespace
