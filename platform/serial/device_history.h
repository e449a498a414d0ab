// SPDX-License-Identifier: GPL-3.0-or-later
// What a host device's input lines did, and when: the changes its watcher saw
// and has not handed over yet, and the history the main thread reads the
// lines from. Each of the four lines is a LineHistory of its own, so both
// sides keep to its bound, and a line that toggled in changes let go is still
// reported to a read from before the cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/line/line_history.h"
#include "platform/serial/modem_lines.h"

// CTS, DSR, RI and DCD (bits 4-7 of the modem status), each on its line.
class InputLinesHistory {
 public:
  static constexpr std::array<uint8_t, 4> kLines = {MSR_CTS, MSR_DSR, MSR_RI, MSR_DCD};

  explicit InputLinesHistory(uint8_t msr = 0);

  // The lines went to msr at at_ns (taken no earlier than the latest change
  // of any of them).
  void push(int64_t at_ns, uint8_t msr);
  uint8_t level_at(int64_t at_ns) const;
  uint8_t latest() const;
  // Lines that changed at least once in (from_ns, to_ns].
  uint8_t toggled_between(int64_t from_ns, int64_t to_ns) const;

  // Line i of kLines went to level at at_ns (no earlier than the latest change).
  void push_line(size_t i, int64_t at_ns, bool level);
  // Line i of kLines.
  LineHistory& line(size_t i) { return lines_[i]; }
  const LineHistory& line(size_t i) const { return lines_[i]; }
  const LineHistory& dcd() const { return lines_[3]; }

 private:
  std::array<LineHistory, 4> lines_;
  int64_t latest_ns_ = INT64_MIN;
};

// The watcher's side (guarded by the device's lock): changes in host time,
// waiting for the main thread.
class SeenChanges {
 public:
  void push(int64_t mono_ns, uint8_t msr) { lines_.push(mono_ns, msr); }
  // Moves every change seen into history, at at(mono_ns). Changes the bound
  // let go before anyone took them (nobody read the lines for a long while)
  // count there for reads from before they went.
  template <class AtFn>
  void hand_over(InputLinesHistory& history, AtFn&& at) {
    for (size_t i = 0; i < kLines; ++i) {
      const int64_t cut = lines_.line(i).cut_ns();
      if (cut > cut_taken_ns_[i]) history.line(i).let_go_upto(at(cut));
    }
    // Oldest first across the lines, as the watcher saw them.
    std::array<size_t, kLines> next{};
    for (;;) {
      size_t oldest = kLines;
      for (size_t i = 0; i < kLines; ++i) {
        const std::vector<LineEdge>& held = lines_.line(i).held();
        if (next[i] < held.size() &&
            (oldest == kLines || held[next[i]].at_ns < lines_.line(oldest).held()[next[oldest]].at_ns)) {
          oldest = i;
        }
      }
      if (oldest == kLines) break;
      const LineEdge& e = lines_.line(oldest).held()[next[oldest]++];
      history.push_line(oldest, at(e.at_ns), e.level);
    }
    discard();
  }

  // Lets every change seen go, taken nowhere.
  void discard() {
    for (size_t i = 0; i < kLines; ++i) {
      lines_.line(i).forget_before(INT64_MAX);
      cut_taken_ns_[i] = lines_.line(i).cut_ns();
    }
  }

 private:
  static constexpr size_t kLines = InputLinesHistory::kLines.size();
  InputLinesHistory lines_;
  std::array<int64_t, kLines> cut_taken_ns_ = {INT64_MIN, INT64_MIN, INT64_MIN,
                                               INT64_MIN};  // the cut after the last hand-over
};
