// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/decimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

Decimator::Decimator(double input_rate_hz) {
  factor_ = std::max(1, static_cast<int>(std::lround(input_rate_hz / kWorkingRateHz)));
  output_rate_hz_ = input_rate_hz / factor_;
  // Pass to 1300 Hz, stop from where aliases would reach 1300 Hz.
  const double pass_hz = 1300.0;
  const double stop_hz = std::min(output_rate_hz_ - pass_hz, input_rate_hz / 2.0);
  const double cutoff = (pass_hz + stop_hz) / 2.0 / input_rate_hz;  // cycles per sample
  const double transition = (stop_hz - pass_hz) / input_rate_hz;
  // Blackman window: about 5.5 / transition taps for 74 dB of stop band.
  size_t n = static_cast<size_t>(std::ceil(5.5 / std::max(transition, 1e-3))) | 1u;
  if (factor_ == 1) n = 1;
  taps_.resize(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double m = static_cast<double>(i) - static_cast<double>(n - 1) / 2.0;
    const double sinc = m == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * m) / (std::numbers::pi * m);
    const double x = n == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(n - 1);
    const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * x) + 0.08 * std::cos(4 * std::numbers::pi * x);
    taps_[i] = static_cast<float>(sinc * w);
    sum += sinc * w;
  }
  for (float& t : taps_) t = static_cast<float>(t / sum);
  history_.assign(2 * n, 0.0f);
}

bool Decimator::push(float x, float* out) {
  const size_t n = taps_.size();
  history_[pos_] = x;
  history_[pos_ + n] = x;
  pos_ = (pos_ + 1) % n;
  if (++phase_ < factor_) return false;
  phase_ = 0;
  // history_[pos_ .. pos_ + n) is the window, oldest first.
  const float* h = &history_[pos_];
  float acc = 0;
  for (size_t i = 0; i < n; ++i) acc += taps_[i] * h[i];
  *out = acc;
  return true;
}
