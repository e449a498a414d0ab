// SPDX-License-Identifier: GPL-3.0-or-later
// The tone detector: turns a receiver's audio into the on/off line of the
// Morse signal in it, at sample-accurate times.
//
// A chain of stages, each a small class of its own: input samples are
// low-passed and decimated to about 4 kHz (Decimator), the tone is found
// (ToneFinder, unless fixed), the samples are mixed down at it and integrated
// over one dit of the receiver's speed (MatchedFilter). Sliding maxima of the
// envelope (SlidingMax) over the last few words, the last few dits and the
// last dit feed the levels and their thresholds (LevelTracker); the envelope
// against the thresholds gives the raw line, and a change of it counts once
// the new level has held (EdgeDecision); the change is then placed where the
// keyed edge was (EdgePlacement, with KeyingGrid on machine keying).
//
// An edge is reported about eight tenths of a dit after its time in the
// audio (latency_samples bounds it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/decimator.h"
#include "dsp/edge_decision.h"
#include "dsp/edge_placement.h"
#include "dsp/envelope_history.h"
#include "dsp/level_tracker.h"
#include "dsp/matched_filter.h"
#include "dsp/sliding_max.h"
#include "dsp/tone_finder.h"

struct ToneEdge {
  int64_t at_sample;  // index of the input sample at which the level changes
  bool level;         // true: tone present (mark)
  // A fall: the highest envelope of the mark it ends against the highest of
  // the last few words (well under 1 deep in a fade); 1 for a rise.
  double mark_share = 1;
  // A rise: the highest envelope of the gap it ends, away from the marks
  // either side, in noise levels (a dit too weak to open a mark leaves one
  // well over the noise); 0 for a fall.
  double gap_peak = 0;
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

  // The receiver follows the sender (it learns the speed from the line), and
  // the dit it tells is the sender's as far as it knows it: a dit told later
  // moves the filter and the keying grid without starting afresh, and while
  // the edges lie off a grid of dits (hand keying) the filter runs
  // shortest_share of the dit, so a gap or a mark well under a dit is not
  // bridged; on the grid (machine keying) it runs the whole dit, where the
  // noise it lets through is least. 0, the default: the receiver keys to a
  // set speed; every dit told starts the chain afresh, on a whole dit.
  // Pre: shortest_share is 0 or in [0.5, 1].
  void follow_sender(double shortest_share);
  // The matched filter's length now, in seconds.
  double filter_seconds() const;

  // While no tone is found, hold the last few seconds of audio; once one is,
  // go through them again at that tone and report the edges found there, so
  // the first character after the silence is not lost. The line then runs
  // behind the audio by as much as that takes (at most the hold), and takes
  // it back in the next long silence (past two word gaps), which it shortens.
  // With a told tone the audio is held likewise until the finder sees a tone
  // (the signal has begun), and gone through again at the told one, so the
  // noise before it opens no mark; if the finder sees none within the hold,
  // the line follows the audio from there.
  // Off by default: edges lie where they are in the audio.
  // Pre: no samples fed yet.
  void keep_first_character(bool on);

  // Feeds consecutive input samples (full scale +-1); appends the edges decided
  // meanwhile to out, in time order.
  void feed(const float* samples, size_t count, std::vector<ToneEdge>& out);

  // Input samples fed so far.
  int64_t samples_in() const { return samples_in_; }
  // How far edges are reported behind their place in the audio, in input
  // samples (see keep_first_character); 0 otherwise.
  int64_t lag_samples() const { return placement_.lag(); }
  // The line is final before this input sample: later edges lie at or after it.
  int64_t decided_before() const { return placement_.decided_before(); }
  bool level() const { return decision_.level(); }

  std::optional<double> tone_hz() const;
  // Signal-to-noise estimate in dB (key-down carrier power against the noise
  // in LevelTracker::kSnrBandwidthHz), or nullopt while no tone has been found.
  std::optional<double> snr_db() const;

  // Upper bound of the reporting delay, in input samples.
  int64_t latency_samples() const;

 private:
  void work_sample(float x);
  void rebuild_filter();
  size_t filter_length_for_dit() const;
  void refit_filter(int64_t latest);
  void decide(double a, int64_t index, bool have_tone, int64_t not_before);
  void replay(double tone_hz);

  double rate_hz_;
  Decimator decimator_;
  double work_rate_hz_;
  ToneFinder finder_;
  std::optional<double> fixed_tone_hz_;
  std::optional<double> mixer_hz_;  // the tone the mixer is on
  double dit_s_ = 0.048;
  double follow_share_ = 0;    // see follow_sender
  bool short_filter_ = false;  // following, off the grid: the filter is follow_share_ of the dit

  MatchedFilter filter_;
  EnvelopeHistory history_;       // the full filter's envelope, its last two lengths and a bit
  EnvelopeHistory half_history_;  // the half filter's, as long
  SlidingMax words_max_;          // the highest envelope over the last few words
  SlidingMax dits_max_;           // over the last few dits
  SlidingMax dit_max_;            // over the last filter length
  LevelTracker levels_;
  EdgeDecision decision_;
  EdgePlacement placement_;
  bool keep_first_ = false;
  bool holding_ = false;  // audio is held: no tone found yet (or, told one, no signal seen)
  EnvelopeHistory held_;  // the working samples of the last few seconds, while no tone is found
  double catch_up_ = 0;   // lag to take back, in input samples, not yet whole

  int64_t work_index_ = 0;  // working samples so far
  double last_env_ = 0;
  double gap_peak_ = 0;  // the highest envelope of the gap so far, away from its marks
  double gap_from_ = 0;  // working time of its start (the raw fall)
  int64_t samples_in_ = 0;
  std::vector<ToneEdge>* out_ = nullptr;
  // The held audio's envelope at the tone once it is found, for the noise in its gaps.
  std::vector<double> held_envelope_;
};
