// SPDX-License-Identifier: GPL-3.0-or-later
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
  if (n < kMinSamples) return cached_ns_ = std::min(kInitialNs, ceiling_ns_);
  const int64_t high = *std::max_element(lateness_ns_.begin(), lateness_ns_.begin() + static_cast<std::ptrdiff_t>(n));
  return cached_ns_ = std::clamp(high + high / 2 + kHeadroomNs, std::min(kFloorNs, ceiling_ns_), ceiling_ns_);
}

void SpinMargin::set_ceiling_ns(int64_t ceiling_ns) {
  ceiling_ns_ = std::clamp<int64_t>(ceiling_ns, 0, kCeilingNs);
  stale_ = true;
}
