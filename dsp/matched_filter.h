// SPDX-License-Identifier: GPL-3.0-or-later
// The filter matched to a keyed element: working samples are mixed down at
// the tone and averaged over one dit, so its bandwidth follows the speed. It
// also gives the average over the last half of that length, for the step
// detector that places edges.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

class MatchedFilter {
 public:
  // Pre: rate_hz > 0 (the working rate).
  explicit MatchedFilter(double rate_hz) : rate_hz_(rate_hz) { set_length(kMinLength); }

  // The filter's length in working samples (at least kMinLength). Empties the
  // filter; the mixer's phase carries on.
  void set_length(size_t length);
  // A new length for a filter already running: the average is taken afresh
  // over the latest samples, so a mark half through stays a mark. Samples from
  // before the filter was emptied, or before the longest length it has held,
  // count as silence.
  void change_length(size_t length);
  size_t length() const { return length_; }
  size_t half_length() const { return half_length_; }

  struct Envelope {
    double full;  // the magnitude of the mixed samples' mean over the length
    double half;  // and over its last half
  };
  // Takes one working sample, mixed down at tone_hz. A steady tone of
  // amplitude A at tone_hz gives A/2 once the filter has filled.
  Envelope push(float x, double tone_hz);

  static constexpr size_t kMinLength = 4;

 private:
  double rate_hz_;
  double phase_ = 0;  // the mixer's, in cycles
  void refresh();

  std::vector<std::complex<double>> ring_;  // the latest mixed samples, at least length_ of them
  size_t pos_ = 0;                          // where the next goes
  size_t length_ = kMinLength;
  size_t half_length_ = kMinLength / 2;
  std::complex<double> sum_{};
  std::complex<double> half_sum_{};  // of the last half_length_ samples of the ring
  size_t since_refresh_ = 0;         // the sums are recomputed now and then against rounding
};
