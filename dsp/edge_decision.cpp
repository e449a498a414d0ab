// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/edge_decision.h"

#include <algorithm>
#include <cmath>

namespace {

// Under halfway a rise is armed again once the envelope has dropped under
// this share of the level it must cross (it nearly reached the noise)...
constexpr double kRearmDepth = 0.8;
constexpr double kRearmRatio = 2.0;       // ...or comes back up from a trough this far
constexpr double kStrongHoldDits = 0.15;  // a fall on a strong signal (noise barely dents it) holds this long
constexpr double kEarlyRiseDits = 0.55;   // an early rise is decided this long after its extrapolated start
// An early rise's ramp is drawn back at most this far: the filter's ramp is
// one length long, and the crossing lies on it.
constexpr double kRampReachDits = 0.5;

}  // namespace

EdgeDecision::Step EdgeDecision::push(double now, double envelope, double last, const Thresholds& t, bool open) {
  const double len = length_;
  const double a = envelope;
  Step step;
  bool raw = raw_;
  double cross = 0;
  if (!raw_) trough_ = std::min(trough_, a);
  // A mark that closed over the level's own fall (at half its peak, on a
  // clear signal) ended in a dip that may never near the noise: while the
  // envelope stays over that fall, the next mark opens only once it has
  // climbed back over its fall by the hysteresis, not at the early level.
  const bool high_dip = !raw_ && high_fall_ && trough_ > t.off;
  const double rise_at = high_dip ? std::max(t.on, fall_level_ + (t.on - t.off)) : t.rise_at;
  const bool armed = high_dip || a > t.on || trough_ < kRearmDepth * t.rise_at || a > kRearmRatio * trough_;
  if (!raw_ && open && a > rise_at && armed) {
    raw = true;
    cross = rise_at;
    early_rise_ = rise_at < t.on;
    rise_level_ = rise_at;
    raw_peak_ = a;
  } else if (raw_ && (!open || a < t.fall_at)) {
    raw = false;
    cross = t.fall_at;
    fall_level_ = t.fall_at;
    high_fall_ = t.fall_at > t.off;
    trough_ = a;
    strong_fall_ = early_rise_;
  }
  if (raw_ && raw) raw_peak_ = std::max(raw_peak_, a);
  if (raw != raw_) {
    raw_ = raw;
    step.rose = raw;
    // Where the envelope passed the level, between the last sample and this one.
    const double rise = a - last;
    const double frac = std::abs(rise) > 1e-30 ? std::clamp((cross - last) / rise, 0.0, 1.0) : 1.0;
    if (!raw) raw_mark_len_ = now - 1.0 + frac - raw_since_;
    raw_since_ = now - 1.0 + frac;
  }

  ramp_start_ = raw_since_;
  if (raw_ && early_rise_ && a > rise_level_ && now > raw_since_) {
    ramp_start_ = raw_since_ - std::min(kRampReachDits * len, rise_level_ * (now - raw_since_) / (a - rise_level_));
  }
  const double hold = !raw_ && strong_fall_ ? kStrongHoldDits : kMinHoldDits;
  const bool held =
      now - raw_since_ >= hold * len && (!raw_ || !early_rise_ || now - ramp_start_ >= kEarlyRiseDits * len);
  if (raw_ != level_ && held) {
    level_ = raw_;
    step.confirmed = true;
  }
  return step;
}
