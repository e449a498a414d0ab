// SPDX-License-Identifier: GPL-3.0-or-later
// The tone detector alone, on generated Morse audio: edges where they were
// keyed, the tone found and followed, nothing from noise, edges reported in
// time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/signal/cw_signal.h"
#include "dsp/tone_detector.h"

namespace {

struct Detection {
  std::vector<ToneEdge> edges;
  std::optional<double> tone_hz;
  std::optional<double> snr_db;
};

Detection detect(const std::vector<float>& samples, double rate, int wpm, std::optional<double> tone = std::nullopt,
                 size_t block = 333) {
  ToneDetector d(rate, tone);
  d.set_dit_seconds(1.2 / wpm);
  Detection r;
  for (size_t i = 0; i < samples.size(); i += block) {
    d.feed(&samples[i], std::min(block, samples.size() - i), r.edges);
  }
  r.tone_hz = d.tone_hz();
  r.snr_db = d.snr_db();
  return r;
}

// Every keyed edge from `from_s` on has a detected edge of the same level
// within tol_s, and every detected edge from there on belongs to one.
void expect_edges_match(const CwSignal& sig, const Detection& r, double rate, double from_s, double tol_s,
                        const std::string& what) {
  std::vector<KeyedEdge> keyed;
  for (const KeyedEdge& k : sig.edges) {
    if (k.at_s >= from_s) keyed.push_back(k);
  }
  std::vector<KeyedEdge> found;
  for (const ToneEdge& e : r.edges) {
    const double t = static_cast<double>(e.at_sample) / rate;
    if (t >= from_s - tol_s) found.push_back({t, e.level});
  }
  // Drop a found edge that only closes a mark begun before from_s.
  if (!found.empty() && !keyed.empty() && found.front().at_s < keyed.front().at_s - tol_s) found.erase(found.begin());
  ASSERT_EQ(found.size(), keyed.size()) << what;
  double worst = 0;
  for (size_t i = 0; i < keyed.size(); ++i) {
    ASSERT_EQ(found[i].level, keyed[i].level) << what << " edge " << i;
    worst = std::max(worst, std::abs(found[i].at_s - keyed[i].at_s));
    EXPECT_LE(std::abs(found[i].at_s - keyed[i].at_s), tol_s)
        << what << " edge " << i << " keyed at " << keyed[i].at_s << " found at " << found[i].at_s;
  }
  ::testing::Test::RecordProperty(what, std::to_string(worst * 1e3) + " ms");
}

TEST(ToneDetector, EdgesLieWithinAFifthOfADitOfTheKeyedOnes) {
  struct Case {
    const char* what;
    int wpm;
    double rate;
    double tone;
    double jitter = 0;
    double drift = 0;
    double neighbour = 0;
    bool fixed = false;
    CwSignalParams::Fading fading = CwSignalParams::Fading::none;
    double snr_db = 10;
  };
  const Case cases[] = {
      {"25 wpm, 8 kHz", 25, 8000, 700},
      {"25 wpm, 48 kHz", 25, 48000, 700},
      {"25 wpm, 44.1 kHz", 25, 44100, 600},
      {"12 wpm", 12, 8000, 800},
      {"35 wpm", 35, 16000, 650},
      {"tone 300 Hz", 25, 8000, 300},
      {"tone 1200 Hz", 25, 11025, 1200},
      {"tone fixed by the operator", 25, 8000, 900, 0, 0, 0, true},
      {"10% timing jitter", 25, 8000, 700, 0.10},
      {"drifting 60 Hz", 25, 8000, 700, 0, 60},
      {"neighbour 200 Hz away, 6 dB weaker", 25, 8000, 700, 0, 0, 200},
      // Troughs 13 dB under the mean: far under half the level of the peaks.
      {"fading 20 dB deep at 0.2 Hz, +10 dB", 25, 8000, 700, 0, 0, 0, false, CwSignalParams::Fading::sine, 10},
  };
  for (const Case& c : cases) {
    CwSignalParams s;
    s.text = "QX1ABC DE QA2XYZ UR RST 579 NAME ANNA";
    s.wpm = c.wpm;
    s.rate_hz = c.rate;
    s.tone_hz = c.tone;
    s.snr_db = c.snr_db;
    s.jitter = c.jitter;
    s.fading = c.fading;
    s.fade_hz = 0.2;
    s.fade_depth_db = 20;
    s.drift_hz = c.drift;
    s.neighbour_offset_hz = c.neighbour;
    s.lead_s = 2.0;
    s.seed = 5;
    const CwSignal sig = make_cw_signal(s);
    const Detection r = detect(sig.samples, c.rate, c.wpm, c.fixed ? std::optional<double>(c.tone) : std::nullopt);
    // Two seconds of keying are left for finding the tone (the neighbour
    // starts first and is taken until the stronger station has shown).
    expect_edges_match(sig, r, c.rate, s.lead_s + 2.0, 0.2 * 1.2 / c.wpm, c.what);
  }
}

// Rayleigh fading on a strong signal takes it tens of dB down and back within
// a mark or two: wherever the signal stays well over the noise, the edges are
// where they were keyed. A null deep enough to close the line inside a mark
// costs that mark, not the marks after it.
TEST(ToneDetector, FollowsRayleighFadingOnAStrongSignal) {
  for (double snr : {25.0, 40.0}) {
    CwSignalParams s;
    s.text = traffic_text(4, 250);
    s.snr_db = snr;
    s.fading = CwSignalParams::Fading::rayleigh;
    s.fade_hz = 0.5;
    s.seed = 11;
    const CwSignal sig = make_cw_signal(s);
    const Detection r = detect(sig.samples, s.rate_hz, s.wpm);
    const double tol = 0.2 * 1.2 / s.wpm;
    size_t keyed = 0, matched = 0;
    for (const KeyedEdge& k : sig.edges) {
      if (k.at_s < s.lead_s + 2.0) continue;
      ++keyed;
      for (const ToneEdge& e : r.edges) {
        if (e.level == k.level && std::abs(static_cast<double>(e.at_sample) / s.rate_hz - k.at_s) <= tol) {
          ++matched;
          break;
        }
      }
    }
    ASSERT_GT(keyed, 500u);
    EXPECT_GE(static_cast<double>(matched), 0.97 * static_cast<double>(keyed))
        << snr << " dB: " << matched << " of " << keyed;
  }
}

// In strong noise one edge alone is found only to about a tenth of a dit;
// machine keying keeps every edge on a grid of dits, and edges placed on it
// come far closer to where they were keyed.
TEST(ToneDetector, PlacesMachineKeyingOnItsGridOfDitsInStrongNoise) {
  // Found alone, the edges here scatter by 0.07 to 0.11 dit.
  const struct {
    int wpm;
    double sd_dits;
  } cases[] = {{20, 0.05}, {35, 0.07}};
  for (const auto& [wpm, sd_dits] : cases) {
    CwSignalParams s;
    s.text = traffic_text(8, 200);
    s.wpm = wpm;
    s.snr_db = -4;
    s.seed = 21;
    const CwSignal sig = make_cw_signal(s);
    const Detection r = detect(sig.samples, s.rate_hz, s.wpm);
    const double dit = 1.2 / wpm;
    // Each keyed edge's nearest found edge of its level, in dits, rises and
    // falls apart (a mark may be trimmed: each kind's mean is taken out).
    std::vector<double> errors[2];
    size_t keyed = 0;
    for (const KeyedEdge& k : sig.edges) {
      if (k.at_s < s.lead_s + 3.0) continue;
      ++keyed;
      double best = 1e9;
      for (const ToneEdge& e : r.edges) {
        const double d = static_cast<double>(e.at_sample) / s.rate_hz - k.at_s;
        if (e.level == k.level && std::abs(d) < std::abs(best)) best = d;
      }
      if (std::abs(best) < 0.5 * dit) errors[k.level].push_back(best / dit);
    }
    ASSERT_GT(static_cast<double>(errors[0].size() + errors[1].size()), 0.97 * static_cast<double>(keyed))
        << wpm << " wpm";
    for (const auto& v : errors) {
      double mean = 0, sq = 0;
      for (double e : v) mean += e;
      mean /= static_cast<double>(v.size());
      for (double e : v) sq += (e - mean) * (e - mean);
      const double sd = std::sqrt(sq / static_cast<double>(v.size()));
      EXPECT_LT(sd, sd_dits) << wpm << " wpm, " << (&v == &errors[1] ? "rises" : "falls");
    }
  }
}

TEST(ToneDetector, FindsTheToneWithinASecondAndFollowsItsDrift) {
  CwSignalParams s;
  s.text = traffic_text(3, 200);
  s.snr_db = 0;
  s.tone_hz = 550;
  s.drift_hz = 120;  // to 670 Hz at the end of the keying
  s.lead_s = 1.0;
  s.tail_s = 0.2;
  const CwSignal sig = make_cw_signal(s);
  ToneDetector d(s.rate_hz);
  d.set_dit_seconds(1.2 / s.wpm);
  std::vector<ToneEdge> edges;
  const auto one_s = static_cast<size_t>(s.rate_hz);
  d.feed(sig.samples.data(), 2 * one_s, edges);
  ASSERT_TRUE(d.tone_hz());
  EXPECT_NEAR(*d.tone_hz(), 550 + 120 * 1.0 / (sig.length_s - 1.2), 4.0);
  d.feed(sig.samples.data() + 2 * one_s, sig.samples.size() - 2 * one_s, edges);
  ASSERT_TRUE(d.tone_hz());
  EXPECT_NEAR(*d.tone_hz(), 670, 5.0);
  ASSERT_TRUE(d.snr_db());
  EXPECT_NEAR(*d.snr_db(), 0.0, 3.0);
}

// The first spectra, averaged over little time, have noise peaks of their
// own that stand out from their surroundings: a second of noise before the
// station must not give a tone that then holds against the station's.
TEST(ToneDetector, TakesNoToneFromTheNoiseBeforeTheFirstSignal) {
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    CwSignalParams s;
    s.text = traffic_text(seed, 20);
    s.snr_db = 0;
    s.tone_hz = 650;
    s.seed = seed * 17;
    const CwSignal sig = make_cw_signal(s);
    ToneDetector d(s.rate_hz);
    d.set_dit_seconds(1.2 / s.wpm);
    std::vector<ToneEdge> edges;
    std::optional<double> first;
    for (size_t i = 0; i < sig.samples.size() && !first; i += 80) {
      d.feed(&sig.samples[i], std::min<size_t>(80, sig.samples.size() - i), edges);
      first = d.tone_hz();
    }
    ASSERT_TRUE(first) << "seed " << seed;
    EXPECT_NEAR(*first, 650, 10) << "seed " << seed;
  }
}

TEST(ToneDetector, HoldsItsToneAgainstABriefStrongerBurstElsewhere) {
  CwSignalParams s;
  s.text = traffic_text(4, 80);
  s.snr_db = 10;
  s.tone_hz = 700;
  s.lead_s = 0.5;
  CwSignal sig = make_cw_signal(s);
  // Six tenths of a second of a carrier 20 dB stronger at 1000 Hz, four
  // seconds in (the samples are scaled down to make room for it).
  for (float& v : sig.samples) v *= 0.08f;
  const auto start = static_cast<size_t>(4.0 * s.rate_hz), end = static_cast<size_t>(4.6 * s.rate_hz);
  for (size_t i = start; i < end; ++i) {
    sig.samples[i] += static_cast<float>(0.8 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / s.rate_hz));
  }
  ToneDetector d(s.rate_hz);
  d.set_dit_seconds(1.2 / s.wpm);
  std::vector<ToneEdge> edges;
  for (size_t i = 0; i < sig.samples.size(); i += 400) {
    d.feed(&sig.samples[i], std::min<size_t>(400, sig.samples.size() - i), edges);
    if (i > start) {
      ASSERT_TRUE(d.tone_hz());
      ASSERT_NEAR(*d.tone_hz(), 700, 5.0) << "at " << static_cast<double>(i) / s.rate_hz << " s";
    }
  }
}

TEST(ToneDetector, AMinuteOfNoiseGivesNoMarkOfADit) {
  // Found by itself, the tone of noise is none; told one, the detector
  // listens at it and must still keep noise off the line.
  const struct {
    double rate;
    std::optional<double> tone;
  } cases[] = {{8000, std::nullopt}, {48000, std::nullopt}, {8000, 700.0}, {48000, 1100.0}};
  for (const auto& [rate, tone] : cases) {
    std::mt19937_64 rng(11);
    std::normal_distribution<float> n(0.0f, 0.2f);
    std::vector<float> noise(static_cast<size_t>(60 * rate));
    for (float& v : noise) v = n(rng);
    const Detection r = detect(noise, rate, 25, tone);
    const double dit_samples = 1.2 / 25 * rate;
    for (size_t i = 0; i + 1 < r.edges.size(); ++i) {
      if (!r.edges[i].level) continue;
      EXPECT_LT(static_cast<double>(r.edges[i + 1].at_sample - r.edges[i].at_sample), dit_samples)
          << rate << " Hz: a mark at " << static_cast<double>(r.edges[i].at_sample) / rate << " s";
    }
    if (!r.edges.empty()) {
      EXPECT_FALSE(r.edges.back().level) << rate << " Hz: the line is left up";
    }
  }
}

TEST(ToneDetector, ReportsEveryEdgeWithinADitAndNeverBeforeItsDecidedTime) {
  CwSignalParams s;
  s.text = traffic_text(5, 120);
  s.snr_db = 6;
  s.rate_hz = 48000;
  const CwSignal sig = make_cw_signal(s);
  ToneDetector d(s.rate_hz);
  d.set_dit_seconds(1.2 / s.wpm);
  const double dit_samples = 1.2 / s.wpm * s.rate_hz;
  std::vector<ToneEdge> edges;
  int64_t decided = 0;
  size_t seen = 0;
  for (size_t i = 0; i < sig.samples.size(); i += 48) {
    d.feed(&sig.samples[i], std::min<size_t>(48, sig.samples.size() - i), edges);
    for (; seen < edges.size(); ++seen) {
      EXPECT_GE(edges[seen].at_sample, decided) << "an edge placed where the line was already final";
      // A line played latency_samples() behind the audio gets every edge in time.
      EXPECT_LE(d.samples_in() - edges[seen].at_sample, d.latency_samples() + 48)
          << "an edge placed farther back than the reporting delay";
      // Reported within a dit (and this block) of the keyed edge it stands for
      // (once the tone is found: the first mark may be caught halfway).
      const double at_s = static_cast<double>(edges[seen].at_sample) / s.rate_hz;
      if (at_s < s.lead_s + 1.0) continue;
      const KeyedEdge* keyed = nullptr;
      for (const KeyedEdge& k : sig.edges) {
        if (k.level == edges[seen].level && std::abs(k.at_s - at_s) < 0.3 * 1.2 / s.wpm) keyed = &k;
      }
      ASSERT_TRUE(keyed) << "an edge at " << at_s << " s that was never keyed";
      EXPECT_LE(static_cast<double>(d.samples_in()) - keyed->at_s * s.rate_hz, dit_samples + 48)
          << at_s << " level " << edges[seen].level << " keyed " << keyed->at_s;
    }
    EXPECT_GE(d.decided_before(), decided);
    decided = d.decided_before();
    EXPECT_LE(decided, d.samples_in());
  }
  EXPECT_GT(edges.size(), 100u);
}

TEST(ToneDetector, TheMatchedFilterFollowsTheSpeed) {
  // Weak 12 wpm traffic copied with the filter of 12 wpm and of 40 wpm:
  // mismatched, the filter lets in over three times the noise, and clearly
  // fewer keyed marks are found with both their edges in place.
  CwSignalParams s;
  s.text = traffic_text(6, 80);
  s.wpm = 12;
  s.snr_db = -10;
  s.lead_s = 2.0;
  const CwSignal sig = make_cw_signal(s);
  auto marks_in_place = [&](int filter_wpm) {
    const Detection r = detect(sig.samples, s.rate_hz, filter_wpm);
    const double tol = 0.25 * 1.2 / s.wpm;
    size_t good = 0, keyed = 0;
    for (size_t k = 0; k + 1 < sig.edges.size(); k += 2) {
      if (sig.edges[k].at_s < s.lead_s + 2.0) continue;
      ++keyed;
      for (size_t i = 0; i + 1 < r.edges.size(); ++i) {
        const double on = static_cast<double>(r.edges[i].at_sample) / s.rate_hz;
        const double off = static_cast<double>(r.edges[i + 1].at_sample) / s.rate_hz;
        if (r.edges[i].level && std::abs(on - sig.edges[k].at_s) <= tol &&
            std::abs(off - sig.edges[k + 1].at_s) <= tol) {
          ++good;
          break;
        }
      }
    }
    return static_cast<double>(good) / static_cast<double>(keyed);
  };
  const double matched = marks_in_place(12);
  const double mismatched = marks_in_place(40);
  EXPECT_GE(matched, 0.7);
  EXPECT_LT(mismatched, matched - 0.1);
}

}  // namespace
