// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/edge_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Marks are given a little length in strong noise, where a dit cut short is
// lost to the receiver, and trimmed a little on a clear signal, where the
// receiver's few percent of room in a word gap is what counts.
constexpr double kWidenWeakDits = 0.1;    // at or under kWeakRatio (signal over noise level)
constexpr double kWidenClearDits = -0.1;  // at or over EdgePlacement::kClearRatio
constexpr double kWeakRatio = 5.0;
constexpr double kStretchMinDits = 0.6;     // a mark is lengthened only if it held this long
constexpr double kRetreatDits = 0.5;        // how far back a confirmed edge may be placed
constexpr double kStepReachDits = 0.12;     // how far from the halfway crossing the step detector looks
constexpr double kStepReachGainDits = 0.3;  // and farther, up to this much more, as the SNR rises...
// ...from a signal this far over the noise level (where one edge alone is
// found to a few hundredths of a dit) to twice that.
constexpr double kReachFromRatio = EdgePlacement::kClearRatio;
constexpr double kReachFullRatio = 2 * kReachFromRatio;
constexpr double kGridTrimDits = 0.15;  // marks on the keying grid are shortened this much
// Noise alone scatters found edges by about 0.7 dit over the signal's ratio to
// the noise level (0.12 dit at -7 dB); the grid allows this share of that on
// top of its own bound, short of taking jittered keying for noisy keying.
constexpr double kEdgeScatterDits = 0.5;
constexpr double kGridReachDits = 0.55;  // how far the keying grid may move an edge

}  // namespace

void EdgePlacement::set_dit(double dit, size_t length, size_t half_length) {
  dit_ = dit;
  length_ = static_cast<double>(length);
  half_length_ = half_length;
  restart_grid();
}

void EdgePlacement::restart_grid() { grid_.reset(dit_); }

void EdgePlacement::retune_dit(double dit) {
  dit_ = dit;
  grid_.retune(dit);
}

void EdgePlacement::change_filter(size_t length, size_t half_length) {
  length_ = static_cast<double>(length);
  half_length_ = half_length;
}

bool EdgePlacement::on_grid(double signal_over_noise) const {
  return grid_.holds(kEdgeScatterDits / std::max(signal_over_noise, 1.0));
}

double EdgePlacement::to_input(double work_time) const {
  return (work_time + 1.0) * static_cast<double>(factor_) - 1.0 - delay_input_;
}

int64_t EdgePlacement::place(const Change& c, const EnvelopeHistory& full, const EnvelopeHistory& half,
                             int64_t not_before) {
  const double len = length_;
  // The filter's delay: a step reaches half its height half a filter later.
  const double delay = len / 2.0;
  const double ratio = c.signal_over_noise;
  const double clear = std::clamp((ratio - kWeakRatio) / (kClearRatio - kWeakRatio), 0.0, 1.0);
  const double widen = (kWidenWeakDits + clear * (kWidenClearDits - kWidenWeakDits)) * len / 2.0;
  // Placed afresh where the envelope crossed the halfway level as the levels
  // stand now: the first mark after a silence was found against a level that
  // had not yet risen to it.
  const double halfway = c.level && c.early_rise ? c.ramp_start : halfway_crossing(c, full) - delay;
  // The stronger the signal over the noise, the farther the step detector may look.
  const double reach =
      kStepReachDits +
      kStepReachGainDits * std::clamp((ratio - kReachFromRatio) / (kReachFullRatio - kReachFromRatio), 0.0, 1.0);
  // Only a mark that held most of a dit is lengthened: noise's brief
  // excursions are not.
  const double stretch = widen > 0 && (c.level || c.raw_mark_length < kStretchMinDits * len) ? 0.0 : widen;
  const double scatter = kEdgeScatterDits / std::max(ratio, 1.0);
  const bool gridded = on_grid(ratio);
  const double found = grid_.place(step_edge(c, half, halfway, reach * len), scatter);
  // On the grid every mark is trimmed alike: its length is known to the
  // grid's precision, and word gaps are what the trim protects.
  const double trim = kGridTrimDits * len / 2.0;
  const double t = found + (gridded ? (c.level ? trim : -trim) : c.level ? -std::min(widen, 0.0) : stretch);
  const int64_t at =
      std::max({last_edge_ + 1, static_cast<int64_t>(std::lround(to_input(t))) + lag_, not_before, decided_before_});
  last_edge_ = at;
  return at;
}

void EdgePlacement::begin_replay() {
  live_last_edge_ = last_edge_;
  live_decided_before_ = decided_before_;
  lag_ = 0;
  last_edge_ = std::numeric_limits<int64_t>::min() / 2;
  decided_before_ = std::numeric_limits<int64_t>::min() / 2;
}

void EdgePlacement::end_replay(std::optional<int64_t> first, std::optional<int64_t> last, int64_t not_before) {
  const int64_t start = std::max(not_before, live_decided_before_);
  lag_ = first ? std::max<int64_t>(0, start - *first) : 0;
  last_edge_ = last ? std::max(live_last_edge_, *last + lag_) : live_last_edge_;
  decided_before_ = std::max(live_decided_before_, last ? last_edge_ + 1 : live_decided_before_);
}

void EdgePlacement::note_decided(double pending_since, int64_t not_before) {
  const double len = length_;
  // The earliest place an edge not yet reported can take: back from the raw
  // change (or from now) by the filter's delay, the search for the halfway
  // crossing, the step detector's reach, the trim and the grid's move.
  const double earliest = pending_since - len / 2.0 -
                          std::max(std::abs(kWidenWeakDits), std::abs(kWidenClearDits)) * len / 2.0 -
                          (kRetreatDits + kStepReachDits + kStepReachGainDits) * len;
  const int64_t decided = std::max(
      {last_edge_ + 1, static_cast<int64_t>(std::floor(to_input(earliest - kGridReachDits * len))) + lag_, not_before});
  decided_before_ = std::max(decided_before_, decided);
}

double EdgePlacement::step_edge(const Change& c, const EnvelopeHistory& half, double near, double reach) const {
  // Two half filters side by side: the envelope after a time less the one
  // before it peaks where the line stepped up, whatever the signal's strength
  // (and dips where it stepped down). Window ends k run over the edge's
  // possible places, from a filter length before the raw change on.
  const auto index = static_cast<int64_t>(c.now);
  const auto h = static_cast<int64_t>(half_length_);
  const auto hist = static_cast<int64_t>(half.length());
  // Window ends for edges within reach of near.
  const int64_t hi = std::min<int64_t>(index, static_cast<int64_t>(std::floor(near + reach)) + h);
  const int64_t lo =
      std::max<int64_t>({index - hist + h + 2, static_cast<int64_t>(std::ceil(near - reach)) + h, h + 1});
  auto step = [&](int64_t k) {
    const double after = half.at(k);
    const double before = half.at(k - h);
    return c.level ? after - before : before - after;
  };
  if (lo >= hi) return near;
  int64_t best = lo;
  double best_step = step(lo);
  for (int64_t k = lo + 1; k <= hi; ++k) {
    const double v = step(k);
    if (v > best_step) {
      best_step = v;
      best = k;
    }
  }
  // A parabola through the peak and its neighbours places it between samples.
  double off = 0;
  if (best > lo && best < hi) {
    const double a = step(best - 1), b = step(best + 1);
    const double den = a - 2 * best_step + b;
    if (den < 0) off = std::clamp(0.5 * (a - b) / den, -0.5, 0.5);
  }
  // The step lies between the two windows: the first sample of the new level
  // is k - h + 1, and edges are given one sample before that (as the full
  // filter's crossing less half its length gives them).
  return static_cast<double>(best - h) + off;
}

double EdgePlacement::halfway_crossing(const Change& c, const EnvelopeHistory& full) const {
  const auto index = static_cast<int64_t>(c.now);
  const auto hist = static_cast<int64_t>(full.length());
  const int64_t oldest = std::max<int64_t>(0, index - hist + 1);
  const auto limit = std::max<int64_t>(oldest, static_cast<int64_t>(c.raw_since - kRetreatDits * length_));
  const double level = c.halfway_level;
  for (int64_t k = index; k > limit; --k) {
    const double after = full.at(k);
    const double before = full.at(k - 1);
    const bool crosses = c.level ? (before < level && after >= level) : (before > level && after <= level);
    if (!crosses) continue;
    const double rise = after - before;
    return static_cast<double>(k) - 1.0 + (std::abs(rise) > 1e-30 ? (level - before) / rise : 1.0);
  }
  return c.raw_since;
}
