// SPDX-License-Identifier: GPL-3.0-or-later
// What a line made from audio tells of its latest edges besides their times:
// at each mark's end how strongly the mark came in, or at each gap's end how
// high the gap rose (as the tone detector gives them with its edges). A
// receiver asks about the edge it has just seen, at the time it read the
// line: deep in a fade a weak mark may have lost its edges, or a dit been
// lost whole.
//
// A fixed ring of the latest values, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

class EdgeStrengths {
 public:
  // The value of an edge at at_ns (times only move on).
  void push(int64_t at_ns, double value) {
    edges_[next_] = {at_ns, value};
    next_ = (next_ + 1) % kKept;
    if (count_ < kKept) ++count_;
  }
  // The value of the latest edge at or before at_ns; nullopt if none held
  // is (none yet, or all of them later).
  std::optional<double> at(int64_t at_ns) const {
    for (size_t k = 1; k <= count_; ++k) {
      const Edge& e = edges_[(next_ + kKept - k) % kKept];
      if (e.at_ns <= at_ns) return e.value;
    }
    return std::nullopt;
  }

  // More edges than a line runs ahead of its reader (the detector's delay,
  // and the first transmission gone through again: a few seconds at most).
  static constexpr size_t kKept = 256;

 private:
  struct Edge {
    int64_t at_ns;
    double value;
  };
  std::array<Edge, kKept> edges_{};
  size_t count_ = 0, next_ = 0;
};
