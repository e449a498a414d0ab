// SPDX-License-Identifier: GPL-3.0-or-later
// Which side of the thresholds the envelope is on (the raw line), and when a
// change of it counts: only once the new level has held for a fifth of a dit,
// so noise spikes and short dropouts never reach the line.
//
// A mark opened under halfway to the signal's level (a strong signal, opened
// early at a few noise levels) counts only once the start of its ramp, drawn
// back from the crossing to now, lies far enough back; a fall that closes
// such a mark needs a shorter hold, as noise barely dents a strong signal.
// Under halfway a rise counts only after the envelope has dropped well under
// its level since the fall, or has come back up from a trough: a falling
// envelope crosses the level too, and a fade inside a mark that closed the
// line comes back up without nearing the noise.
#pragma once

#include "dsp/level_tracker.h"

class EdgeDecision {
 public:
  // The matched filter's length, in working samples: the holds are in dits.
  void set_filter_length(double length) { length_ = length; }

  struct Step {
    bool rose = false;       // the raw line rose at this sample
    bool confirmed = false;  // the line changed: level() is the new level
  };
  // Takes the envelope at working time now (the previous sample's was last);
  // open: whether a mark may open or stay open at all.
  Step push(double now, double envelope, double last, const Thresholds& t, bool open);

  bool level() const { return level_; }
  bool raw() const { return raw_; }
  double raw_since() const { return raw_since_; }           // working time (fractional) of the raw change
  double raw_mark_length() const { return raw_mark_len_; }  // between the last raw rise and fall
  double raw_peak() const { return raw_peak_; }             // the highest envelope since the raw rise
  bool early_rise() const { return early_rise_; }           // the raw rise came under halfway
  // Where the mark's ramp starts, drawn back from the crossing: the place of
  // an early rise (the raw change otherwise).
  double ramp_start() const { return ramp_start_; }

  // A new level must hold this long to count.
  static constexpr double kMinHoldDits = 0.22;

 private:
  double length_ = 1;
  bool raw_ = false;
  double raw_since_ = 0;
  double raw_mark_len_ = 0;
  double raw_peak_ = 0;
  bool early_rise_ = false;
  double rise_level_ = 0;     // the level an early rise crossed
  bool strong_fall_ = false;  // the raw fall closed a mark that opened under halfway
  double fall_level_ = 0;     // the level the raw fall crossed...
  bool high_fall_ = false;    // ...over the level's own fall (a mark closed at half its peak)
  double trough_ = 0;         // the lowest envelope since the raw fall
  double ramp_start_ = 0;
  bool level_ = false;
};
