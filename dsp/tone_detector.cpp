// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/tone_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kMinHoldDits = 0.22;  // a new level must hold this long to count
// Marks are given a little length in strong noise, where a dit cut short is
// lost to the receiver, and trimmed a little on a clear signal, where the
// receiver's few percent of room in a word gap is what counts.
constexpr double kWidenWeakDits = 0.1;    // at or under kWeakRatio (signal over noise level)
constexpr double kWidenClearDits = -0.1;  // at or over kClearRatio
constexpr double kWeakRatio = 5.0;
constexpr double kStretchMinDits = 0.6;  // a mark is lengthened only if it held this long
constexpr double kClearRatio = 12.0;
constexpr double kPeakWindowDits = 10.0;  // the signal level is the highest envelope this far back (past a word gap)
constexpr double kThreshold = 0.5;        // between noise (0) and signal (1)
constexpr double kHysteresis = 0.06;      // either side of the threshold
constexpr double kSquelch = 3.5;          // no mark unless the signal is this far over the noise
constexpr double kFloor = 3.0;            // nor an envelope below this many noise levels
// On a strong signal a mark opens at this many noise levels (if that is under
// halfway to the signal's level) and closes at kFallShare of its own peak, so
// a fade deeper than half the level between two marks still opens the line.
constexpr double kCap = 5.0;
constexpr double kFallShare = kThreshold;
constexpr double kRearmRatio = 2.0;           // ...or comes back up from a trough this far
constexpr double kStrongHoldDits = 0.15;      // a fall on a strong signal (noise barely dents it) holds this long
constexpr double kEarlyRiseDits = 0.55;       // such a rise is decided this long after its extrapolated start
constexpr double kNoiseSeconds = 0.3;         // the noise level's time constant
constexpr double kNoiseOutlierWeight = 0.05;  // the weight of an envelope far over the noise level
constexpr double kMarkSeconds = 0.3;          // the mark level's (for the SNR estimate)
constexpr double kWarmupSeconds = 0.1;        // noise averaged from the start this long
constexpr double kAttackRatio = 1.5;          // an envelope this far over the signal level...
constexpr double kAttackDits = 0.5;           // ...pulls it up this fast
constexpr double kReleaseDits = 4.0;          // otherwise it follows the marks this slowly
constexpr double kFadeRatio = 0.85;           // marks of the last few dits all under this share of the level...
constexpr double kRecentWindowDits = 4.0;
constexpr double kFadeFloor = 0.3;          // ...but over this share (a gap is no fade)
constexpr double kFadeDits = 2.0;           // ...and it falls to what there is
constexpr double kRetreatDits = 0.5;        // how far back a confirmed edge may be placed
constexpr double kStepReachDits = 0.12;     // how far from the halfway crossing the step detector looks
constexpr double kStepReachGainDits = 0.3;  // and farther, up to this much more, as the SNR rises
constexpr double kRetuneHz = 30.0;          // a tone move this large starts the levels afresh
constexpr double kNoTone = 750.0;           // mixer while no tone is found (keeps the noise level)
constexpr double kGridTrimDits = 0.15;      // marks on the keying grid are shortened this much
// Noise alone scatters found edges by about 0.7 dit over the signal's ratio to
// the noise level (0.12 dit at -7 dB); the grid allows this share of that on
// top of its own bound, short of taking jittered keying for noisy keying.
constexpr double kEdgeScatterDits = 0.5;
constexpr double kGridReachDits = 0.55;  // how far the keying grid may move an edge

}  // namespace

ToneDetector::ToneDetector(double sample_rate_hz, std::optional<double> fixed_tone_hz)
    : rate_hz_(sample_rate_hz),
      decimator_(sample_rate_hz),
      work_rate_hz_(decimator_.output_rate_hz()),
      finder_(decimator_.output_rate_hz()),
      fixed_tone_hz_(fixed_tone_hz) {
  rebuild_filter();
}

void ToneDetector::set_dit_seconds(double dit_s) {
  dit_s = std::clamp(dit_s, 0.005, 1.0);
  if (std::abs(dit_s - dit_s_) < 1e-6) return;
  dit_s_ = dit_s;
  rebuild_filter();
}

void ToneDetector::rebuild_filter() {
  filter_len_ = std::max<size_t>(4, static_cast<size_t>(std::lround(dit_s_ * work_rate_hz_)));
  ring_.assign(filter_len_, {});
  half_len_ = filter_len_ / 2;
  half_sum_ = {};
  history_.assign(2 * filter_len_ + 8, 0.0);
  half_history_.assign(2 * filter_len_ + 8, 0.0);
  ring_pos_ = 0;
  sum_ = {};
  grid_.reset(dit_s_ * work_rate_hz_);
  peaks_.clear();
  recent_.clear();
  dit_peaks_.clear();
}

std::optional<double> ToneDetector::tone_hz() const { return fixed_tone_hz_ ? fixed_tone_hz_ : finder_.tone_hz(); }

std::optional<double> ToneDetector::snr_db() const {
  if (!tone_hz() || noise_ <= 0) return std::nullopt;
  // The envelope of noise alone is Rayleigh: its power is 4/pi times its mean squared.
  const double noise_power = noise_ * noise_ * 4.0 / std::numbers::pi;
  const double carrier = std::max(mark_level_ * mark_level_ - noise_power, noise_power * 1e-3);
  // Per 2500 Hz instead of the filter's own bandwidth of one over its length.
  const double len_s = static_cast<double>(filter_len_) / work_rate_hz_;
  return 10.0 * std::log10(carrier / noise_power / (2500.0 * len_s));
}

int64_t ToneDetector::latency_samples() const {
  // Half a filter to the halfway crossing, the hysteresis, the hold, and a
  // tenth of a dit for noise that delays the crossing.
  const double dits = 0.5 + kHysteresis + kMinHoldDits + 0.1;
  return static_cast<int64_t>(
      std::ceil(dits * dit_s_ * rate_hz_ + decimator_.delay_input_samples() + 2.0 * decimator_.factor()));
}

void ToneDetector::feed(const float* samples, size_t count, std::vector<ToneEdge>& out) {
  out_ = &out;
  for (size_t i = 0; i < count; ++i) {
    ++samples_in_;
    float w;
    if (decimator_.push(samples[i], &w)) work_sample(w);
  }
  out_ = nullptr;
}

void ToneDetector::work_sample(float x) {
  std::optional<double> tone = fixed_tone_hz_;
  if (!tone) {
    finder_.push(x);
    tone = finder_.tone_hz();
    if (tone && (!mixer_hz_ || std::abs(*tone - *mixer_hz_) > kRetuneHz)) {
      peaks_.clear();
      grid_.reset(dit_s_ * work_rate_hz_);
    }
    mixer_hz_ = tone;
  }
  const double f = tone.value_or(kNoTone);
  const std::complex<double> z = static_cast<double>(x) * std::polar(1.0, -2.0 * std::numbers::pi * phase_);
  phase_ += f / work_rate_hz_;
  phase_ -= std::floor(phase_);

  // The half filter: the last half_len_ samples of the ring.
  half_sum_ += z - ring_[(ring_pos_ + filter_len_ - half_len_) % filter_len_];
  sum_ += z - ring_[ring_pos_];
  ring_[ring_pos_] = z;
  ring_pos_ = (ring_pos_ + 1) % filter_len_;
  if (++refresh_ >= 64 * filter_len_) {
    refresh_ = 0;
    sum_ = {};
    half_sum_ = {};
    for (size_t i = 0; i < filter_len_; ++i) {
      const auto& v = ring_[(ring_pos_ + i) % filter_len_];
      sum_ += v;
      if (i >= filter_len_ - half_len_) half_sum_ += v;
    }
  }
  half_history_[static_cast<size_t>(work_index_) % half_history_.size()] =
      std::abs(half_sum_) / static_cast<double>(half_len_);
  const double a = std::abs(sum_) / static_cast<double>(filter_len_);
  decide(a, static_cast<double>(work_index_), tone.has_value());
  last_env_ = a;
  ++work_index_;
}

void ToneDetector::decide(double a, double m, bool have_tone) {
  const auto index = static_cast<int64_t>(m);
  const auto len = static_cast<double>(filter_len_);
  const size_t hist = history_.size();
  history_[static_cast<size_t>(index) % hist] = a;

  // Any signal at all: the highest envelope over the last few dits.
  const auto window = static_cast<int64_t>(kPeakWindowDits * len);
  while (!peaks_.empty() && peaks_.back().second <= a) peaks_.pop_back();
  peaks_.emplace_back(index, a);
  while (peaks_.front().first <= index - window) peaks_.pop_front();
  const double peak = peaks_.front().second;
  const auto short_window = static_cast<int64_t>(kRecentWindowDits * len);
  while (!recent_.empty() && recent_.back().second <= a) recent_.pop_back();
  recent_.emplace_back(index, a);
  while (recent_.front().first <= index - short_window) recent_.pop_front();
  const double recent = recent_.front().second;
  // The mark's own level: the highest envelope of the last filter length
  // (a slow fade within a dah lowers it with the signal).
  while (!dit_peaks_.empty() && dit_peaks_.back().second <= a) dit_peaks_.pop_back();
  dit_peaks_.emplace_back(index, a);
  while (dit_peaks_.front().first <= index - static_cast<int64_t>(filter_len_)) dit_peaks_.pop_front();
  const double mark_peak = std::min(raw_peak_, dit_peaks_.front().second);

  // The levels learn from the envelope one filter length back, where the
  // filter held only gap or only mark: a sample of the gap is taken once the
  // line has been low for two filter lengths (so the filter had emptied, and
  // no rising ramp has begun since), one of a mark likewise.
  const double warm = kWarmupSeconds * work_rate_hz_;
  const double delayed = index >= static_cast<int64_t>(filter_len_)
                             ? history_[static_cast<size_t>(index - static_cast<int64_t>(filter_len_)) % hist]
                             : a;
  const bool settled = m - raw_since_ > 2 * len;
  if (m < warm) {
    noise_ += (a - noise_) / (m + 1.0);
  } else if (!raw_ && settled) {
    // A mark too weak to open the line must not teach the noise level its
    // own strength: values well over the level count only a little.
    const double rate = delayed < kFloor * noise_ ? 1.0 : kNoiseOutlierWeight;
    noise_ += rate * (delayed - noise_) / (kNoiseSeconds * work_rate_hz_);
  }
  if (raw_ && out_level_) {
    // Fast attack where the signal rises well over its level, slower release.
    if (a > kAttackRatio * signal_) signal_ += (a - signal_) / (kAttackDits * len);
    else if (m - raw_since_ > len) signal_ += (delayed - signal_) / (kReleaseDits * len);
    if (settled) mark_level_ += (delayed - mark_level_) / (kMarkSeconds * work_rate_hz_);
  } else if (!raw_ && recent > kSquelch * noise_ && recent > kFadeFloor * signal_ && recent < kFadeRatio * signal_) {
    // Marks have come lately, all well under the level: the signal has faded.
    signal_ += (recent - signal_) / (kFadeDits * len);
  }

  const double level = std::max(signal_, noise_);
  const double span = level - noise_;
  const double threshold = noise_ + kThreshold * span;
  const double on = std::max(threshold + kHysteresis * span, kFloor * noise_);
  const double off = std::max(threshold - kHysteresis * span, 0.8 * kFloor * noise_);
  const bool open = have_tone && m >= warm && peak > kSquelch * noise_;

  const double rise_at = std::max(kFloor * noise_, std::min(on, kCap * noise_));
  const double fall_at = std::max(0.8 * kFloor * noise_, std::min(off, kFallShare * mark_peak));
  bool raw = raw_;
  double cross = 0;
  // Under halfway, a rise counts only after the envelope has dropped well
  // under its level since the fall, or has come back up from a trough (a
  // falling envelope crosses the level too; a fade inside a mark that closed
  // the line comes back up without nearing the noise).
  if (!raw_) trough_ = std::min(trough_, a);
  const bool armed = a > on || trough_ < 0.8 * rise_at || a > kRearmRatio * trough_;
  if (!raw_ && open && a > rise_at && armed) {
    raw = true;
    cross = rise_at;
    early_rise_ = rise_at < on;
    rise_level_ = rise_at;
    raw_peak_ = a;
  } else if (raw_ && (!open || a < fall_at)) {
    raw = false;
    cross = fall_at;
    trough_ = a;
    strong_fall_ = early_rise_;
  }
  if (raw_ && raw) raw_peak_ = std::max(raw_peak_, a);
  if (raw != raw_) {
    raw_ = raw;
    // Where the envelope passed the level, between the last sample and this one.
    const double step = a - last_env_;
    const double frac = std::abs(step) > 1e-30 ? std::clamp((cross - last_env_) / step, 0.0, 1.0) : 1.0;
    if (!raw) raw_mark_len_ = m - 1.0 + frac - raw_since_;
    raw_since_ = m - 1.0 + frac;
    if (raw && signal_ < a) signal_ = std::max(signal_, std::min(peak, 2.0 * a));
  }

  // The filter's delay: a step reaches half its height half a filter later.
  const double delay = len / 2.0;
  const double ratio = noise_ > 0 ? signal_ / noise_ : kClearRatio;
  const double clear = std::clamp((ratio - kWeakRatio) / (kClearRatio - kWeakRatio), 0.0, 1.0);
  const double widen = (kWidenWeakDits + clear * (kWidenClearDits - kWidenWeakDits)) * len / 2.0;
  const auto factor = static_cast<double>(decimator_.factor());
  const double dec_delay = decimator_.delay_input_samples();
  auto to_input = [&](double work_time) { return (work_time + 1.0) * factor - 1.0 - dec_delay; };

  // A rise opened under halfway is placed where its ramp, drawn back from the
  // crossing to now, starts; it is decided once that start lies far enough back.
  double ramp_start = raw_since_;
  if (raw_ && early_rise_ && a > rise_level_ && m > raw_since_) {
    ramp_start = raw_since_ - std::min(0.5 * len, rise_level_ * (m - raw_since_) / (a - rise_level_));
  }
  const double hold = !raw_ && strong_fall_ ? kStrongHoldDits : kMinHoldDits;
  const bool held = m - raw_since_ >= hold * len && (!raw_ || !early_rise_ || m - ramp_start >= kEarlyRiseDits * len);
  if (raw_ != out_level_ && held) {
    out_level_ = raw_;
    // Placed afresh where the envelope crossed the halfway level as the
    // levels stand now, a quarter dit on: the first mark after a silence was
    // found against a level that had not yet risen to it.
    // Where the envelope crossed the halfway level is found even in strong
    // noise; near it, the step detector places the edge whatever the signal's
    // strength (a fading signal's level lags it).
    const double halfway =
        out_level_ && early_rise_
            ? ramp_start
            : halfway_crossing(m, out_level_, out_level_ ? threshold : std::min(threshold, 0.5 * mark_peak)) - delay;
    // The stronger the signal over the noise, the farther it may look.
    const double reach = kStepReachDits + kStepReachGainDits * std::clamp((ratio - 12.0) / 12.0, 0.0, 1.0);
    // Only a mark that held most of a dit is lengthened: noise's brief
    // excursions are not.
    const double stretch = widen > 0 && (out_level_ || raw_mark_len_ < kStretchMinDits * len) ? 0.0 : widen;
    const double scatter = kEdgeScatterDits / std::max(ratio, 1.0);
    const bool on_grid = grid_.holds(scatter);
    const double found = grid_.place(step_edge(m, out_level_, halfway, reach * len), scatter);
    // On the grid every mark is trimmed alike: its length is known to the
    // grid's precision, and word gaps are what the trim protects.
    const double trim = kGridTrimDits * len / 2.0;
    const double t = found + (on_grid ? (out_level_ ? trim : -trim) : out_level_ ? -std::min(widen, 0.0) : stretch);
    // Never farther back than the reporting delay allows.
    const int64_t at =
        std::max({last_edge_ + 1, static_cast<int64_t>(std::lround(to_input(t))), samples_in_ - latency_samples()});
    last_edge_ = at;
    if (out_) out_->push_back({at, out_level_});
  }
  // The earliest place an edge not yet reported can take: back from the raw
  // change (or from now) by the filter's delay, the search for the halfway
  // crossing, the step detector's reach and the trim.
  const double earliest = (raw_ != out_level_ ? raw_since_ : m - 1.0) - delay -
                          std::max(std::abs(kWidenWeakDits), std::abs(kWidenClearDits)) * len / 2.0 -
                          (kRetreatDits + kStepReachDits + kStepReachGainDits) * len;
  const int64_t decided =
      std::max({last_edge_ + 1, static_cast<int64_t>(std::floor(to_input(earliest - kGridReachDits * len))),
                samples_in_ - latency_samples()});
  decided_before_ = std::max(decided_before_, decided);
}

double ToneDetector::step_edge(double m, bool rising, double near, double reach) const {
  // Two half filters side by side: the envelope after a time less the one
  // before it peaks where the line stepped up, whatever the signal's strength
  // (and dips where it stepped down). Window ends k run over the edge's
  // possible places, from a filter length before the raw change on.
  const auto index = static_cast<int64_t>(m);
  const auto h = static_cast<int64_t>(half_len_);
  const auto hist = static_cast<int64_t>(half_history_.size());
  // Window ends for edges within reach of near.
  const int64_t hi = std::min<int64_t>(index, static_cast<int64_t>(std::floor(near + reach)) + h);
  const int64_t lo =
      std::max<int64_t>({index - hist + h + 2, static_cast<int64_t>(std::ceil(near - reach)) + h, h + 1});
  auto step = [&](int64_t k) {
    const double after = half_history_[static_cast<size_t>(k % hist)];
    const double before = half_history_[static_cast<size_t>((k - h) % hist)];
    return rising ? after - before : before - after;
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
    const double a = step(best - 1), c = step(best + 1);
    const double den = a - 2 * best_step + c;
    if (den < 0) off = std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
  }
  // The step lies between the two windows: the first sample of the new level
  // is k - h + 1, and edges are given one sample before that (as the full
  // filter's crossing less half its length gives them).
  return static_cast<double>(best - h) + off;
}

double ToneDetector::halfway_crossing(double m, bool rising, double level) const {
  const auto index = static_cast<int64_t>(m);
  const size_t hist = history_.size();
  const int64_t oldest = std::max<int64_t>(0, index - static_cast<int64_t>(hist) + 1);
  const auto limit =
      std::max<int64_t>(oldest, static_cast<int64_t>(raw_since_ - kRetreatDits * static_cast<double>(filter_len_)));
  for (int64_t k = index; k > limit; --k) {
    const double after = history_[static_cast<size_t>(k) % hist];
    const double before = history_[static_cast<size_t>(k - 1) % hist];
    const bool crosses = rising ? (before < level && after >= level) : (before > level && after <= level);
    if (!crosses) continue;
    const double step = after - before;
    return static_cast<double>(k) - 1.0 + (std::abs(step) > 1e-30 ? (level - before) / step : 1.0);
  }
  return raw_since_;
}
