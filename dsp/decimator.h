// SPDX-License-Identifier: GPL-3.0-or-later
// Low-pass filter and decimation from the input rate to the detector's working
// rate of about 4 kHz. A windowed-sinc FIR, computed only at the kept samples,
// keeps noise above 2 kHz from folding into the 300-1200 Hz band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Decimator {
 public:
  // Pre: input_rate_hz >= 1000.
  explicit Decimator(double input_rate_hz);

  int factor() const { return factor_; }
  double output_rate_hz() const { return output_rate_hz_; }
  // The filter's delay in input samples: an output stands for the input this
  // many samples before the newest one it has seen.
  double delay_input_samples() const { return static_cast<double>(taps_.size() - 1) / 2.0; }

  // Takes one input sample; true when an output sample is ready in *out.
  bool push(float x, float* out);

 private:
  int factor_ = 1;
  double output_rate_hz_ = 0;
  std::vector<float> taps_;
  std::vector<float> history_;  // twice the taps, so a window is contiguous
  size_t pos_ = 0;
  int phase_ = 0;
};

inline constexpr double kWorkingRateHz = 4000.0;
