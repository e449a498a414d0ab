// SPDX-License-Identifier: GPL-3.0-or-later
// How far before a long wait's deadline the real clock stops sleeping and
// starts to spin. A sleep wakes up late by however long the host takes to run
// us again; the spin covers that lateness, so the margin is kept just above the
// recent worst of it: the latest of the last wake-ups, plus half as much
// again, between a floor and a ceiling. A host that woke us late once will do
// it again within seconds; covering the next one costs only a longer spin.
//
// The ceiling is what keeps the waiting cheap and a real-time spinner harmless:
// at 52 wpm a key line changes about 17 times a second, so a 2 ms spin per
// element costs at most 3.5 % of a core, and no spin ever holds a core longer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class SpinMargin {
 public:
  static constexpr int64_t kFloorNs = 100'000;
  static constexpr int64_t kCeilingNs = 2'000'000;
  // Until enough wake-ups are seen, the margin the clock used before it adapted.
  static constexpr int64_t kInitialNs = 500'000;
  static constexpr size_t kWindow = 256;          // the last wake-ups looked at
  static constexpr size_t kMinSamples = 16;       // fewer: keep the initial margin
  static constexpr int64_t kHeadroomNs = 20'000;  // plus half the worst lateness

  // A sleep that was asked to end at some time ended lateness_ns after it
  // (negative values, an early return, count as 0).
  void record(int64_t lateness_ns);

  // The margin for the next wait: floor <= margin <= ceiling.
  int64_t margin_ns() const;

  // Lowers the ceiling (and the floor and initial margin with it, if above).
  // A thread on a short time slice is preempted when a spin outlasts it, so
  // its spin is kept within the slice.
  void set_ceiling_ns(int64_t ceiling_ns);
  int64_t ceiling_ns() const { return ceiling_ns_; }

  size_t samples() const { return count_ < kWindow ? count_ : kWindow; }

 private:
  std::array<int64_t, kWindow> lateness_ns_{};
  size_t count_ = 0;  // wake-ups recorded in all
  int64_t ceiling_ns_ = kCeilingNs;
  mutable int64_t cached_ns_ = kInitialNs;
  mutable bool stale_ = false;  // a wake-up came in since cached_ns_ was worked out
};
