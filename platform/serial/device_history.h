// SPDX-License-Identifier: GPL-3.0-or-later
// What a host device's input lines did, and when: the changes its watcher saw
// and has not handed over yet, and the history the main thread reads the
// lines from. Both are bounded: past their bound the older half goes, and
// the lines that toggled in it are still reported to a read from before the cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

struct LineChange {
  int64_t at_ns;
  uint8_t msr;  // CTS, DSR, RI, DCD in bits 4-7 from then on
};

// Changes kept before the older half goes.
inline constexpr size_t kLineHistoryMax = 8192;

// The watcher's side (guarded by the device's lock): changes in host time,
// waiting for the main thread.
struct SeenChanges {
  std::vector<LineChange> changes;  // CLOCK_MONOTONIC
  uint8_t dropped_toggles = 0;      // of changes let go before anyone took them
  int64_t dropped_upto_ns = INT64_MIN;

  // Nobody has read the lines for a long while past the bound: the older half
  // goes, its toggles kept for a later read.
  void push(int64_t mono_ns, uint8_t msr);
};

// The main thread's side, in interface time.
class DeviceHistory {
 public:
  explicit DeviceHistory(uint8_t initial_msr);

  // A change at at_ns (taken no earlier than the last one); a level already
  // held is no change.
  void push(int64_t at_ns, uint8_t msr);
  // Changes let go before they were taken: their toggles count for reads
  // from before upto_ns.
  void add_dropped(uint8_t toggles, int64_t upto_ns);

  uint8_t level_at(int64_t at_ns) const;
  uint8_t latest() const { return changes_.back().msr; }
  // Lines that changed at least once in (from_ns, to_ns].
  uint8_t toggled_between(int64_t from_ns, int64_t to_ns) const;
  // Each change in (from_ns, to_ns], oldest first, with the levels before and
  // after it: change(at_ns, before, after).
  template <class ChangeFn>
  void changes_between(int64_t from_ns, int64_t to_ns, ChangeFn&& change) const {
    for (auto it = first_after(from_ns); it != changes_.end() && it->at_ns <= to_ns; ++it) {
      if (it != changes_.begin()) change(it->at_ns, std::prev(it)->msr, it->msr);
    }
  }

 private:
  // The one lookup: the first change after at_ns.
  std::vector<LineChange>::const_iterator first_after(int64_t at_ns) const;

  std::vector<LineChange> changes_;  // never empty: the first holds the level at open
  int64_t trimmed_upto_ns_ = INT64_MIN;
  uint8_t trimmed_toggles_ = 0;
};
