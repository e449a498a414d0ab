// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/level_tracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/edge_placement.h"

namespace {

// No mark closes over this many noise levels (nor opens under kFloor): a
// mark that opened at the floor closes a little under it, so noise riding on
// a weak mark does not chop it.
constexpr double kFallFloor = 0.8 * LevelTracker::kFloor;
// Nor under this share of the signal's level, nor closes under kSignalFallFloor
// of it: where there is next to no noise, what follows the signal (a lossy
// codec's smear of each mark into the gaps around it, a neighbour's leakage
// through the filter's sidelobes, 25 to 40 dB under it) would otherwise hold
// the line open through the gaps, and the noise level, learnt only where the
// line is low, would never rise to it. 24 dB under: a Rayleigh fade's nulls
// that deep cost a mark, and those are rare.
constexpr double kSignalFloor = 0.06;
constexpr double kSignalFallFloor = 0.03;
// On a strong signal a mark opens at this many noise levels (if that is under
// halfway to the signal's level) and closes at kFallShare of its own peak, so
// a fade deeper than half the level between two marks still opens the line.
constexpr double kCap = 5.0;
constexpr double kFallShare = LevelTracker::kThreshold;
// A mark closes at half its own peak (see close_at_own_peak) only on a
// signal this far over the noise level, where the edges' placement too
// counts it as clear: nearer the noise, a mark's highest envelope is the
// noise's as much as the signal's, and half of it chops marks where the
// noise dips into them (machine keying 8 dB under the noise, off the grid
// for a moment, lost most of its characters).
constexpr double kOwnPeakRatio = EdgePlacement::kClearRatio;
// In a fade a mark opens already at this many noise levels: the latest mark
// came in under kFadePeakShare of the highest envelope of the last few words
// (but over the squelch). A mark that deep in a fade peaks at four to six
// noise levels, and one at kCap is half lost; on a steady signal the latest
// mark stands near the words' highest, and kCap keeps the noise in the gaps
// from opening marks.
constexpr double kFadeCap = 3.5;
constexpr double kFadePeakShare = 0.7;
// ...and closes only under this share of its own peak: the fade's swing
// inside one dah would otherwise cut it into two dits.
constexpr double kFadeFallShare = 0.3;
// Deeper still, the latest mark under kDeepPeakShare of the words' highest,
// a mark opens at kDeepCap noise levels, and the floors stand at kDeepFloor
// noise levels (and closes at kFallFloor's share of that): such a fade's
// marks peak at three to five noise levels, and the signal's level has
// followed them down. On a steady signal, even a weak one, the latest mark
// seldom comes in under half the words' highest.
constexpr double kDeepPeakShare = 0.5;
constexpr double kDeepCap = 3.0;
constexpr double kDeepFloor = 2.5;
constexpr double kNoiseSeconds = 0.3;         // the noise level's time constant
constexpr double kNoiseOutlierWeight = 0.05;  // the weight of an envelope far over the noise level
constexpr double kMarkSeconds = 0.3;          // the mark level's (for the SNR estimate)
constexpr double kWarmupSeconds = 0.1;        // noise averaged from the start this long
constexpr double kAttackRatio = 1.5;          // an envelope this far over the signal level...
constexpr double kAttackDits = 0.5;           // ...pulls it up this fast
constexpr double kReleaseDits = 4.0;          // otherwise it follows the marks this slowly
constexpr double kFadeRatio = 0.85;           // marks of the last few dits all under this share of the level...
constexpr double kFadeFloor = 0.3;            // ...but over this share (a gap is no fade)
constexpr double kFadeDits = 2.0;             // ...and it falls to what there is
// A mark that opens over the signal's level lifts it at once, but to at most
// this many times its envelope at the opening, which is still on its ramp.
constexpr double kRiseLift = 2.0;
// The SNR estimate keeps the carrier at least this share of the noise power,
// so a signal at or under the noise reads as very weak rather than as nothing.
constexpr double kCarrierFloor = 1e-3;

}  // namespace

double LevelTracker::warmup_samples() const { return kWarmupSeconds * rate_hz_; }

void LevelTracker::observe(const Observation& o) {
  const double len = length_;
  // A sample of the gap is taken once the line has been low for two filter
  // lengths (so the filter had emptied, and no rising ramp has begun since),
  // one of a mark likewise.
  const bool settled = o.now - o.raw_since > 2 * len;
  if (!noise_known(o.now)) {
    noise_ += (o.envelope - noise_) / (o.now + 1.0);
  } else if (!o.raw && settled) {
    // A mark too weak to open the line must not teach the noise level its
    // own strength: values well over the level count only a little.
    const double rate = o.delayed < kFloor * noise_ ? 1.0 : kNoiseOutlierWeight;
    noise_ += rate * (o.delayed - noise_) / (kNoiseSeconds * rate_hz_);
  }
  const bool over_squelch = o.last_peak > kSquelch * noise_;
  fading_ = over_squelch && o.last_peak < kFadePeakShare * o.words_max;
  deep_fade_ = over_squelch && o.last_peak < kDeepPeakShare * o.words_max;
  if (o.raw && o.line) {
    // Fast attack where the signal rises well over its level, slower release.
    if (o.envelope > kAttackRatio * signal_) signal_ += (o.envelope - signal_) / (kAttackDits * len);
    else if (o.now - o.raw_since > len) signal_ += (o.delayed - signal_) / (kReleaseDits * len);
    if (settled) mark_level_ += (o.delayed - mark_level_) / (kMarkSeconds * rate_hz_);
  } else if (!o.raw && o.recent_max > kSquelch * noise_ && o.recent_max > kFadeFloor * signal_ &&
             o.recent_max < kFadeRatio * signal_) {
    // Marks have come lately, all well under the level: the signal has faded.
    signal_ += (o.recent_max - signal_) / (kFadeDits * len);
  }
}

void LevelTracker::on_rise(double envelope, double window_max) {
  if (signal_ < envelope) signal_ = std::max(signal_, std::min(window_max, kRiseLift * envelope));
}

Thresholds LevelTracker::thresholds(double mark_peak) const {
  const double level = std::max(signal_, noise_);
  const double span = level - noise_;
  const double floor = deep_fade_ ? kDeepFloor : kFloor;
  const double rise_floor = std::max(floor * noise_, kSignalFloor * signal_);
  const double fall_floor = std::max(kFallFloor / kFloor * floor * noise_, kSignalFallFloor * signal_);
  Thresholds t;
  t.halfway = noise_ + kThreshold * span;
  t.on = std::max(t.halfway + kHysteresis * span, rise_floor);
  t.off = std::max(t.halfway - kHysteresis * span, fall_floor);
  t.rise_at = std::max(rise_floor, std::min(t.on, (deep_fade_ ? kDeepCap : fading_ ? kFadeCap : kCap) * noise_));
  const bool own_peak = own_peak_fall_ && !fading_ && signal_ >= kOwnPeakRatio * noise_;
  t.fall_at = own_peak ? std::max(fall_floor, kFallShare * mark_peak)
                       : std::max(fall_floor, std::min(t.off, (fading_ ? kFadeFallShare : kFallShare) * mark_peak));
  return t;
}

std::optional<double> LevelTracker::snr_db(double filter_s) const {
  if (noise_ <= 0) return std::nullopt;
  // The envelope of noise alone is Rayleigh: its power is 4/pi times its mean squared.
  const double noise_power = noise_ * noise_ * 4.0 / std::numbers::pi;
  const double carrier = std::max(mark_level_ * mark_level_ - noise_power, noise_power * kCarrierFloor);
  // Per kSnrBandwidthHz instead of the filter's own bandwidth of one over its length.
  return 10.0 * std::log10(carrier / noise_power / (kSnrBandwidthHz * filter_s));
}
