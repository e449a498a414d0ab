// SPDX-License-Identifier: GPL-3.0-or-later
// Where a confirmed change of the line is placed, in input samples.
//
// The edge is placed where the envelope crossed the halfway level (found even
// in strong noise), refined near there by a step detector: two half-dit
// filters side by side, whose difference peaks where the line stepped,
// whatever the signal's strength (a fading signal's level lags it). While the
// edges found lie on a grid of dits (machine keying), each is moved onto its
// grid point (see KeyingGrid), and every mark is trimmed a little (the
// receiver has only a few percent of room in a word gap). Off the grid, marks
// are lengthened a little in strong noise (a dit cut short is lost to the
// receiver) and trimmed a little on a clear signal. No edge is placed farther
// back than the reporting delay allows, nor at or before the edge before it,
// nor where the line was already said to be final.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "dsp/envelope_history.h"
#include "dsp/keying_grid.h"

class EdgePlacement {
 public:
  // Working samples to input samples: each working sample stands for
  // `factor` input samples, and the decimator delays them by delay_input.
  EdgePlacement(int factor, double delay_input) : factor_(factor), delay_input_(delay_input) {}

  // The dit, the matched filter's length and its half, in working samples.
  // Starts the keying grid afresh.
  void set_dit(double dit, size_t length, size_t half_length);
  // The tone moved: the grid is learnt afresh.
  void restart_grid();
  // While the line runs: a new dit of the sender's (the grid's period) and a
  // new length of the filter, each kept apart. A dit near the old keeps the
  // grid (see KeyingGrid::retune).
  void retune_dit(double dit);
  void change_filter(size_t length, size_t half_length);
  // Whether the recent edges lie on a grid of dits, for a signal this far
  // over the noise level.
  bool on_grid(double signal_over_noise) const;

  struct Change {
    double now;                // working time of the confirmation
    bool level;                // the line's new level
    bool early_rise;           // a rise opened under halfway to the signal's level...
    double ramp_start;         // ...placed where its ramp starts
    double halfway_level;      // the envelope level the change crossed
    double raw_since;          // working time of the raw change
    double raw_mark_length;    // of the mark a fall ends, in working samples
    double signal_over_noise;  // the signal's level over the noise's
  };
  // Places the change, given the envelopes of the full filter and of its last
  // half. Gives the input sample of the edge, at or after not_before.
  int64_t place(const Change& c, const EnvelopeHistory& full, const EnvelopeHistory& half, int64_t not_before);

  // The line is final before the input sample this gives: no edge placed
  // later can lie before it. pending_since: the working time from which a
  // change not yet confirmed may be drawn back.
  void note_decided(double pending_since, int64_t not_before);
  int64_t decided_before() const { return decided_before_; }

  // Edges are reported this many input samples after their place in the
  // audio: audio gone through again once its tone was found comes out late.
  int64_t lag() const { return lag_; }
  // Edges placed from here to end_replay() are of audio gone through again:
  // they are placed where they lie in it, bounded by nothing but their order.
  void begin_replay();
  // Ends it, given the first and last edges it placed (if any): the lag
  // becomes what puts the first of them at not_before (and never before the
  // line already decided), none if there were none. Edges are then given
  // lag() later than they were placed.
  void end_replay(std::optional<int64_t> first, std::optional<int64_t> last, int64_t not_before);
  // Takes back up to `samples` of the lag: the line's silence runs that much shorter.
  void catch_up(int64_t samples) { lag_ = std::max<int64_t>(0, lag_ - samples); }

  // The signal's level over the noise's at and over which the signal counts as clear.
  static constexpr double kClearRatio = 12.0;

 private:
  double to_input(double work_time) const;
  double halfway_crossing(const Change& c, const EnvelopeHistory& full) const;
  double step_edge(const Change& c, const EnvelopeHistory& half, double near, double reach) const;

  int factor_;
  double delay_input_;
  double dit_ = 1;
  double length_ = 1;
  size_t half_length_ = 1;
  KeyingGrid grid_;
  int64_t last_edge_ = -1;
  int64_t decided_before_ = 0;
  int64_t lag_ = 0;
  // While replaying: the bounds the live line had before.
  int64_t live_last_edge_ = -1;
  int64_t live_decided_before_ = 0;
};
