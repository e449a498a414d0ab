#include "platform/clock/spin_margin.h"

#include <algorithm>

void SpinMargin::record(int64_t lateness_ns) {
  lateness_ns_[count_ % kWindow] = std::max<int64_t>(lateness_ns, 0);
  ++count_;
  stale_ = true;
}

int64_t SpinMargin::margin_ns() const {
  if (!stale_) return cached_ns_;
  stale_ = false;
  const size_t n = samples();
  if (n < kMinSamples) return cached_ns_ = kInitialNs;
  // A single stray wake-up (a page fault, a stall that restarts the schedule)
  // does not set it; a second one like it does.
  std::array<int64_t, kWindow> sorted = lateness_ns_;
  const auto rank = static_cast<std::ptrdiff_t>(n - 1 - kIgnoredWorst);
  std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.begin() + static_cast<std::ptrdiff_t>(n));
  const int64_t high = sorted[static_cast<size_t>(rank)];
  return cached_ns_ = std::clamp(high + high / 2 + kHeadroomNs, kFloorNs, kCeilingNs);
}
