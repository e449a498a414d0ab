// SPDX-License-Identifier: GPL-3.0-or-later
// The levels the tone detector decides against, learnt from the matched
// filter's envelope, and the thresholds between them.
//
// Noise: the envelope's mean where the line is low. Signal: the envelope of
// recent marks (a fast attack, a slower release, and a fall when the marks of
// the last few dits all come in well under it). Mark: the envelope's mean
// inside marks, for the SNR estimate. The levels learn from the envelope one
// filter length back, where the filter held only gap or only mark.
//
// The threshold lies halfway between noise and signal, with hysteresis and a
// floor of a few noise levels and of a small share of the signal's level. On a strong signal a mark opens already at
// five noise levels (if that is under halfway; three and a half once the
// latest mark came in far under the last few words' highest, as in a fade)
// and closes at half its own peak (in a fade, at 0.3 of it), so a fade that
// takes the signal far under its learnt level between two marks is still
// copied. In a deeper fade (under half the words' highest) a mark opens at
// three noise levels, and the floors come down to two and a half.
#pragma once

#include <cmath>
#include <optional>

struct Thresholds {
  double halfway;  // between the noise and signal levels
  double on;       // the halfway level and its hysteresis above...
  double off;      // ...and below, each with its floor over the noise
  double rise_at;  // where a mark opens
  double fall_at;  // where it closes
};

class LevelTracker {
 public:
  // Pre: rate_hz > 0 (the working rate).
  explicit LevelTracker(double rate_hz) : rate_hz_(rate_hz) {}

  // The matched filter's length, in working samples: the signal level's
  // times follow it.
  void set_filter_length(double length) { length_ = length; }
  // The filter's length changed while it runs: noise averages over a longer
  // filter as one over the square root of its length, a steady tone does not.
  void change_filter_length(double length) {
    if (length_ > 0 && length > 0) noise_ *= std::sqrt(length_ / length);
    length_ = length;
  }

  // On hand keying the filter runs shorter than the dit, and marks of every
  // length teach the level, which so stands well under a whole mark's peak;
  // a gap inside a letter, down to half a dit, dips the envelope only to
  // about half the marks' either side. While on, a clear steady signal's mark
  // closes at half its own peak even where that lies over the level's fall.
  // Off by default (and on machine keying, whose marks all reach the level).
  void close_at_own_peak(bool on) { own_peak_fall_ = on; }

  struct Observation {
    double now;            // working time of this envelope sample
    double envelope;       // the envelope now
    double delayed;        // the envelope one filter length back
    double recent_max;     // the highest envelope over the last few dits
    bool raw;              // the envelope's side of the thresholds, before this sample
    double raw_since;      // working time of the raw line's last change
    bool line;             // the line's confirmed level
    double words_max = 0;  // the highest envelope over the last few words
    double last_peak = 0;  // the highest envelope of the latest mark (so far, inside one)
  };
  void observe(const Observation& o);

  // A mark opens over the signal's level: the level rises at once, to the
  // highest envelope of the last few words but at most twice this one.
  void on_rise(double envelope, double window_max);

  // The thresholds now, for a mark whose own peak is mark_peak.
  Thresholds thresholds(double mark_peak) const;
  // Whether anything over the noise came within the last few words.
  bool squelch_open(double window_max) const { return window_max > kSquelch * noise_; }

  double noise() const { return noise_; }
  // The noise level measured over audio gone through again at the tone (see
  // gap_noise): it stands from here, and the warm-up does not run again over
  // that audio, where it would average the filter's filling from empty.
  void set_noise(double level) {
    noise_ = level;
    warmed_ = true;
  }
  double signal() const { return signal_; }
  // Key-down carrier power against the noise in kSnrBandwidthHz, in dB, for a
  // filter of filter_s seconds; nullopt before any noise was measured.
  std::optional<double> snr_db(double filter_s) const;

  // Where the noise level is learnt from the start, not yet from gaps alone
  // (unless a level was set).
  double warmup_samples() const;
  // Whether the noise level is known at working time now: past the warm-up,
  // or set.
  bool noise_known(double now) const { return warmed_ || now >= warmup_samples(); }

  // The threshold, between noise (0) and signal (1)...
  static constexpr double kThreshold = 0.5;
  // ...and both sides of it, as a share of the span from noise to signal.
  static constexpr double kHysteresis = 0.06;
  // No mark opens on an envelope under this many noise levels.
  static constexpr double kFloor = 3.0;
  // The SNR is stated per this bandwidth, the usual one for a receiver's audio.
  static constexpr double kSnrBandwidthHz = 2500.0;

 private:
  static constexpr double kSquelch = 3.5;  // no mark unless the signal is this far over the noise
  double rate_hz_;
  double length_ = 1;
  double noise_ = 0;            // mean envelope while low
  double signal_ = 0;           // recent highest envelope
  double mark_level_ = 0;       // mean envelope inside marks
  bool fading_ = false;         // the latest mark came in far under the last few words' highest
  bool deep_fade_ = false;      // ...under half of it
  bool own_peak_fall_ = false;  // see close_at_own_peak
  // A noise level was set (set_noise): the warm-up does not run.
  bool warmed_ = false;
};
