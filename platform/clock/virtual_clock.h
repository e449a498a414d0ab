// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual clock: interface time moves only when a wait or a test moves
// it, by exactly what it is told, so a 30-second tone runs in microseconds
// and every tick count is exact. Nothing here reads the host.
#pragma once

#include <cstdint>

class VirtualClock {
 public:
  int64_t now_ns() const { return now_ns_; }
  // Lines are read at the time they are read: there is no lateness to hide.
  int64_t sample_ns() const { return now_ns_; }
  void note_io(bool /*wrote*/) {}
  int64_t note_line_change() const { return now_ns_; }
  // A wait moves time on by its length and is never cut short.
  bool tick_wait(int64_t length_ns) {
    now_ns_ += length_ns;
    return false;
  }
  // Moves time to at_ns; never back.
  bool pause_until(int64_t at_ns) {
    if (at_ns > now_ns_) now_ns_ = at_ns;
    return false;
  }
  void advance_ns(int64_t ns) { now_ns_ += ns; }

 private:
  int64_t now_ns_ = 0;
};
