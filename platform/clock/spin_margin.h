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
//
// A thread of ordinary priority can lose its core in the middle of a spin
// when other threads want it, and one that spun before it slept wakes owing
// them that time: the kernel lets it run again only once they have caught up,
// often a scheduler tick (milliseconds) after its deadline, so a long spin
// makes the next edge late. Once two of the last sixteen key elements lost
// their core (one alone is a passing daemon), the waits only sleep for a
// while: an edge then comes the host's wake-up latency late, tens of
// microseconds under load, not a tick. The full ceiling is tried again after
// a window of spins, twice as long each time it loses the core again. On a
// quiet host nothing takes the core, and the margin covers the host's slow
// wake-ups from idle.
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
  // The ceiling while spins are being preempted: none, the waits only sleep.
  static constexpr int64_t kPreemptedCeilingNs = 0;
  static constexpr size_t kMaxHoldWindows = 32;  // the longest the low ceiling holds, in windows
  static constexpr int kBusyPreemptions = 2;     // preempted spins among the last 16 that lower it

  // A sleep that was asked to end at some time ended lateness_ns after it
  // (negative values, an early return, count as 0).
  void record(int64_t lateness_ns);

  // The margin for the next wait: floor <= margin <= ceiling.
  int64_t margin_ns() const;

  // A long wait's edge was written; preempted: the thread lost its core to
  // another one between the wait's start and the edge (in its spin, mostly).
  void record_spin(bool preempted);

  // The ceiling in force: kPreemptedCeilingNs while key elements are losing
  // their core (the floor and the initial margin come down with it).
  int64_t ceiling_ns() const;
  uint64_t preempted_spins() const { return preempted_spins_; }

  size_t samples() const { return count_ < kWindow ? count_ : kWindow; }

 private:
  std::array<int64_t, kWindow> lateness_ns_{};
  size_t count_ = 0;             // wake-ups recorded in all
  uint64_t spins_ = 0;           // spins recorded in all
  uint64_t low_until_ = 0;       // the low ceiling holds until this many spins
  size_t hold_windows_ = 1;      // how long it holds after the next preemption at the full ceiling
  size_t unpreempted_full_ = 0;  // spins in a row at the full ceiling that kept their core
  uint64_t preempted_spins_ = 0;
  uint16_t recent_ = 0;  // the last 16 spins, newest in bit 0: preempted or not
  mutable int64_t cached_ns_ = kInitialNs;
  mutable bool stale_ = false;  // a wake-up came in since cached_ns_ was worked out
};
