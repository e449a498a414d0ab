// SPDX-License-Identifier: GPL-3.0-or-later
// What the tone detector hands the tracking receiver on a hand fist, mark by
// mark against the generator's own keying, and which of its faults turn into
// copy errors.
//
// Each file is keyed as bench_receivers keys it (the same seeds), gone
// through the detector as `--decode` without `--wpm` goes through it (a first
// pass to learn the sender, then the detector told the tracked dit and
// following the sender), and its marks are set against the keyed ones:
// each group of marks that overlap is one of: a mark found alone (its edges'
// and length's errors in dits, split into dits and dahs), a mark missed, a
// mark split, marks run together (and the gap they ran across), a false mark.
// The tracker's core then copies the detector's marks, the keyed ones, and
// the detector's with one kind of fault mended from the keying, so the copy
// errors each kind costs show.
//
//   build/bench/bench_hand_edges [--only NAME] [--snr DB] [--seed-base N] [--texts N] [--show] [--why]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/rx_speed.h"
#include "bench/signal/cw_signal.h"
#include "dsp/tone_detector.h"
#include "morse/keying_tracker.h"

namespace {

constexpr double kTickS = 1489.0 / 993 / 1000;  // the receiver's tick at the built-in pass count
constexpr double kSeekDitTicks = RX_TRACKED_SEEK_DIT_TICKS;
constexpr double kLookaheadS = 1.0;  // the recording's source reads this far ahead of the receiver
constexpr size_t kBlock = 64;        // audio fed at a time: the lag is read this often
// An edge of a mark found alone this far (in dits) from the mean error of its
// kind is counted apart: at +10 dB the edges scatter by about 0.015 dit.
constexpr double kOutlierDits = 0.15;

struct Mark {
  double on, off;              // seconds, on the keying's own time
  double strength = 1;         // the detector's mark_share
  double gap_peak_before = 0;  // the detector's gap_peak of the rise
  double filter_s = 0;         // the detector's filter at its fall
  double told_s = 0;           // the dit the detector was told then
};

// The tracker fed a run of marks as the tracking receiver feeds it: every
// length in whole ticks of the line sampled once per tick.
struct Copier {
  KeyingTracker t;
  std::string copy;
  bool any = false;  // a mark has been fed
  int64_t last_fall = 0;
  int64_t quiet_given = 0;  // ticks of the space since last_fall told as quiet so far
  void drain() {
    while (const uint8_t b = t.take()) copy += static_cast<char>(b);
  }
  static int64_t tick_of(double s) { return static_cast<int64_t>(std::ceil(s / kTickS)); }
  void quiet_to_tick(int64_t tick) {
    if (!any) return;
    for (int64_t q = quiet_given + 1; q < tick - last_fall; ++q) {
      t.quiet(static_cast<double>(q));
      drain();
      quiet_given = q;
    }
  }
  void quiet_to(double s) { quiet_to_tick(tick_of(s)); }
  void feed(const Mark& m) {
    const int64_t on = tick_of(m.on), off = tick_of(m.off);
    if (off <= on) return;
    if (any) {
      if (on <= last_fall) return;
      quiet_to_tick(on);
      t.space(static_cast<double>(on - last_fall), m.gap_peak_before);
      drain();
    }
    t.mark(static_cast<double>(off - on), m.strength);
    drain();
    last_fall = off;
    any = true;
    quiet_given = 0;
  }
  // Learnt from all of it first, as --decode does.
  static void prime(KeyingTracker& t, const std::vector<Mark>& marks) {
    std::vector<double> on, off;
    for (size_t i = 0; i < marks.size(); ++i) {
      const int64_t a = tick_of(marks[i].on), b = tick_of(marks[i].off);
      if (b <= a) continue;
      on.push_back(static_cast<double>(b - a));
      if (i + 1 < marks.size()) off.push_back(static_cast<double>(tick_of(marks[i + 1].on) - b));
    }
    t.prime(on, off);
  }
};

// Primed, as --decode primes, on what a first pass heard.
std::string copy_of(const std::vector<Mark>& marks, const std::vector<Mark>& learnt, bool strengths) {
  Copier c;
  Copier::prime(c.t, learnt);
  for (Mark m : marks) {
    if (!strengths) m.strength = 1, m.gap_peak_before = 0;
    c.feed(m);
  }
  if (!marks.empty()) c.quiet_to(marks.back().off + 10);
  return c.copy;
}

// One pass of the detector over the audio, told the dit of the tracker that
// copies its edges (primed with `prime` when given). Marks on the keying's
// time (the lag taken off).
std::vector<Mark> detect(const std::vector<float>& audio, double rate, double lead_s, const std::vector<Mark>* prime,
                         std::string* copy) {
  ToneDetector d(rate);
  d.keep_first_character(true);
  d.set_dit_seconds(1.2 / 25);
  Copier c;
  if (prime) Copier::prime(c.t, *prime);
  double told_share = -1, told_dit = 0;
  auto tell = [&] {
    const double dit = c.t.dit();
    const double share = dit > 0 ? RX_TRACKED_DIT_SHARE : 1.0;
    if (share != told_share) d.follow_sender(share), told_share = share;
    const double ticks = dit > 0 ? dit : kSeekDitTicks;
    if (std::abs(ticks - told_dit) > RX_TRACKED_TOLD_SHARE * told_dit) {
      d.set_dit_seconds(ticks * kTickS);
      told_dit = ticks;
    }
  };
  std::vector<Mark> line;  // on the line's time (lag included)
  std::vector<Mark> keyed;
  std::vector<ToneEdge> out;
  size_t fed_to_copier = 0;
  double rise = -1, rise_peak = 0;
  tell();
  for (size_t i = 0; i < audio.size() + static_cast<size_t>(3 * rate); i += kBlock) {
    std::vector<float> block(kBlock, 0.0f);
    for (size_t k = 0; k < kBlock && i + k < audio.size(); ++k)
      block[k] = static_cast<float>(std::lround(audio[i + k] * 32767.0f)) / 32768.0f;
    out.clear();
    const double filter_before = d.filter_seconds();  // what the block's edges were found on
    d.feed(block.data(), block.size(), out);
    const double lag = static_cast<double>(d.lag_samples()) / rate;
    for (const ToneEdge& e : out) {
      const double at = static_cast<double>(e.at_sample) / rate;
      if (e.level) {
        rise = at;
        rise_peak = e.gap_peak;
      } else if (rise >= 0) {
        line.push_back({rise, at, e.mark_share, rise_peak, filter_before, d.dit_seconds()});
        keyed.push_back(
            {rise - lag - lead_s, at - lag - lead_s, e.mark_share, rise_peak, filter_before, d.dit_seconds()});
        rise = -1;
      }
    }
    // The receiver reads the line a second behind the detector.
    const double now = static_cast<double>(d.decided_before()) / rate - kLookaheadS;
    while (fed_to_copier < line.size() && line[fed_to_copier].off < now) c.feed(line[fed_to_copier++]);
    double quiet_until = now;
    if (fed_to_copier < line.size()) quiet_until = std::min(quiet_until, line[fed_to_copier].on);
    if (rise >= 0) quiet_until = std::min(quiet_until, rise);
    c.quiet_to(quiet_until);
    tell();
  }
  while (fed_to_copier < line.size()) c.feed(line[fed_to_copier++]);
  if (!line.empty()) c.quiet_to(line.back().off + 10);
  if (copy) *copy = c.copy;
  return keyed;
}

enum class Gap { element, letter, word, none };
struct KeyedMark {
  Mark m;
  bool dah;
  Gap after;         // the gap that follows it
  double dit_s = 0;  // the local dit: the median of the nearby dits and gaps inside letters
};

std::vector<KeyedMark> keyed_marks(const CwSignal& sig, const std::string& text, double lead_s) {
  std::vector<KeyedMark> k;
  for (size_t i = 0; i + 1 < sig.edges.size(); i += 2)
    k.push_back({{sig.edges[i].at_s - lead_s, sig.edges[i + 1].at_s - lead_s}, false, Gap::none});
  size_t n = 0;
  bool space = false;
  for (char ch : text) {
    if (ch == ' ') {
      space = true;
      continue;
    }
    const char* code = keyed_code_of(ch);
    if (!code) continue;
    if (n > 0 && n <= k.size()) k[n - 1].after = space ? Gap::word : Gap::letter;
    space = false;
    for (const char* e = code; *e; ++e) {
      if (n < k.size()) {
        k[n].dah = *e == '-';
        if (e[1]) k[n].after = Gap::element;
      }
      ++n;
    }
  }
  if (!k.empty()) k.back().after = Gap::none;
  for (size_t i = 0; i < k.size(); ++i) {
    std::vector<double> v;
    for (size_t j = i > 12 ? i - 12 : 0; j < std::min(k.size(), i + 13); ++j) {
      if (!k[j].dah) v.push_back(k[j].m.off - k[j].m.on);
      if (k[j].after == Gap::element && j + 1 < k.size()) v.push_back(k[j + 1].m.on - k[j].m.off);
    }
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    k[i].dit_s = v.empty() ? 0.06 : v[v.size() / 2];
  }
  return k;
}

// Groups of overlapping marks: keyed [k0, k1) with found [f0, f1).
struct Group {
  size_t k0, k1, f0, f1;
  size_t keyed() const { return k1 - k0; }
  size_t found() const { return f1 - f0; }
};

std::vector<Group> groups_of(const std::vector<KeyedMark>& k, const std::vector<Mark>& f) {
  // Marks of one kind never overlap each other: a group is a run of each.
  const size_t nk = k.size(), nf = f.size();
  std::vector<size_t> parent(nk + nf);
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  std::function<size_t(size_t)> root = [&](size_t x) { return parent[x] == x ? x : parent[x] = root(parent[x]); };
  for (size_t i = 0, j = 0; i < nk && j < nf;) {
    if (k[i].m.on < f[j].off && f[j].on < k[i].m.off) parent[root(nk + j)] = root(i);
    if (k[i].m.off < f[j].off) ++i;
    else ++j;
  }
  std::vector<Group> g;
  size_t i = 0, j = 0;
  while (i < nk || j < nf) {
    const bool from_keyed = j >= nf || (i < nk && k[i].m.on <= f[j].on);
    const size_t r = root(from_keyed ? i : nk + j);
    Group gr{i, i, j, j};
    while (gr.k1 < nk && root(gr.k1) == r) ++gr.k1;
    while (gr.f1 < nf && root(nk + gr.f1) == r) ++gr.f1;
    if (gr.k1 == i && gr.f1 == j) ++(from_keyed ? gr.k1 : gr.f1);
    i = gr.k1;
    j = gr.f1;
    g.push_back(gr);
  }
  return g;
}

struct Stats {
  double n = 0, sum = 0, sq = 0;
  std::vector<double> all;
  void add(double x) {
    ++n;
    sum += x;
    sq += x * x;
    all.push_back(x);
  }
  double mean() const { return n ? sum / n : 0; }
  double sd() const { return n > 1 ? std::sqrt(std::max(0.0, sq / n - mean() * mean())) : 0; }
  double pct(double q) {
    if (all.empty()) return 0;
    std::sort(all.begin(), all.end());
    return all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))];
  }
};

// The copies the tracker's core makes of each file.
enum Copy : size_t {
  kDetector,        // the detector's marks, copied whole (what the mended copies are set against)
  kKeyed,           // the generator's own
  kMendTogether,    // the detector's, with marks run together given back as keyed
  kMendSplit,       // ...a mark split
  kMendMissed,      // ...a mark missed
  kMendFalse,       // ...a false mark taken out
  kMendEdges,       // ...every mark found alone given its keyed edges
  kMendDitEdges,    // ...every dit found alone
  kMendDahEdges,    // ...every dah found alone
  kMendOutliers,    // ...every mark found alone an edge of which lies over kOutlierDits off its mean
  kNoStrengths,     // the detector's, its marks' strengths and gaps' peaks not told
  kUnbiased,        // the detector's, the file's mean error of each edge taken off
  kKeyedBiased,     // the keyed marks, the file's mean error of each edge put on
  kKeyedScattered,  // ...and each edge moved at random as far as the detector's scatter too
  kCopies
};
constexpr const char* kCopyNames[kCopies] = {"detector",
                                             "keyed",
                                             "mended: run together",
                                             "mended: split",
                                             "mended: missed",
                                             "mended: false",
                                             "mended: every edge",
                                             "mended: dits' edges",
                                             "mended: dahs' edges",
                                             "mended: far edges",
                                             "no strengths told",
                                             "mean edge error off",
                                             "keyed, mean error on",
                                             "keyed, mean error, scatter"};

}  // namespace

int main(int argc, char** argv) {
  std::string only = "poor fist";
  double snr = 10;
  int seed_base = 100, texts = 5;
  bool show = false, why = false;
  auto value = [&](int& i) { return i + 1 < argc ? argv[++i] : nullptr; };
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = nullptr;
    if (!std::strcmp(a, "--only") && (v = value(i))) only = v;
    else if (!std::strcmp(a, "--snr") && (v = value(i))) snr = std::atof(v);
    else if (!std::strcmp(a, "--seed-base") && (v = value(i))) seed_base = std::atoi(v);
    else if (!std::strcmp(a, "--texts") && (v = value(i))) texts = std::atoi(v);
    else if (!std::strcmp(a, "--show")) show = true;
    else if (!std::strcmp(a, "--why")) why = true;
    else {
      std::fprintf(stderr,
                   "usage: bench_hand_edges [--only NAME] [--snr DB] [--seed-base N] [--texts N] [--show] [--why]\n");
      return 2;
    }
  }
  if (seed_base < 0 || texts < 1) {
    std::fprintf(stderr, "bench_hand_edges: --seed-base takes 0 or more, --texts 1 or more\n");
    return 1;
  }
  CwKeyingCondition cond{};
  bool found = false;
  for (const CwKeyingCondition& c : cw_keying_conditions())
    if (!found && std::string(c.name).find(only) != std::string::npos) cond = c, found = true;
  if (!found) {
    std::fprintf(stderr, "bench_hand_edges: no keying condition named %s\n", only.c_str());
    return 1;
  }
  double errs[kCopies] = {}, len = 0, live_err = 0;
  size_t n_keyed = 0, n_alone = 0, n_missed = 0, n_split = 0, n_together = 0, n_together_marks = 0, n_false = 0,
         n_other = 0, full_filter = 0, n_far = 0, n_far_full = 0, faded = 0;
  size_t bridged[3] = {0, 0, 0};
  // Length errors by the keyed length, in dits: marks, then gaps between marks found alone.
  constexpr double kBins[] = {0.75, 1.25, 2, 2.75, 3.5, 4.5, 7, 1e9};
  constexpr size_t kBinCount = std::size(kBins);
  auto bin_of = [&](double dits) {
    size_t b = 0;
    while (b + 1 < kBinCount && dits >= kBins[b]) ++b;
    return b;
  };
  std::vector<Stats> mark_bins(kBinCount), gap_bins(kBinCount);
  Stats bridged_len, dit_len, dah_len, dit_on, dit_off, dah_on, dah_off, egap_len, lgap_len, wgap_len, short_dit_len;
  for (int seed = seed_base; seed < seed_base + texts; ++seed) {
    CwSignalParams p = cond.params;
    p.snr_db = snr;
    // bench_receivers' files.
    p.seed = 1000 + static_cast<uint64_t>(seed) * 7919 + static_cast<uint64_t>(p.snr_db + 100) * 31 +
             std::hash<std::string>{}(cond.name) % 1000;
    p.text = traffic_text(static_cast<uint64_t>(seed) + 1, 250);
    const CwSignal sig = make_cw_signal(p);
    const std::vector<KeyedMark> k = keyed_marks(sig, p.text, p.lead_s);
    const std::vector<Mark> first = detect(sig.samples, p.rate_hz, p.lead_s, nullptr, nullptr);
    std::string live;
    const std::vector<Mark> f = detect(sig.samples, p.rate_hz, p.lead_s, &first, &live);
    const std::vector<Group> g = groups_of(k, f);
    n_keyed += k.size();
    for (const Mark& m : f) {
      full_filter += m.filter_s > 0.95 * m.told_s ? 1 : 0;
      faded += m.strength < KeyingTracker::kFadedShare ? 1 : 0;
    }
    std::vector<Mark> keyed;
    for (const KeyedMark& m : k) keyed.push_back(m.m);
    // The file's mean error of a rise and of a fall, over the marks found alone.
    double mean_on = 0, mean_off = 0, alone = 0;
    for (const Group& gr : g) {
      if (gr.keyed() != 1 || gr.found() != 1) continue;
      mean_on += f[gr.f0].on - k[gr.k0].m.on;
      mean_off += f[gr.f0].off - k[gr.k0].m.off;
      ++alone;
    }
    mean_on /= std::max(alone, 1.0);
    mean_off /= std::max(alone, 1.0);
    std::vector<std::vector<Mark>> mended(kCopies);
    for (const Group& gr : g) {
      bool far = false;
      Copy kind = kCopies;  // the mended copy that takes the keyed marks in place of the found ones
      if (gr.keyed() == 1 && gr.found() == 1) {
        ++n_alone;
        const KeyedMark& km = k[gr.k0];
        const Mark& fm = f[gr.f0];
        const double d = km.dit_s, error = ((fm.off - fm.on) - (km.m.off - km.m.on)) / d;
        (km.dah ? dah_len : dit_len).add(error);
        (km.dah ? dah_on : dit_on).add((fm.on - km.m.on) / d);
        (km.dah ? dah_off : dit_off).add((fm.off - km.m.off) / d);
        if (!km.dah && km.m.off - km.m.on < 0.75 * d) short_dit_len.add(error);
        mark_bins[bin_of((km.m.off - km.m.on) / d)].add(error);
        kind = km.dah ? kMendDahEdges : kMendDitEdges;
        far = std::abs(fm.on - km.m.on - mean_on) > kOutlierDits * d ||
              std::abs(fm.off - km.m.off - mean_off) > kOutlierDits * d;
        if (far) {
          ++n_far;
          n_far_full += fm.filter_s > 0.95 * fm.told_s ? 1 : 0;
          if (why)
            std::printf(
                "  seed %d: far edges at %.2f s (%s, rise %+.2f fall %+.2f dits), filter %.1f ms, told dit %.1f ms\n",
                seed, km.m.on, km.dah ? "dah" : "dit", (fm.on - km.m.on) / d, (fm.off - km.m.off) / d,
                1e3 * fm.filter_s, 1e3 * fm.told_s);
        }
      } else if (gr.keyed() == 1 && gr.found() == 0) {
        ++n_missed;
        kind = kMendMissed;
      } else if (gr.keyed() == 0) {
        n_false += gr.found();
        for (size_t q = gr.f0; q < gr.f1 && why; ++q)
          std::printf("  seed %d: false mark at %.3f s, %.1f ms, mark share %.2f\n", seed, f[q].on,
                      1e3 * (f[q].off - f[q].on), f[q].strength);
        kind = kMendFalse;
      } else if (gr.keyed() == 1) {
        ++n_split;
        kind = kMendSplit;
      } else if (gr.found() == 1) {
        ++n_together;
        n_together_marks += gr.keyed();
        if (why) {
          std::printf("  seed %d: run together at %.2f s, filter %.1f ms, told dit %.1f ms, local dit %.1f ms:", seed,
                      k[gr.k0].m.on, 1e3 * f[gr.f0].filter_s, 1e3 * f[gr.f0].told_s, 1e3 * k[gr.k0].dit_s);
          for (size_t q = gr.k0; q < gr.k1; ++q) {
            std::printf(" mark %.1f", 1e3 * (k[q].m.off - k[q].m.on));
            if (q + 1 < gr.k1) std::printf(" gap %.1f", 1e3 * (k[q + 1].m.on - k[q].m.off));
          }
          std::printf(" ms\n");
        }
        for (size_t q = gr.k0; q + 1 < gr.k1; ++q) {
          ++bridged[static_cast<size_t>(k[q].after)];
          bridged_len.add((k[q + 1].m.on - k[q].m.off) / k[q].dit_s);
        }
        kind = kMendTogether;
      } else {
        ++n_other;
      }
      for (size_t c = kMendTogether; c <= kMendOutliers; ++c) {
        const bool mend = c == kind || (c == kMendEdges && (kind == kMendDitEdges || kind == kMendDahEdges)) ||
                          (c == kMendOutliers && far);
        if (!mend) {
          for (size_t q = gr.f0; q < gr.f1; ++q) mended[c].push_back(f[q]);
          continue;
        }
        for (size_t q = gr.k0; q < gr.k1; ++q) {
          Mark m = k[q].m;
          // What the detector told of the mark stays with it.
          if (gr.found() == 1) m.strength = f[gr.f0].strength, m.gap_peak_before = f[gr.f0].gap_peak_before;
          mended[c].push_back(m);
        }
      }
    }
    // Gaps between neighbours found alone.
    for (size_t q = 0; q + 1 < g.size(); ++q) {
      const Group &a = g[q], &b = g[q + 1];
      if (a.keyed() == 1 && a.found() == 1 && b.keyed() == 1 && b.found() == 1) {
        const KeyedMark& km = k[a.k0];
        const double error = ((f[b.f0].on - f[a.f0].off) - (k[b.k0].m.on - km.m.off)) / km.dit_s;
        (km.after == Gap::element ? egap_len : km.after == Gap::letter ? lgap_len : wgap_len).add(error);
        gap_bins[bin_of((k[b.k0].m.on - km.m.off) / km.dit_s)].add(error);
      }
    }
    std::string copies[kCopies];
    copies[kDetector] = copy_of(f, first, true);
    copies[kKeyed] = copy_of(keyed, keyed, true);
    for (size_t c = kMendTogether; c <= kMendOutliers; ++c) copies[c] = copy_of(mended[c], first, true);
    copies[kNoStrengths] = copy_of(f, first, false);
    {
      // The file's mean errors, as measured above over the marks found alone.
      const double on = mean_on, off = mean_off, count = alone;
      std::vector<Mark> unbiased = f, biased = keyed;
      for (Mark& m : unbiased) m.on -= on, m.off -= off;
      copies[kUnbiased] = copy_of(unbiased, first, true);
      for (Mark& m : biased) m.on += on, m.off += off;
      copies[kKeyedBiased] = copy_of(biased, biased, true);
      // The spread of the edges' errors about their mean, as measured over this file.
      double sq = 0;
      for (const Group& gr : g) {
        if (gr.keyed() != 1 || gr.found() != 1) continue;
        sq += std::pow(f[gr.f0].on - k[gr.k0].m.on - on, 2) + std::pow(f[gr.f0].off - k[gr.k0].m.off - off, 2);
      }
      std::mt19937 rng(static_cast<uint32_t>(seed));
      std::normal_distribution<double> scatter(0.0, std::sqrt(sq / std::max(2 * count, 1.0)));
      std::vector<Mark> scattered = biased;
      for (Mark& m : scattered) m.on += scatter(rng), m.off += scatter(rng);
      copies[kKeyedScattered] = copy_of(scattered, scattered, true);
    }
    const double n = static_cast<double>(normalise_copy(p.text).size());
    len += n;
    live_err += character_error_rate(p.text, live) * n;
    for (size_t c = 0; c < kCopies; ++c) errs[c] += character_error_rate(p.text, copies[c]) * n;
    if (show) {
      std::printf("seed %d\n  %-20s %s\n  %-20s %s\n", seed, "text", normalise_copy(p.text).c_str(), "live",
                  normalise_copy(live).c_str());
      for (size_t c = 0; c < kCopies; ++c)
        std::printf("  %-20s %s\n", kCopyNames[c], normalise_copy(copies[c]).c_str());
    }
  }
  std::printf("%s at %+.0f dB, seeds %d to %d: %zu keyed marks\n", cond.name, snr, seed_base, seed_base + texts - 1,
              n_keyed);
  std::printf(
      "  found alone %zu, missed %zu, split %zu, run together %zu (%zu marks; across gaps: inside a letter "
      "%zu, between letters %zu, between words %zu), false %zu, other %zu\n",
      n_alone, n_missed, n_split, n_together, n_together_marks, bridged[0], bridged[1], bridged[2], n_false, n_other);
  std::printf("  marks told as in a fade (their strength under the keying search's faded share): %zu\n", faded);
  std::printf(
      "  marks found on the whole dit's filter: %zu; found alone with an edge over %.2f dit off: %zu (%zu of them "
      "on the whole dit's filter)\n",
      full_filter, kOutlierDits, n_far, n_far_full);
  if (bridged_len.n > 0)
    std::printf("  gaps run across, dits: mean %.2f, shortest %.2f, longest %.2f\n", bridged_len.mean(),
                bridged_len.pct(0), bridged_len.pct(1));
  auto row = [](const char* name, Stats& s) {
    std::printf("  %-24s n %5.0f  mean %+6.3f  sd %5.3f  min %+6.3f  p1 %+6.3f  p50 %+6.3f  p99 %+6.3f  max %+6.3f\n",
                name, s.n, s.mean(), s.sd(), s.pct(0), s.pct(0.01), s.pct(0.5), s.pct(0.99), s.pct(1));
  };
  std::printf("  errors of the marks found alone, found less keyed, in dits of the local dit:\n");
  row("dit length", dit_len);
  row("  dits under 0.75 dit", short_dit_len);
  row("dit rise", dit_on);
  row("dit fall", dit_off);
  row("dah length", dah_len);
  row("dah rise", dah_on);
  row("dah fall", dah_off);
  row("gap inside a letter", egap_len);
  row("gap between letters", lgap_len);
  row("gap between words", wgap_len);
  std::printf("  length errors by keyed length (marks | gaps), dits: mean, sd, count\n");
  for (size_t b = 0; b < kBinCount; ++b)
    std::printf("    under %4.2f  %+6.3f %5.3f %5.0f  |  %+6.3f %5.3f %5.0f\n", b + 1 < kBinCount ? kBins[b] : 99.0,
                mark_bins[b].mean(), mark_bins[b].sd(), mark_bins[b].n, gap_bins[b].mean(), gap_bins[b].sd(),
                gap_bins[b].n);
  std::printf("  copied by the tracker's core, CER %%:\n    %-24s %5.1f\n", "live (as --decode)", 100 * live_err / len);
  for (size_t c = 0; c < kCopies; ++c) std::printf("    %-24s %5.1f\n", kCopyNames[c], 100 * errs[c] / len);
  return 0;
}
