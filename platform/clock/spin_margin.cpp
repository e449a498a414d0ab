// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/spin_margin.h"

#include <algorithm>
#include <bit>

void SpinMargin::record(int64_t lateness_ns) {
  lateness_ns_[count_ % kWindow] = std::max<int64_t>(lateness_ns, 0);
  ++count_;
  stale_ = true;
}

int64_t SpinMargin::margin_ns() const {
  if (!stale_) return cached_ns_;
  stale_ = false;
  const int64_t ceiling = ceiling_ns();
  const size_t n = samples();
  if (n < kMinSamples) return cached_ns_ = std::min(kInitialNs, ceiling);
  const int64_t high = *std::max_element(lateness_ns_.begin(), lateness_ns_.begin() + static_cast<std::ptrdiff_t>(n));
  return cached_ns_ = std::clamp(high + high / 2 + kHeadroomNs, std::min(kFloorNs, ceiling), ceiling);
}

int64_t SpinMargin::ceiling_ns() const { return spins_ < low_until_ ? kPreemptedCeilingNs : kCeilingNs; }

void SpinMargin::record_spin(bool preempted) {
  const bool low = spins_ < low_until_;
  ++spins_;
  stale_ = true;
  recent_ = static_cast<uint16_t>((static_cast<unsigned>(recent_) << 1U) | (preempted ? 1U : 0U));
  if (!preempted) {
    // A window of spins at the full ceiling without a preemption: the host
    // has quietened, and the next preemption is held off only one window.
    if (!low && ++unpreempted_full_ >= kWindow) hold_windows_ = 1;
    return;
  }
  ++preempted_spins_;
  unpreempted_full_ = 0;
  if (low) {
    // Preempted even while the waits only sleep: the host is still busy, so
    // they go on only sleeping at least another window.
    low_until_ = std::max<uint64_t>(low_until_, spins_ + kWindow);
    return;
  }
  if (std::popcount(recent_) < kBusyPreemptions) return;  // one alone: a passing daemon
  low_until_ = spins_ + hold_windows_ * kWindow;
  hold_windows_ = std::min(hold_windows_ * 2, kMaxHoldWindows);
}
