// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the tone to copy: the strongest steady narrow peak between 300 and
// 1200 Hz of a smoothed spectrum, held against brief interferers and
// followed as it drifts.
//
// Spectra of 1024 working samples (a quarter second) every 512, Hann
// windowed, averaged over about a second. A peak's score is its power over
// the mean of the bins 30 to 90 Hz either side, so a steady carrier stands out
// and wide noise does not; nothing under 100 dB below full scale counts. The
// first peak that scores well is taken, on trial for about a second in which
// a stronger one replaces it at once; after that another one replaces it only
// by beating it clearly for about a second, so a burst on another frequency
// does not pull the detector away.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <vector>

class ToneFinder {
 public:
  explicit ToneFinder(double rate_hz);

  // Takes one working sample; true when the tone estimate was updated.
  bool push(float x);

  std::optional<double> tone_hz() const { return tone_hz_; }
  // Whether a tone is found and past its trial: a clearly stronger peak that
  // comes up in the second or so after the first tone is found takes its
  // place at once (the wanted station keyed a moment after a neighbour). A
  // lone tone, with no other narrow peak for half a second, is settled then.
  bool settled() const { return tone_hz_ && trial_left_ == 0 && rival_hops_ == 0; }
  // The current tone's score (power over its surroundings), 0 before one is found.
  double score() const { return score_; }

  static constexpr double kLowHz = 300.0;
  static constexpr double kHighHz = 1200.0;

 private:
  void analyse();
  double bin_score(size_t k) const;
  double refine(size_t k) const;  // the peak's frequency, interpolated
  // Whether a narrow peak stands anywhere in the band but within reach of centre.
  bool other_peak(size_t centre, size_t reach) const;

  double rate_hz_;
  std::vector<float> window_;
  std::vector<float> buffer_;  // the last kSize samples, a ring
  size_t pos_ = 0;
  size_t since_analysis_ = 0;
  size_t filled_ = 0;
  std::vector<std::complex<float>> work_;
  std::vector<double> smoothed_;  // power per bin, averaged
  size_t spectra_ = 0;
  size_t lo_bin_ = 0, hi_bin_ = 0;

  std::optional<double> tone_hz_;
  double score_ = 0;
  size_t rival_bin_ = 0;
  int rival_hops_ = 0;
  int first_hops_ = 0;
  int trial_left_ = 0;   // spectra the first tone is still on trial for
  int trial_quiet_ = 0;  // spectra of it in a row with no other narrow peak
};
