// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/tone_finder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/fft.h"

namespace {

constexpr size_t kSize = 1024;
constexpr size_t kHop = 512;
constexpr double kSmoothing = 0.15;   // per spectrum: about a second of memory
constexpr double kFoundScore = 4.0;   // a narrow peak 6 dB over its surroundings
constexpr double kFewSpectra = 2.0;   // a first tone needs (1 + this / spectra so far) times that
constexpr double kLostScore = 1.6;    // the tone has gone
constexpr double kRivalMargin = 2.0;  // a rival must be 3 dB stronger...
constexpr int kRivalHops = 8;         // ...for about a second
constexpr int kFirstHops = 2;         // a first tone must hold this many spectra
// A first tone is on trial for this many spectra (about a second and a
// quarter): a neighbour keyed a moment before the wanted station is found
// first, and gives way to it once the wanted one, this much stronger, has
// held as long as a first tone must.
constexpr int kTrialSpectra = 10;
constexpr double kTrialMargin = 1.5;
// The trial ends sooner once this many spectra in a row show no other
// narrow peak at all (stronger or weaker): a lone station.
constexpr int kTrialQuietSpectra = 4;
constexpr double kFollowHz = 20.0;    // how far the tone may move between spectra
constexpr double kFollowRate = 0.35;  // share of a measured move taken at once
// No tone under 100 dB below full scale (a third of a 16-bit sample's last
// bit): the near-silence a lossy codec leaves has narrow peaks of its own
// that stand out from what little is around them. A tone of amplitude A
// gives a Hann-windowed bin A * kSize / 4.
constexpr double kMinToneAmplitude = 1e-5;
constexpr double kMinPower = kMinToneAmplitude * kSize / 4 * (kMinToneAmplitude * kSize / 4);

}  // namespace

ToneFinder::ToneFinder(double rate_hz)
    : rate_hz_(rate_hz), window_(kSize), buffer_(kSize, 0.0f), work_(kSize), smoothed_(kSize / 2, 0.0) {
  for (size_t i = 0; i < kSize; ++i) {
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kSize));
  }
  const double bin_hz = rate_hz_ / kSize;
  lo_bin_ = static_cast<size_t>(std::ceil(kLowHz / bin_hz));
  hi_bin_ = std::min(kSize / 2 - 30, static_cast<size_t>(std::floor(kHighHz / bin_hz)));
}

bool ToneFinder::push(float x) {
  buffer_[pos_] = x;
  pos_ = (pos_ + 1) % kSize;
  if (filled_ < kSize) ++filled_;
  if (++since_analysis_ < kHop || filled_ < kSize) return false;
  since_analysis_ = 0;
  analyse();
  return true;
}

double ToneFinder::bin_score(size_t k) const {
  double around = 0;
  int count = 0;
  const double bin_hz = rate_hz_ / kSize;
  const auto near = static_cast<size_t>(std::lround(30.0 / bin_hz));
  const auto far = static_cast<size_t>(std::lround(90.0 / bin_hz));
  for (size_t d = near; d <= far; ++d) {
    if (k >= d) {
      around += smoothed_[k - d];
      ++count;
    }
    if (k + d < smoothed_.size()) {
      around += smoothed_[k + d];
      ++count;
    }
  }
  const double mean = count ? around / count : 0.0;
  return mean > 0 ? smoothed_[k] / mean : 0.0;
}

bool ToneFinder::other_peak(size_t centre, size_t reach) const {
  for (size_t k = lo_bin_; k <= hi_bin_; ++k) {
    if (k + reach >= centre && k <= centre + reach) continue;
    if (smoothed_[k] < smoothed_[k - 1] || smoothed_[k] < smoothed_[k + 1] || smoothed_[k] < kMinPower) continue;
    if (bin_score(k) > kFoundScore) return true;
  }
  return false;
}

double ToneFinder::refine(size_t k) const {
  // A parabola through the log powers of the peak and its neighbours.
  const double a = std::log(std::max(smoothed_[k - 1], 1e-30));
  const double b = std::log(std::max(smoothed_[k], 1e-30));
  const double c = std::log(std::max(smoothed_[k + 1], 1e-30));
  const double den = a - 2 * b + c;
  const double off = den < 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
  return (static_cast<double>(k) + off) * rate_hz_ / kSize;
}

void ToneFinder::analyse() {
  for (size_t i = 0; i < kSize; ++i) work_[i] = {buffer_[(pos_ + i) % kSize] * window_[i], 0.0f};
  fft_in_place(work_);
  const double a = spectra_ == 0 ? 1.0 : std::max(kSmoothing, 1.0 / static_cast<double>(spectra_ + 1));
  for (size_t k = 0; k < smoothed_.size(); ++k) {
    smoothed_[k] += a * (static_cast<double>(std::norm(work_[k])) - smoothed_[k]);
  }
  ++spectra_;

  // The best narrow peak of the band, and the strongest in power of those
  // narrow enough to count (a tone that has just begun scores low for a
  // while: its onset's splatter is still in the average around it).
  size_t best = 0, loudest = 0;
  double best_score = 0, loudest_score = 0;
  for (size_t k = lo_bin_; k <= hi_bin_; ++k) {
    if (smoothed_[k] < smoothed_[k - 1] || smoothed_[k] < smoothed_[k + 1] || smoothed_[k] < kMinPower) continue;
    const double s = bin_score(k);
    if (s > best_score) {
      best_score = s;
      best = k;
    }
    if (s > kFoundScore && (loudest == 0 || smoothed_[k] > smoothed_[loudest])) {
      loudest = k;
      loudest_score = s;
    }
  }
  const double bin_hz = rate_hz_ / kSize;

  if (tone_hz_) {
    // Follow the current tone to the highest bin near it.
    const auto centre = static_cast<size_t>(std::lround(*tone_hz_ / bin_hz));
    const auto reach = static_cast<size_t>(std::ceil(kFollowHz / bin_hz));
    size_t peak = centre;
    for (size_t k = std::max(lo_bin_ - 1, centre - reach); k <= std::min(hi_bin_ + 1, centre + reach); ++k) {
      if (smoothed_[k] > smoothed_[peak]) peak = k;
    }
    score_ = bin_score(peak);
    if (score_ >= kLostScore) *tone_hz_ += kFollowRate * (refine(peak) - *tone_hz_);
    // On trial the rival is the strongest narrow peak, after it the best.
    const bool on_trial = trial_left_ > 0;
    if (on_trial) {
      best = loudest;
      best_score = loudest_score;
    }
    const bool elsewhere = best != 0 && (best + reach < centre || best > centre + reach);
    if (on_trial) {
      trial_quiet_ = other_peak(centre, reach) ? 0 : trial_quiet_ + 1;
      trial_left_ = trial_quiet_ >= kTrialQuietSpectra ? 0 : trial_left_ - 1;
    }
    // A rival must be narrow, clearly stronger in power than the tone, and
    // still there in this spectrum: a burst that has ended keeps its mark on
    // the average for a while, but not on the spectrum of the moment.
    const bool present = static_cast<double>(std::norm(work_[best])) > smoothed_[peak];
    const bool beats =
        elsewhere && best_score > kFoundScore && present &&
        (smoothed_[best] > (on_trial ? kTrialMargin : kRivalMargin) * smoothed_[peak] || score_ < kLostScore);
    const bool same_rival = best + 2 >= rival_bin_ && best <= rival_bin_ + 2;
    if (beats && (rival_hops_ == 0 || same_rival)) {
      rival_bin_ = best;
      if (++rival_hops_ >= (score_ < kLostScore || on_trial ? kFirstHops : kRivalHops)) {
        tone_hz_ = refine(best);
        score_ = best_score;
        rival_hops_ = 0;
      }
    } else if (beats) {
      rival_hops_ = 1;
      rival_bin_ = best;
    } else {
      // A keyed rival has quiet spectra in its word gaps: it loses ground
      // there rather than starting again.
      rival_hops_ = std::max(0, rival_hops_ - 2);
    }
    return;
  }

  // Few spectra averaged leave noise's own peaks high: a first tone must
  // score the more over its surroundings the fewer there are.
  const double needed = kFoundScore * (1.0 + kFewSpectra / static_cast<double>(spectra_));
  if (best != 0 && best_score >= needed && spectra_ >= 2) {
    if (first_hops_ > 0 && (best + 2 < rival_bin_ || best > rival_bin_ + 2)) first_hops_ = 0;
    rival_bin_ = best;
    if (++first_hops_ >= kFirstHops) {
      tone_hz_ = refine(best);
      score_ = best_score;
      first_hops_ = 0;
      trial_left_ = kTrialSpectra;
      trial_quiet_ = 0;
    }
  } else {
    first_hops_ = 0;
  }
}
