// SPDX-License-Identifier: GPL-3.0-or-later
// The tone detector's edges as a receive line: when the line rose and fell,
// and what the detector told of each edge besides its time (at a fall, how
// strongly the mark came in; at a rise, how high the gap rose), all filed
// against the one time. A receiver that asks at the time it read the line
// hears of the edge it has just seen.
//
// A value class, not thread-safe (a line written by one thread and read by
// another is guarded by its owner); no allocation after construction.
#pragma once

#include <cstdint>
#include <optional>

#include "dsp/tone_detector.h"
#include "platform/line/edge_strengths.h"
#include "platform/line/line_history.h"

class DetectedLine {
 public:
  // An edge the detector decided, at at_ns of the line's time.
  void push(int64_t at_ns, const ToneEdge& e) {
    line_.push(at_ns, e.level);
    if (e.level) gap_peaks_.push(at_ns, e.gap_peak);
    else mark_strengths_.push(at_ns, e.mark_share);
  }
  // The audio ended at at_ns: the line is quiet from there.
  void end(int64_t at_ns) { line_.push(at_ns, false); }

  // When the line rose and fell.
  LineHistory& history() { return line_; }
  const LineHistory& history() const { return line_; }
  // What the detector told of the latest fall, or rise, at or before at_ns.
  std::optional<double> mark_strength(int64_t at_ns) const { return mark_strengths_.at(at_ns); }
  std::optional<double> gap_peak(int64_t at_ns) const { return gap_peaks_.at(at_ns); }

 private:
  LineHistory line_;
  EdgeStrengths mark_strengths_, gap_peaks_;
};
