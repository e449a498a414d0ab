// SPDX-License-Identifier: GPL-3.0-or-later
// The tone detector: turns a receiver's audio into the on/off line of the
// Morse signal in it, at sample-accurate times.
//
// Input samples are low-passed and decimated to about 4 kHz, mixed down at
// the tone (found by ToneFinder, or fixed) and integrated over one dit of the
// receiver's speed: a filter matched to the element, whose bandwidth follows
// the speed. Its envelope is compared with a threshold halfway between the
// signal's level (learnt inside marks: a fast attack, a slower release, and a
// fall when the marks of the last few dits all come in well under it) and the
// noise's level (the envelope's mean where the line is low), with hysteresis
// and a floor of a few noise levels. On a strong signal a mark opens already
// at five noise levels and closes at half its own peak, so a fade that takes
// the signal far under its learnt level between two marks is still copied;
// such a rise is placed where its ramp, drawn back, starts. A change of level counts only when the
// new level has held for a fifth of a dit, so noise spikes and short dropouts
// never reach the line. The edge is then placed where the envelope crossed
// the halfway level, refined near there by a step detector (two half-dit
// filters side by side), which finds a step whatever the signal's strength.
// While the edges found lie on a grid of dits (machine keying), each is moved
// onto its grid point, which many edges place far better than one alone (see
// KeyingGrid), and every mark is trimmed a little (the receiver has only a
// few percent of room in a word gap). Off the grid, marks are lengthened a
// little in strong noise (a dit cut short is lost to the receiver) and
// trimmed a little on a clear signal.
//
// An edge is reported about eight tenths of a dit after its time in the
// audio (latency_samples bounds it).
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "dsp/decimator.h"
#include "dsp/keying_grid.h"
#include "dsp/tone_finder.h"

struct ToneEdge {
  int64_t at_sample;  // index of the input sample at which the level changes
  bool level;         // true: tone present (mark)
  bool operator==(const ToneEdge&) const = default;
};

class ToneDetector {
 public:
  // Pre: sample_rate_hz >= 1000; fixed_tone_hz, if given, in 100-3000 Hz.
  explicit ToneDetector(double sample_rate_hz, std::optional<double> fixed_tone_hz = std::nullopt);

  // The length of a dit at the receiver's speed; the matched filter follows it.
  // Pre: 0.005 <= dit_s <= 1.
  void set_dit_seconds(double dit_s);
  double dit_seconds() const { return dit_s_; }

  // Feeds consecutive input samples (full scale +-1); appends the edges decided
  // meanwhile to out, in time order.
  void feed(const float* samples, size_t count, std::vector<ToneEdge>& out);

  // Input samples fed so far.
  int64_t samples_in() const { return samples_in_; }
  // The line is final before this input sample: later edges lie at or after it.
  int64_t decided_before() const { return decided_before_; }
  bool level() const { return out_level_; }

  std::optional<double> tone_hz() const;
  // Signal-to-noise estimate in dB (key-down carrier power against the noise
  // in 2500 Hz), or nullopt while no tone has been found.
  std::optional<double> snr_db() const;

  // Upper bound of the reporting delay, in input samples.
  int64_t latency_samples() const;

 private:
  void work_sample(float x);
  void rebuild_filter();
  void decide(double a, double m, bool have_tone);
  double halfway_crossing(double m, bool rising, double level) const;
  double step_edge(double m, bool rising, double near, double reach) const;

  double rate_hz_;
  Decimator decimator_;
  double work_rate_hz_;
  ToneFinder finder_;
  KeyingGrid grid_;
  std::optional<double> fixed_tone_hz_;
  double dit_s_ = 0.048;

  // Mixer and matched filter, at the working rate.
  double phase_ = 0;  // cycles
  std::vector<std::complex<double>> ring_;
  size_t ring_pos_ = 0;
  std::complex<double> sum_{};
  std::complex<double> half_sum_{};  // the last half filter length of the ring
  size_t half_len_ = 2;
  std::vector<double> half_history_;  // the half filter's envelope, as history_
  size_t filter_len_ = 1;
  int64_t work_index_ = 0;  // working samples so far
  double last_env_ = 0;
  std::optional<double> mixer_hz_;  // the tone the mixer is on
  size_t refresh_ = 0;              // sum recomputed now and then against rounding

  // Levels.
  double noise_ = 0;                                  // mean envelope while low
  double signal_ = 0;                                 // recent highest envelope
  double mark_level_ = 0;                             // mean envelope inside marks
  std::deque<std::pair<int64_t, double>> peaks_;      // sliding maximum, in working samples
  std::deque<std::pair<int64_t, double>> recent_;     // the same over the last few dits
  std::deque<std::pair<int64_t, double>> dit_peaks_;  // the same over the last filter length
  std::vector<double> history_;                       // the envelope's last two filter lengths and a bit

  // Decision.
  bool raw_ = false;          // the envelope's side of the thresholds
  double raw_since_ = 0;      // working time (fractional) of the raw change
  double raw_mark_len_ = 0;   // between the last raw rise and fall
  double raw_peak_ = 0;       // the highest envelope since the raw rise
  bool early_rise_ = false;   // the raw rise came under halfway to the signal's level
  double rise_level_ = 0;     // the level it crossed
  bool strong_fall_ = false;  // the raw fall closed a mark that opened under halfway
  double trough_ = 0;         // the lowest envelope since the raw fall
  bool out_level_ = false;
  int64_t last_edge_ = -1;
  int64_t decided_before_ = 0;
  int64_t samples_in_ = 0;
  std::vector<ToneEdge>* out_ = nullptr;
};
